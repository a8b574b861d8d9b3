#!/usr/bin/env python3
"""Writes the seed modules of the XM fuzz target into a directory."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import xm_writer  # noqa: E402


def sine(frames, bits):
    scale = 20000 if bits == 16 else 90
    return [int(scale * math.sin(2 * math.pi * i / frames)) for i in range(frames)]


def song(cells, rows=16, packing="mask", **extra):
    desc = {
        "channels": 4, "orders": [0, 1, 0], "restart": 1,
        "patterns": [{"rows": rows, "packing": packing, "cells": cells}, {"rows": 8, "packing": "plain", "cells": [[0, 1, 61, 2, 0, 3, 16]]}],
        "instruments": [
            {"samples": [{"bits": 8, "loop": 1, "loop_length": 32, "data": sine(32, 8)}],
             "volume_envelope": {"points": [[0, 64], [4, 32], [8, 48], [16, 0]], "sustain": 1, "loop_start": 1, "loop_end": 2,
                                 "sustain_on": True, "loop_on": True},
             "pan_envelope": {"points": [[0, 0], [8, 64]]}, "fadeout": 500},
            {"samples": [{"bits": 16, "loop": 2, "loop_start": 8, "loop_length": 40, "data": sine(64, 16)},
                         {"bits": 8, "data": sine(16, 8), "relative_note": -12, "finetune": -64}],
             "sample_map": [i % 2 for i in range(96)]},
        ],
    }
    desc.update(extra)
    return desc


def main(out):
    os.makedirs(out, exist_ok=True)
    effects = [[r, r % 4, 49 + r % 12, 1 + r % 2, 0x10 + r * 3, r % 26, (r * 37) & 0xFF] for r in range(16)]
    seeds = {
        "notes": song([[0, 0, 49, 1, 0, 0, 0], [2, 1, 97, 0, 0, 0, 0], [4, 2, 60, 2, 0xC4, 0, 0]]),
        "effects": song(effects),
        "compact": song(effects, packing="compact"),
        "amiga": song(effects, linear=False, bpm=0, speed=0),
        "jumps": song([[1, 0, 0, 0, 0, 11, 2], [1, 1, 0, 0, 0, 13, 0x40], [3, 2, 0, 0, 0, 14, 0xE3]]),
        "volume_column": song([[r, 0, 49, 1, 0x60 + r * 16 % 0xA0, 14, 0xD0 + r % 16] for r in range(16)]),
    }
    for name, desc in seeds.items():
        with open(os.path.join(out, name + ".xm"), "wb") as f:
            f.write(xm_writer.write_module(desc))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "corpus"))
