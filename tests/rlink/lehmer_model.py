# The remote link's random generator written out plainly: prints, after the
# given number of draws from the given state, the final state and the sum of
# every state modulo 2^64.
import sys

state, draws = int(sys.argv[1]), int(sys.argv[2])
total = 0
for _ in range(draws):
    state = ((state & 0xFFFFFFFF) * 397204094) % 2147483647
    total = (total + state) & 0xFFFFFFFFFFFFFFFF
print(state, total)
