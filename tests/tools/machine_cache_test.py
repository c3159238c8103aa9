#!/usr/bin/env python3
"""The machine-wide build cache (tools/machine-cache.sh): built once, reused,
a damaged entry rebuilt and never copied, a failed build leaving nothing,
concurrent callers building once."""
import os
import subprocess
import sys
import tempfile
import threading
import unittest

SCRIPT = None

BUILD = r"""#!/bin/sh
# Counts its runs and fills OUT with two files, or fails when told to.
set -eu
echo x >> "$COUNT"
[ -n "${FAIL:-}" ] && { echo partial > "$OUT/half"; exit 3; }
mkdir -p "$OUT/lib" "$OUT/include"
printf 'library %s' "$1" > "$OUT/lib/libx.a"
printf 'header' > "$OUT/include/x.h"
"""


class MachineCache(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.cache = os.path.join(self.root, "cache")
        self.count = os.path.join(self.root, "count")
        self.build = os.path.join(self.root, "build.sh")
        with open(self.build, "w") as f:
            f.write(BUILD)

    def tearDown(self):
        self.dir.cleanup()

    def run_cache(self, key, dest, fail=False, arg="v1"):
        env = dict(os.environ, COUNT=self.count)
        env.pop("FAIL", None)
        if fail:
            env["FAIL"] = "1"
        return subprocess.run(["sh", SCRIPT, self.cache, "thing", key, dest, "sh", self.build, arg],
                              env=env, capture_output=True, text=True, timeout=60)

    def builds(self):
        if not os.path.exists(self.count):
            return 0
        with open(self.count) as f:
            return len(f.read().split())

    def entries(self):
        return sorted(e for e in os.listdir(self.cache) if not e.endswith(".lock"))

    def read(self, path):
        with open(path) as f:
            return f.read()

    def test_built_once_then_copied(self):
        for tree in ("a", "b"):
            dest = os.path.join(self.root, tree)
            r = self.run_cache("key 1", dest)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(self.read(os.path.join(dest, "lib/libx.a")), "library v1")
            self.assertEqual(self.read(os.path.join(dest, "include/x.h")), "header")
        self.assertEqual(self.builds(), 1)
        self.assertEqual(len(self.entries()), 1)

    def test_another_key_is_another_entry(self):
        self.run_cache("key 1", os.path.join(self.root, "a"))
        self.run_cache("key 2", os.path.join(self.root, "b"))
        self.assertEqual(self.builds(), 2)
        self.assertEqual(len(self.entries()), 2)

    def test_damaged_entry_is_rebuilt_never_copied(self):
        dest = os.path.join(self.root, "a")
        self.run_cache("key 1", dest)
        entry = os.path.join(self.cache, self.entries()[0])
        for damage in ("flip", "truncate", "no sums"):
            if damage == "flip":
                with open(os.path.join(entry, "lib/libx.a"), "w") as f:
                    f.write("library v2")
            elif damage == "truncate":
                open(os.path.join(entry, "include/x.h"), "w").close()
            else:
                os.remove(os.path.join(entry, "SHA256SUMS"))
            before = self.builds()
            dest = os.path.join(self.root, "fresh-" + damage.replace(" ", "-"))
            r = self.run_cache("key 1", dest)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(self.builds(), before + 1, damage)
            self.assertEqual(self.read(os.path.join(dest, "lib/libx.a")), "library v1", damage)
            self.assertEqual(self.read(os.path.join(dest, "include/x.h")), "header", damage)

    def test_failed_build_leaves_no_entry_and_no_copy(self):
        dest = os.path.join(self.root, "a")
        r = self.run_cache("key 1", dest, fail=True)
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(self.entries(), [])
        self.assertFalse(os.path.exists(os.path.join(dest, "lib/libx.a")))
        # The next call builds it for real.
        r = self.run_cache("key 1", dest)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read(os.path.join(dest, "lib/libx.a")), "library v1")

    def test_concurrent_callers_build_once(self):
        results = []

        def call(i):
            results.append(self.run_cache("key 1", os.path.join(self.root, "t%d" % i)))

        threads = [threading.Thread(target=call, args=(i,)) for i in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertTrue(all(r.returncode == 0 for r in results), [r.stderr for r in results])
        self.assertEqual(self.builds(), 1)
        for i in range(6):
            self.assertEqual(self.read(os.path.join(self.root, "t%d" % i, "lib/libx.a")), "library v1")


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
