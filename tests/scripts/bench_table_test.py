#!/usr/bin/env python3
"""scripts/bench_table.py on benchmark output written here: the medians it
pairs, the names it matches, the peers taken from counters, the growth
exponents, what it reports as missing or failed, and the failing status a
case that reported an error gives the run."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLE = os.path.join(ROOT, "scripts", "bench_table.py")


def run(p_name, p_time, p_unit="ns", p_aggregate="median", **p_counters):
    entry = {"name": "%s_%s" % (p_name, p_aggregate), "run_name": p_name, "run_type": "aggregate",
             "aggregate_name": p_aggregate, "real_time": p_time, "cpu_time": p_time, "time_unit": p_unit}
    entry.update(p_counters)
    return entry


def error_run(p_name, p_message):
    # What a case calling SkipWithError leaves: one such run per repetition.
    return {"name": p_name, "run_name": p_name, "run_type": "iteration", "error_occurred": True,
            "error_message": p_message}


class BenchTableTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def table(self, p_pairs, p_programs, p_status=0):
        pairs = os.path.join(self.dir.name, "pairs.txt")
        with open(pairs, "w") as f:
            f.write(p_pairs)
        files = []
        for program, benchmarks in p_programs.items():
            path = os.path.join(self.dir.name, program + ".json")
            with open(path, "w") as f:
                if benchmarks is None:
                    f.write("{ cut short")
                else:
                    json.dump({"benchmarks": benchmarks}, f)
            files.append(path)
        out = subprocess.run([sys.executable, TABLE, "--pairs", pairs] + files, capture_output=True, text=True)
        self.assertEqual(out.returncode, p_status, out.stderr)
        self.last_stderr = out.stderr
        return out.stdout

    def row(self, p_text, p_start):
        for line in p_text.splitlines():
            if line.startswith(p_start):
                return line.split()
        self.fail("no row %r in\n%s" % (p_start, p_text))

    def test_medians_pair_by_name_without_the_parts_the_run_adds(self):
        out = self.table(
            "pair | step | bench_a | BM_Step/1000 | BM_Peer/1000 | ratio<=1.5\n"
            "pair | load | bench_a | BM_Load | - | time<1ms\n",
            {"bench_a": [
                run("BM_Step/1000/iterations:60", 3.0, "ms"),
                run("BM_Step/1000/iterations:60", 9.0, "ms", "mean"),
                run("BM_Peer/1000/iterations:60", 1500.0, "us"),
                run("BM_Load/manual_time", 2.0, "ms"),
            ]})
        self.assertEqual(self.row(out, "step"), ["step", "3", "ms", "1.5", "ms", "2.00x", "ratio<=1.5", "MISSED"])
        self.assertEqual(self.row(out, "load"), ["load", "2", "ms", "-", "-", "time<1ms", "MISSED"])

    def test_a_peer_measured_in_the_same_case_comes_from_its_counter(self):
        out = self.table("pair | dialog | bench_g | BM_Dialog | @readdir_ns | ratio<=5\n",
                         {"bench_g": [run("BM_Dialog/iterations:5/manual_time", 8.0, "ms", readdir_ns=2e6)]})
        self.assertEqual(self.row(out, "dialog"), ["dialog", "8", "ms", "2", "ms", "4.00x", "ratio<=5", "ok"])

    def test_growth_gives_the_exponent_between_sizes(self):
        out = self.table("growth | spheres | bench_p | BM_Fall | 100, 1000, 4000\n",
                         {"bench_p": [run("BM_Fall/100", 1.0, "ms"), run("BM_Fall/1000", 10.0, "ms"),
                                      run("BM_Fall/4000", 160.0, "ms")]})
        cells = self.row(out, "spheres")
        self.assertEqual(cells[-2:], ["1.00", "2.00"])

    def test_failures_and_missing_cases_are_named_and_left_out_cases_skipped(self):
        out = self.table(
            "pair | broken | bench_s | BM_Broken | BM_Curl | \n"
            "pair | alone | bench_s | BM_Alone | BM_Gone | \n"
            "pair | filtered | bench_s | BM_NotRun | BM_Curl | \n"
            "pair | cut | bench_cut | BM_X | - | \n",
            {"bench_s": [error_run("BM_Broken", "download failed"), run("BM_Curl", 5.0), run("BM_Alone", 7.0)],
             "bench_cut": None}, p_status=1)
        self.assertIn("note: bench_s: BM_Broken failed: download failed", out)
        self.assertIn("note: bench_s: no case BM_Gone", out)
        self.assertEqual(self.row(out, "alone")[1:4], ["7", "ns", "-"])
        self.assertNotIn("filtered", out)
        self.assertNotIn("cut ", out)
        self.assertIn("bench_s: BM_Broken reported an error: download failed", self.last_stderr)

    def test_any_case_that_reports_an_error_fails_the_run_by_name(self):
        # Listed or not, every repetition failing or one alone, each case
        # once; a clean program beside them changes nothing.
        cases = [
            ("listed, every repetition", [error_run("BM_Cost/4", "no level")] * 3, "BM_Cost/4", "no level"),
            ("not listed", [error_run("BM_Other/iterations:5", "setup refused")], "BM_Other", "setup refused"),
            ("one repetition of three", [error_run("BM_Flaky", "lost"), run("BM_Flaky", 3.0)], "BM_Flaky", "lost"),
        ]
        for what, benchmarks, case, message in cases:
            with self.subTest(what):
                out = self.table("pair | cost | bench_c | BM_Cost/4 | - | \n",
                                 {"bench_c": benchmarks, "bench_ok": [run("BM_Fine", 1.0)]}, p_status=1)
                lines = [l for l in self.last_stderr.splitlines() if l.startswith("error: ")]
                self.assertEqual(lines, ["error: bench_c: %s reported an error: %s" % (case, message)], out)
        self.table("pair | cost | bench_c | BM_Cost/4 | - | \n", {"bench_c": [run("BM_Cost/4", 2.0)]})

    def test_a_bad_line_stops_the_table(self):
        pairs = os.path.join(self.dir.name, "pairs.txt")
        with open(pairs, "w") as f:
            f.write("pair | too | few\n")
        out = subprocess.run([sys.executable, TABLE, "--pairs", pairs], capture_output=True, text=True)
        self.assertNotEqual(out.returncode, 0)
        self.assertIn("pairs.txt:1", out.stderr)


class PairsFileTest(unittest.TestCase):
    """bench/pairs.txt names programs and cases that exist."""

    def test_every_line_names_a_program_and_its_cases(self):
        sys.dont_write_bytecode = True  # nothing written into the source tree
        sys.path.insert(0, os.path.join(ROOT, "scripts"))
        import bench_table
        pairs, growth = bench_table.parse_pairs(os.path.join(ROOT, "bench", "pairs.txt"))
        self.assertTrue(pairs and growth)
        cases = [(p[1], p[2]) for p in pairs] + [(p[1], p[3]) for p in pairs if p[3] != "-" and not p[3].startswith("@")]
        cases += [(g[1], g[2]) for g in growth]
        for program, case in cases:
            source = os.path.join(ROOT, "bench", program + ".cpp")
            self.assertTrue(os.path.exists(source), program)
            with open(source) as f:
                self.assertIn(case.split("/")[0] + ")", f.read(), "%s in %s" % (case, program))


if __name__ == "__main__":
    unittest.main()
