#!/usr/bin/env python3
"""Writes an Ogg Vorbis seed whose every page is true but whose comment
header holds false page captures every 7 bytes, each claiming a page of
about 32 KB: a tag written by the encoder (which takes no zero byte, and
text only) of "OggS", 0x01 and "##" again and again, made "OggS", 0 and
255 twice here, each page's checksum made right again.

    ogg_false_captures.py <encoded file with the tag> <output file>
"""
import sys

WRITTEN = b"OggS\x01##"
MADE = b"OggS\x00\xff\xff"


def crc_table():
    table = []
    for i in range(256):
        r = i << 24
        for _ in range(8):
            r = ((r << 1) ^ 0x04C11DB7) if r & 0x80000000 else r << 1
            r &= 0xFFFFFFFF
        table.append(r)
    return table


TABLE = crc_table()


def checksum(page):
    crc = 0
    for i, b in enumerate(page):
        if 22 <= i < 26:
            b = 0
        crc = ((crc << 8) & 0xFFFFFFFF) ^ TABLE[(crc >> 24) ^ b]
    return crc


def pages(data):
    at = 0
    while at + 27 <= len(data):
        if data[at:at + 4] != b"OggS":
            raise SystemExit("not a page at %d" % at)
        segments = data[at + 26]
        length = 27 + segments + sum(data[at + 27:at + 27 + segments])
        yield bytearray(data[at:at + length])
        at += length


def main():
    data = open(sys.argv[1], "rb").read()
    out = bytearray()
    made = 0
    for page in pages(data):
        body = 27 + page[26]
        at = page.find(WRITTEN, body)
        while at >= 0:
            page[at:at + len(MADE)] = MADE
            made += 1
            at = page.find(WRITTEN, at + len(WRITTEN))
        page[22:26] = checksum(page).to_bytes(4, "little")
        out += page
    if made == 0:
        raise SystemExit("no capture in the tag")
    open(sys.argv[2], "wb").write(out)


main()
