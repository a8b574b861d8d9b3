#!/usr/bin/env python3
"""scripts/fuzz.sh in a tree of its own, with stand-ins for the build and for
the fuzz programs: the slow units and time-outs a run leaves are run again
alone once every target has run, and only one still over its target's bound
(the common one or the target's own) fails the run; the others are listed
as slow or timed out under load and kept apart. A replay ending in error or
timing out fails the run, and other findings fail it as before."""

import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "fuzz.sh")

# A fuzz program as the script meets one. Fuzzing (a folder among its
# inputs), it leaves the files of plan/<target>/ as findings. Running inputs
# named one by one, it says how long each took: a seed 1 ms, a unit whose
# bytes are "ms A B C" A ms the first time it is named, B the second, and so
# on; a unit saying "crash" ends the program in error, and one taking its
# -timeout or more ends it as libFuzzer does a time-out. Like libFuzzer's
# fork mode, fuzzing that leaves a time-out ends with the time-out's status.
# Each run is written to the journal.
FAKE_FUZZER = r'''#!/usr/bin/env python3
import os, shutil, sys
target = os.path.basename(sys.argv[0])[len("fuzz_"):]
root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(sys.argv[0])))))
flags = [a for a in sys.argv[1:] if a.startswith("-")]
inputs = [a for a in sys.argv[1:] if not a.startswith("-")]
prefix = [f[len("-artifact_prefix="):] for f in flags if f.startswith("-artifact_prefix=")][-1]
timeout = [int(f[len("-timeout="):]) for f in flags if f.startswith("-timeout=")][-1]
with open(os.path.join(root, "journal"), "a") as journal:
    if any(os.path.isdir(i) for i in inputs):
        journal.write("fuzz %s %s\n" % (target, " ".join(flags)))
        plan = os.path.join(root, "plan", target)
        names = sorted(os.listdir(plan)) if os.path.isdir(plan) else []
        for name in names:
            shutil.copy(os.path.join(plan, name), prefix + name)
        sys.stderr.write("#7: cov: 3 ft: 3\nstat::number_of_executed_units: 7\n")
        sys.exit(70 if any(n.startswith("timeout-") for n in names) else 0)
    journal.write("replay %s %s %s\n" % (target, " ".join(flags), " ".join(inputs)))
    seen = {}
    for path in inputs:
        words = open(path).read().split()
        if words[0] == "crash":
            sys.stderr.write("==1==ERROR: deadly signal\n")
            sys.exit(1)
        n = seen.get(path, 0)
        seen[path] = n + 1
        ms = 1 if words[0] == "seed" else int(words[1:][min(n, len(words) - 2)])
        if ms >= timeout * 1000:
            sys.stderr.write("==1== ERROR: libFuzzer: timeout after %d seconds\n" % timeout)
            sys.exit(70)
        sys.stderr.write("Executed %s in %d ms\n" % (path, ms))
'''


class FuzzScriptTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.dir.name, "tree")
        for sub in ("scripts", "fuzz/targets", "bin", "build/fuzz/fuzz", "plan"):
            os.makedirs(os.path.join(self.root, sub))
        shutil.copy(SCRIPT, os.path.join(self.root, "scripts", "fuzz.sh"))
        self.write("scripts/setup.sh", "exit 0\n")
        # The build is there already: configuring and building do nothing.
        self.write("bin/cmake", "#!/bin/sh\nexit 0\n", True)
        self.write("bin/ninja", "#!/bin/sh\nexit 0\n", True)
        for target in ("quick", "steady"):
            self.write("fuzz/targets/%s.cpp" % target, "")
            self.write("build/fuzz/fuzz/fuzz_%s" % target, FAKE_FUZZER, True)
            self.write("build/fuzz/fuzz/seeds/%s/seed" % target, "seed")
        self.write("fuzz/targets/steady.options", "# Its own bound.\n-report_slow_units=10 -timeout=60\n")

    def tearDown(self):
        self.dir.cleanup()

    def write(self, p_path, p_text, p_program=False):
        path = os.path.join(self.root, p_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(p_text)
        if p_program:
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)

    def fuzz(self, p_plan):
        for target, files in p_plan.items():
            for name, text in files.items():
                self.write("plan/%s/%s" % (target, name), text)
        env = dict(os.environ)
        env["PATH"] = os.path.join(self.root, "bin") + os.pathsep + env["PATH"]
        for name in ("FUZZ_PARALLEL", "FUZZ_KEEP_GOING", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            env.pop(name, None)
        done = subprocess.run(["bash", os.path.join(self.root, "scripts", "fuzz.sh"), "all", "1"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True, timeout=120)
        found = re.search(r"^fuzz: findings and logs in (.*)$", done.stdout, re.M)
        self.assertIsNotNone(found, done.stdout)
        findings = found.group(1)

        def files(p_under):
            out = set()
            for base, _, names in os.walk(p_under):
                for name in names:
                    rel = os.path.relpath(os.path.join(base, name), p_under)
                    if os.sep in rel:
                        out.add(rel)
            return out
        # A slow unit is moved to one folder, a time-out to the other.
        under_load = set()
        for folder, kind in (("slow-under-load", "slow-unit-"), ("timeout-under-load", "timeout-")):
            moved = files(os.path.join(findings, folder)) if os.path.isdir(os.path.join(findings, folder)) else set()
            for unit in moved:
                self.assertTrue(unit.split(os.sep)[1].startswith(kind), (folder, unit))
            under_load |= moved
        failing = {f for f in files(findings) if not f.split(os.sep)[0].endswith("-under-load")}
        with open(os.path.join(self.root, "journal")) as f:
            journal = f.read().splitlines()
        return done, under_load, failing, journal

    def test_slow_units_are_judged_alone(self):
        cases = [
            # (what, plan, status, slow under load only, failing)
            ("a unit quick alone", {"quick": {"slow-unit-a": "ms 500"}}, 0, {"quick/slow-unit-a"}, set()),
            ("a unit at the bound alone", {"quick": {"slow-unit-a": "ms 2000"}}, 1, set(), {"quick/slow-unit-a"}),
            ("the quickest of three runs", {"quick": {"slow-unit-a": "ms 2600 1999 3000"}}, 0, {"quick/slow-unit-a"},
             set()),
            ("the target's own bound", {"quick": {"slow-unit-a": "ms 9000"}, "steady": {"slow-unit-b": "ms 9000"}}, 1,
             {"steady/slow-unit-b"}, {"quick/slow-unit-a"}),
            ("a replay ending in error", {"quick": {"slow-unit-a": "crash"}}, 1, set(), {"quick/slow-unit-a"}),
            ("a crash beside a unit slow under load", {"quick": {"crash-c": "x", "slow-unit-a": "ms 100"}}, 1,
             {"quick/slow-unit-a"}, {"quick/crash-c"}),
            ("no finding", {}, 0, set(), set()),
            ("a time-out quick alone", {"quick": {"timeout-t": "ms 800"}}, 0, {"quick/timeout-t"}, set()),
            ("a time-out that times out alone too", {"quick": {"timeout-t": "ms 6000"}}, 1, set(), {"quick/timeout-t"}),
            ("a time-out slow alone, under its time-out", {"quick": {"timeout-t": "ms 3000"}}, 1, set(),
             {"quick/timeout-t"}),
            ("a time-out against the target's own bounds",
             {"quick": {"timeout-t": "ms 9000"}, "steady": {"timeout-u": "ms 9000 8000"}}, 1, {"steady/timeout-u"},
             {"quick/timeout-t"}),
        ]
        for what, plan, status, under_load, failing in cases:
            with self.subTest(what):
                self.tearDown()
                self.setUp()
                done, got_under_load, got_failing, journal = self.fuzz(plan)
                self.assertEqual(done.returncode, status, done.stdout)
                self.assertEqual(got_under_load, under_load, done.stdout)
                self.assertEqual(got_failing, failing, done.stdout)
                for unit in under_load:
                    name = unit.split("/")[1]
                    kind = "timed out" if name.startswith("timeout-") else "slow"
                    self.assertRegex(done.stdout, r"%s: %s under load only, \d+ ms alone" % (re.escape(name), kind))
                # Every fuzzing run has ended before the first replay; a
                # replay runs the seed first and the unit three times, with
                # the target's own options and no fork mode; only slow
                # units and time-outs are replayed.
                fuzzing = [i for i, line in enumerate(journal) if line.startswith("fuzz ")]
                replays = [line for line in journal if line.startswith("replay ")]
                self.assertEqual(fuzzing, [0, 1], journal)
                slow_units = sorted(u for u in under_load | failing if "slow-unit" in u or "timeout" in u)
                self.assertEqual(len(replays), len(slow_units), journal)
                for line in replays:
                    words = line.split()
                    target = words[1]
                    self.assertNotIn("-fork=1", words)
                    self.assertEqual(words[-4], os.path.join(self.root, "build/fuzz/fuzz/seeds", target, "seed"))
                    self.assertEqual(len(set(words[-3:])), 1)
                    if target == "steady":
                        self.assertIn("-report_slow_units=10", words)


if __name__ == "__main__":
    unittest.main()
