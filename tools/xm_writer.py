#!/usr/bin/env python3
"""Writes XM modules from a small JSON description, and hostile variants of them.

Usage:
  xm_writer.py DESCRIPTION.json OUT.xm [--hostile KIND[=VALUE]] [--truncate N]
  xm_writer.py --list-hostile

Description (every key optional):
  name, tracker: texts; id_text: the 17-byte ID text; byte37: the marker byte
  header_size (276), channels (4), restart (0), linear (true), speed (6), bpm (125)
  orders: list of pattern indices; song_length: overrides len(orders)
  patterns: list of {"rows": 64, "packing": "mask" | "plain" | "compact",
            "cells": [[row, channel, note, instrument, volume, effect, parameter], ...]}
    note 0 none, 97 key off; instrument 1-based, 0 none; volume the raw
    volume-column byte; "mask" writes XM packing with masks, "plain" every
    cell with all five bytes, "compact" packing type 1 in the compact form.
  instruments: list of {"name", "samples": [...], "sample_map": [96 numbers],
                 "volume_envelope" / "pan_envelope": {"points": [[x, y], ...],
                   "sustain", "loop_start", "loop_end", "on", "sustain_on",
                   "loop_on", "count" (overrides the point count)},
                 "fadeout", "vibrato": [type, sweep, depth, rate]}
    sample: {"bits": 8 | 16, "data": [signed values], "loop": 0-3,
             "tone": {"frames", "period", "amplitude"} (a sine in place of "data"),
             "loop_start", "loop_length" (frames), "volume", "finetune",
             "pan", "relative_note", "length_bytes" (overrides the length)}

Hostile kinds: see HOSTILE below.
"""
import json
import math
import struct
import sys

HOSTILE = {
    "huge-patterns": "pattern count 65535",
    "huge-instruments": "instrument count 65535",
    "pattern-past-end": "the first pattern's packed size runs past the end of the file",
    "sample-past-end": "the first sample's length runs past the end of the file",
    "channels": "channel count VALUE (default 33)",
    "byte37": "byte 37 other than 0x1A",
    "header-size": "header size VALUE (default 300); the header is padded or cut to fit",
    "zero-samples": "the first instrument has no samples",
    "seventeen-samples": "the first instrument claims 17 samples",
    "envelope-points": "the first instrument's envelopes claim VALUE points (default 20)",
    "pattern-rows": "the first pattern claims VALUE rows (default 0) while holding data",
    "compact-past-end": "a packing type 1 pattern whose values run past its bytes",
}


def delta_8(values):
    out = bytearray()
    prev = 0
    for v in values:
        v &= 0xFF
        out.append((v - prev) & 0xFF)
        prev = v
    return bytes(out)


def delta_16(values):
    out = bytearray()
    prev = 0
    for v in values:
        v &= 0xFFFF
        out += struct.pack("<H", (v - prev) & 0xFFFF)
        prev = v
    return bytes(out)


def text(value, size):
    raw = value.encode("latin-1")[:size]
    return raw + b"\0" * (size - len(raw))


def pattern_cells(pat, channels):
    rows = pat.get("rows", 64)
    grid = {}
    for c in pat.get("cells", []):
        row, ch = c[0], c[1]
        grid[(row, ch)] = list(c[2:7]) + [0] * (5 - len(c[2:7]))
    return rows, grid


def pack_xm(pat, channels, masks):
    rows, grid = pattern_cells(pat, channels)
    out = bytearray()
    for r in range(rows):
        for ch in range(channels):
            note, ins, vol, eff, par = grid.get((r, ch), [0, 0, 0, 0, 0])
            if masks:
                mask = 0x80
                fields = []
                for bit, value in enumerate((note, ins, vol, eff, par)):
                    if value:
                        mask |= 1 << bit
                        fields.append(value)
                out.append(mask)
                out += bytes(fields)
            else:
                out += bytes([note, ins, vol, eff, par])
    return bytes(out)


def pack_compact(pat, channels):
    """Packing type 1: the compact form, row byte first."""
    rows, grid = pattern_cells(pat, channels)
    cache = [[255, 255, 255, 255, 0] for _ in range(32)]
    out = bytearray([rows - 1])
    writer_row = 0
    remembered = -1
    for r in range(rows):
        for ch in range(channels):
            note, ins, vol, eff, par = grid.get((r, ch), [0, 0, 0, 0, 0])
            fields = [
                None if note == 0 or note >= 98 else note,
                None if ins == 0 else ins - 1,
                None if vol < 0x10 else vol - 0x10,
                None if (eff == 0 and par == 0) else eff,
                None if par == 0 else par,
            ]
            rep = new = 0
            values = []
            for f, v in enumerate(fields):
                if v is None:
                    continue
                if cache[ch][f] == v:
                    rep |= 1 << f
                else:
                    new |= 1 << f
                    cache[ch][f] = v
                    values.append(v)
            if not rep and not new:
                continue
            if r == writer_row + 1 and remembered != ch:
                out.append(0x80 | ch)
                writer_row = r
            else:
                while writer_row < r:
                    gap = r - writer_row
                    if gap <= 32:
                        out.append(0xE0 | (gap - 1))
                        writer_row = r
                    else:
                        out.append(0xFF)
                        writer_row += 32
                    remembered = 0
            if remembered != ch:
                out.append(ch)
            if rep:
                out.append(0x20 | rep)
            if new:
                out.append(0x40 | new)
                out += bytes(values)
    out.append(0x60)
    return bytes(out)


def envelope(env):
    env = env or {}
    points = env.get("points", [])
    data = bytearray()
    for i in range(12):
        x, y = points[i] if i < len(points) else (0, 0)
        data += struct.pack("<HH", x, y)
    kind = (1 if env.get("on", bool(points)) else 0) | (2 if env.get("sustain_on") else 0) | (4 if env.get("loop_on") else 0)
    return bytes(data), env.get("count", len(points)), env.get("sustain", 0), env.get("loop_start", 0), env.get("loop_end", 0), kind


def sample_values(smp):
    tone = smp.get("tone")
    if tone:
        period = tone.get("period", 64)
        amplitude = tone.get("amplitude", 20000 if smp.get("bits", 8) == 16 else 90)
        return [int(amplitude * math.sin(2 * math.pi * i / period)) for i in range(tone.get("frames", period))]
    return smp.get("data", [])


def sample_bytes(smp):
    data = sample_values(smp)
    return delta_16(data) if smp.get("bits", 8) == 16 else delta_8(data)


def write_instrument(ins, hostile):
    samples = ins.get("samples", [])
    count = len(samples)
    if hostile.get("count") is not None:
        count = hostile["count"]
    out = bytearray()
    if count == 0 or not samples:
        body = text(ins.get("name", ""), 22) + bytes([0]) + struct.pack("<H", count)
        return struct.pack("<I", 4 + len(body)) + body
    header = bytearray()
    header += text(ins.get("name", ""), 22) + bytes([0]) + struct.pack("<H", count)
    header += struct.pack("<I", 40)
    smap = ins.get("sample_map", [0] * 96)
    header += bytes(v & 0xFF for v in smap[:96])
    vol = envelope(ins.get("volume_envelope"))
    pan = envelope(ins.get("pan_envelope"))
    header += vol[0] + pan[0]
    vcount, pcount = vol[1], pan[1]
    if hostile.get("points") is not None:
        vcount = pcount = hostile["points"]
    header += bytes([vcount, pcount, vol[2], vol[3], vol[4], pan[2], pan[3], pan[4], vol[5], pan[5]])
    vib = ins.get("vibrato", [0, 0, 0, 0])
    header += bytes(vib[:4]) + struct.pack("<H", ins.get("fadeout", 0)) + struct.pack("<H", 0)
    header += b"\0" * 20  # padding to the usual 263 bytes
    out += struct.pack("<I", 4 + len(header)) + header
    datas = []
    for i, smp in enumerate(samples):
        data = sample_bytes(smp)
        bits = smp.get("bits", 8)
        width = 2 if bits == 16 else 1
        length = smp.get("length_bytes", len(data))
        if i == 0 and hostile.get("sample_past_end"):
            length = 0x7FFFFFF0
        kind = (smp.get("loop", 0) & 3) | (0x10 if bits == 16 else 0)
        out += struct.pack("<III", length, smp.get("loop_start", 0) * width, smp.get("loop_length", 0) * width)
        out += struct.pack("<BbBBbB", smp.get("volume", 64), smp.get("finetune", 0), kind, smp.get("pan", 128), smp.get("relative_note", 0), 0)
        out += text(smp.get("name", ""), 22)
        datas.append(data)
    for data in datas:
        out += data
    return bytes(out)


def write_module(desc, hostile_kind=None, hostile_value=None):
    channels = desc.get("channels", 4)
    patterns = desc.get("patterns", [])
    instruments = desc.get("instruments", [])
    orders = desc.get("orders", [0])
    song_length = desc.get("song_length", len(orders))
    header_size = desc.get("header_size", 276)
    pattern_count = len(patterns)
    instrument_count = len(instruments)
    byte37 = desc.get("byte37", 0x1A)
    ins_hostile = {}
    if hostile_kind == "huge-patterns":
        pattern_count = 65535
    elif hostile_kind == "huge-instruments":
        instrument_count = 65535
    elif hostile_kind == "channels":
        channels = hostile_value if hostile_value is not None else 33
    elif hostile_kind == "byte37":
        byte37 = 0x1B
    elif hostile_kind == "header-size":
        header_size = hostile_value if hostile_value is not None else 300
    elif hostile_kind == "zero-samples":
        ins_hostile = {"count": 0}
    elif hostile_kind == "seventeen-samples":
        ins_hostile = {"count": 17}
    elif hostile_kind == "envelope-points":
        ins_hostile = {"points": hostile_value if hostile_value is not None else 20}
    elif hostile_kind == "sample-past-end":
        ins_hostile = {"sample_past_end": True}

    out = bytearray()
    out += text(desc.get("id_text", "Extended Module: "), 17)
    out += text(desc.get("name", "writer module"), 20)
    out.append(byte37 & 0xFF)
    out += text(desc.get("tracker", "xm_writer"), 20)
    out += struct.pack("<H", 0x0104)
    out += struct.pack("<I", header_size)
    out += struct.pack("<HHHHHHHH", song_length, desc.get("restart", 0), channels & 0xFFFF, pattern_count,
                       instrument_count, 1 if desc.get("linear", True) else 0, desc.get("speed", 6), desc.get("bpm", 125))
    order_bytes = bytes(orders[:256]) + b"\0" * (256 - len(orders[:256]))
    out += order_bytes
    # The header ends at 60 + header_size: padded, or cut back.
    end = 60 + header_size
    if len(out) < end:
        out += b"\0" * (end - len(out))
    else:
        del out[end:]

    used_channels = channels if 1 <= channels <= 32 else (32 if channels == 0 else min(channels & 0xFF, 32) or 32)
    for i, pat in enumerate(patterns):
        packing = pat.get("packing", "mask")
        rows = pat.get("rows", 64)
        if packing == "compact":
            data = pack_compact(pat, used_channels)
            if i == 0 and hostile_kind == "compact-past-end":
                data = data[:-1] + bytes([0x5F])  # new values for every field, with no bytes left
            kind = 1
        else:
            data = pack_xm(pat, used_channels, packing == "mask") if pat.get("cells") else b""
            kind = 0
        size = len(data)
        if i == 0 and hostile_kind == "pattern-past-end":
            size = 0xFFFF
        if i == 0 and hostile_kind == "pattern-rows":
            rows = hostile_value if hostile_value is not None else 0
        out += struct.pack("<IBHH", 9, kind, rows & 0xFFFF, size)
        out += data
    for i, ins in enumerate(instruments):
        out += write_instrument(ins, ins_hostile if i == 0 else {})
    return bytes(out)


def main(argv):
    if "--list-hostile" in argv:
        for k, v in HOSTILE.items():
            print(f"{k}: {v}")
        return 0
    args = [a for a in argv if not a.startswith("--")]
    hostile_kind = hostile_value = truncate = None
    for a in argv:
        if a.startswith("--hostile="):
            choice = a.split("=", 1)[1]
            if "=" in choice:
                hostile_kind, v = choice.split("=", 1)
                hostile_value = int(v, 0)
            else:
                hostile_kind = choice
            if hostile_kind not in HOSTILE:
                print(f"unknown hostile kind: {hostile_kind}", file=sys.stderr)
                return 2
        elif a.startswith("--truncate="):
            truncate = int(a.split("=", 1)[1])
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(args[0]) as f:
        desc = json.load(f)
    data = write_module(desc, hostile_kind, hostile_value)
    if truncate is not None:
        data = data[:truncate]
    with open(args[1], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
