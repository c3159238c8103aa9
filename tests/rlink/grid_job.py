# The job of a grid start in the tests: it checks the three words the grid
# start puts last (this machine's name, the session listener's port, the
# client number), reports them on its output and ends a moment later
# without calling back, as a partner that failed would.
import sys
import time

host, port, client = sys.argv[-3:]
assert host and int(port) > 0 and int(client) > 0, sys.argv
print("job for %s port %s" % (host, port), flush=True)
time.sleep(0.5)
