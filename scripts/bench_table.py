#!/usr/bin/env python3
"""One table from the JSON output of benchmark programs run with repetitions.

The pairs file (bench/pairs.txt) lists, one a line, columns split by "|":

  pair   | hot path | program | project case | peer case, @counter or - | target
  growth | what     | program | case family  | size, size[, size]

A case is named as the program names it, without the parts the run adds
(/iterations:N, /manual_time, /real_time). A peer "@name" is a counter of
the project case that holds the peer's time per iteration in nanoseconds
(for peers measured inside the same case). A target is "ratio<=X" or
"time<X" with X in ns, us, ms or s. Times are medians over the repetitions.

A case that reported an error (Google Benchmark's SkipWithError) in any
repetition, listed in the pairs file or not, is named on stderr after the
table and the table ends with status 1: a broken benchmark never passes as
a run that merely has no row.
"""

import argparse
import json
import math
import os
import re
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
RUN_PARTS = re.compile(r"/(iterations:\d+|manual_time|real_time|repeats:\d+|min_time:[0-9.]+s?)")


def case_name(p_run_name):
    return RUN_PARTS.sub("", p_run_name)


def load_results(p_files, r_errors=None):
    """{program: {case: {"ns": median real time, "counters": {...}, "error": msg}}}

    Every case that reported an error is added to r_errors once, as
    (program, case, message), even when other repetitions of it ran."""
    results = {}
    for path in p_files:
        program = os.path.splitext(os.path.basename(path))[0]
        cases = results.setdefault(program, {})
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue  # a program that stopped early left no whole file
        for b in data.get("benchmarks", []):
            name = case_name(b.get("run_name", b.get("name", "")))
            if b.get("error_occurred"):
                message = b.get("error_message", "error")
                cases[name] = {"error": message}
                if r_errors is not None and not any(e[:2] == (program, name) for e in r_errors):
                    r_errors.append((program, name, message))
                continue
            # Without repetitions the single run stands for the median.
            aggregate = b.get("aggregate_name")
            if b.get("run_type") == "aggregate" and aggregate != "median":
                continue
            if aggregate is None and name in cases:
                continue
            scale = UNIT_NS.get(b.get("time_unit", "ns"), 1.0)
            skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations", "real_time",
                    "cpu_time", "time_unit", "aggregate_name", "aggregate_unit", "family_index",
                    "per_family_instance_index", "label", "error_occurred", "error_message"}
            counters = {k: v for k, v in b.items() if k not in skip and isinstance(v, (int, float))}
            cases[name] = {"ns": b["real_time"] * scale, "counters": counters, "label": b.get("label", "")}
    return results


def parse_pairs(p_path):
    pairs, growth = [], []
    with open(p_path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            cols = [c.strip() for c in line.split("|")]
            if cols[0] == "pair" and len(cols) in (5, 6):
                pairs.append(cols[1:] + ([""] if len(cols) == 5 else []))
            elif cols[0] == "growth" and len(cols) == 5:
                growth.append(cols[1:])
            else:
                sys.exit("%s:%d: not a pair or growth line" % (p_path, number))
    return pairs, growth


def fmt_time(p_ns):
    if p_ns is None:
        return "-"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if p_ns >= scale:
            return "%.3g %s" % (p_ns / scale, unit)
    return "%.3g ns" % p_ns


def parse_limit(p_text):
    m = re.match(r"^([0-9.]+)\s*(ns|us|ms|s)$", p_text)
    return float(m.group(1)) * UNIT_NS[m.group(2)] if m else None


def verdict(p_target, p_ns, p_ratio):
    if not p_target:
        return ""
    if p_target.startswith("ratio<="):
        if p_ratio is None:
            return p_target + " ?"
        return p_target + (" ok" if p_ratio <= float(p_target[7:]) else " MISSED")
    if p_target.startswith("time<"):
        limit = parse_limit(p_target[5:])
        if limit is None or p_ns is None:
            return p_target + " ?"
        return p_target + (" ok" if p_ns < limit else " MISSED")
    return p_target


def print_table(p_header, p_rows):
    widths = [max(len(str(r[i])) for r in [p_header] + p_rows) for i in range(len(p_header))]
    line = "  ".join("%-*s" % (widths[i], p_header[i]) for i in range(len(p_header)))
    print(line.rstrip())
    print("  ".join("-" * w for w in widths))
    for r in p_rows:
        print("  ".join("%-*s" % (widths[i], r[i]) for i in range(len(r))).rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pairs", required=True)
    parser.add_argument("results", nargs="*")
    args = parser.parse_args()
    errors = []
    results = load_results(args.results, errors)
    pairs, growth = parse_pairs(args.pairs)
    problems = []

    def find(p_program, p_case):
        if p_program not in results:
            return None  # not run this time
        c = results[p_program].get(p_case)
        if c is None:
            problems.append("%s: no case %s" % (p_program, p_case))
        elif "error" in c:
            problems.append("%s: %s failed: %s" % (p_program, p_case, c["error"]))
            return None
        return c

    rows = []
    for hot, program, mine, peer, target in pairs:
        # A case the run left out (a filter, a program not run) has no row.
        if mine not in results.get(program, {}):
            continue
        c = find(program, mine)
        ns = c["ns"] if c else None
        peer_ns = None
        if peer.startswith("@"):
            if c is not None:
                peer_ns = c["counters"].get(peer[1:])
                if peer_ns is None:
                    problems.append("%s: %s has no counter %s" % (program, mine, peer[1:]))
        elif peer != "-":
            p = find(program, peer)
            peer_ns = p["ns"] if p else None
        ratio = ns / peer_ns if ns is not None and peer_ns else None
        rows.append([hot, fmt_time(ns), fmt_time(peer_ns), "%.2fx" % ratio if ratio is not None else "-",
                     verdict(target, ns, ratio)])
    if rows:
        print_table(["hot path", "project", "peer", "ratio", "target"], rows)

    grow_rows = []
    for what, program, family, sizes in growth:
        sizes = [s.strip() for s in sizes.split(",")]
        if not any("%s/%s" % (family, s) in results.get(program, {}) for s in sizes):
            continue
        times = []
        for s in sizes:
            c = find(program, "%s/%s" % (family, s))
            times.append(c["ns"] if c else None)
        cells = ["%s: %s" % (s, fmt_time(t)) for s, t in zip(sizes, times)]
        # The exponent k of time ~ size^k between neighbouring sizes: 1 is
        # linear, 2 quadratic.
        steps = []
        for i in range(1, len(sizes)):
            try:
                a, b = float(sizes[i - 1]), float(sizes[i])
            except ValueError:
                a = b = None
            if times[i - 1] and times[i] and a and b and a != b:
                steps.append("%.2f" % (math.log(times[i] / times[i - 1]) / math.log(b / a)))
            else:
                steps.append("-")
        grow_rows.append([what, ", ".join(cells), " ".join(steps)])
    if grow_rows:
        if rows:
            print()
        print_table(["growth", "time by size", "exponent"], grow_rows)

    if problems:
        print()
    for p in problems:
        print("note: " + p)

    sys.stdout.flush()
    for program, case, message in errors:
        print("error: %s: %s reported an error: %s" % (program, case, message), file=sys.stderr)
    if errors:
        sys.exit(1)


if __name__ == "__main__":
    main()
