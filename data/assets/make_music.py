#!/usr/bin/env python3
"""Writes the level's song, OUT/music/level.xm, with the module writer.

The instruments' samples are synthesised here (sine lead, square bass, a
noise burst from a fixed-seed generator), so two runs give identical bytes.

Usage: make_music.py TOOLS_DIR OUT
"""
import math
import os
import sys

sys.path.insert(0, sys.argv[1])
import xm_writer  # noqa: E402

C4 = 49  # note number of C-4


def square(period, amplitude, frames):
    return [amplitude if (i % period) < period // 2 else -amplitude for i in range(frames)]


def noise(frames, amplitude, seed=12345):
    values, state = [], seed
    for i in range(frames):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        decay = 1.0 - i / frames
        values.append(int(((state >> 8) % (2 * amplitude) - amplitude) * decay))
    return values


def instruments():
    lead = {"name": "lead", "samples": [{
        "bits": 16, "tone": {"frames": 32 * 64, "period": 32, "amplitude": 14000},
        "loop": 1, "loop_start": 0, "loop_length": 32 * 64, "volume": 48}],
        "volume_envelope": {"points": [[0, 64], [8, 40], [40, 20], [80, 0]], "on": True},
        "fadeout": 512}
    bass = {"name": "bass", "samples": [{
        "bits": 16, "data": square(64, 9000, 64 * 32),
        "loop": 1, "loop_start": 0, "loop_length": 64 * 32, "volume": 40, "relative_note": -12}],
        "volume_envelope": {"points": [[0, 64], [30, 40], [120, 0]], "on": True}}
    drum = {"name": "drum", "samples": [{
        "bits": 16, "data": noise(2400, 16000), "loop": 0, "volume": 36}]}
    return [lead, bass, drum]


def patterns():
    chords = [(0, 4, 7), (-3, 0, 4), (-7, -3, 0), (-5, -1, 2)]  # C, Am, F, G
    result = []
    for variant in range(2):
        cells = []
        for bar, (root, third, fifth) in enumerate(chords):
            base = bar * 16
            # Lead: an arpeggio, climbing in the first pattern, falling in the second.
            steps = [root, third, fifth, third + 12] if variant == 0 else [fifth + 12, fifth, third, root]
            for k, step in enumerate(steps):
                cells.append([base + k * 4, 0, C4 + 12 + step, 1, 0, 0, 0])
            # Bass on the bar and half bar.
            cells.append([base, 1, C4 + root, 2, 0, 0, 0])
            cells.append([base + 8, 1, C4 + root, 2, 0, 0, 0])
            # Drum on every beat.
            for beat in range(4):
                cells.append([base + beat * 4, 2, C4, 3, 0x10 + (48 if beat % 2 == 0 else 28), 0, 0])
        result.append({"rows": 64, "cells": cells})
    return result


def main():
    out = os.path.join(sys.argv[2], "music")
    os.makedirs(out, exist_ok=True)
    desc = {"name": "Quillmere level", "channels": 4, "speed": 6, "bpm": 125,
            "orders": [0, 1, 0, 1], "restart": 0,
            "patterns": patterns(), "instruments": instruments()}
    with open(os.path.join(out, "level.xm"), "wb") as f:
        f.write(xm_writer.write_module(desc))
    return 0


if __name__ == "__main__":
    sys.exit(main())
