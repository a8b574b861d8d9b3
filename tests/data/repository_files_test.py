#!/usr/bin/env python3
"""The repository holds no image, sound, module, font or database file: every
one of them is made by a generator at build time. Only the fuzzing regression
inputs (hostile files kept as they were found) are exempt.

Files are judged by name and by their first bytes, so a renamed file is
caught too.
"""
import os
import subprocess
import sys
import unittest

SOURCE = os.environ.get("ENGINE_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

EXTENSIONS = {
    # images
    ".png", ".jpg", ".jpeg", ".gif", ".bmp", ".tga", ".tif", ".tiff", ".xpm", ".ppm", ".pgm", ".dds", ".ico",
    # sounds and modules
    ".wav", ".ogg", ".mp3", ".flac", ".aiff", ".au", ".xm", ".mod", ".s3m", ".it", ".mid",
    # fonts
    ".ttf", ".otf", ".pcf", ".bdf", ".pfb", ".woff", ".woff2", ".fnt",
    # databases
    ".db", ".sqlite", ".sqlite3",
}

MAGIC = [
    (b"\x89PNG\r\n\x1a\n", "PNG image"),
    (b"\xff\xd8\xff", "JPEG image"),
    (b"GIF8", "GIF image"),
    (b"/* XPM */", "XPM image"),
    (b"OggS", "Ogg stream"),
    (b"fLaC", "FLAC sound"),
    (b"ID3", "MP3 sound"),
    (b"Extended Module:", "XM module"),
    (b"SQLite format 3\0", "SQLite database"),
    (b"\x00\x01\x00\x00\x00", "TrueType font"),
    (b"OTTO", "OpenType font"),
    (b"wOFF", "WOFF font"),
    (b"STARTFONT", "BDF font"),
    (b"\x01fcp", "PCF font"),
]

EXEMPT_PREFIXES = ("fuzz/regressions/",)


def kind_of(path, head):
    ext = os.path.splitext(path)[1].lower()
    if ext in EXTENSIONS:
        return "file named " + ext
    if head[:4] == b"RIFF" and head[8:12] in (b"WAVE", b"AVI "):
        return "RIFF sound"
    for magic, kind in MAGIC:
        if head.startswith(magic):
            return kind
    return None


def offenders(files, read_head):
    found = []
    for path in files:
        if path.startswith(EXEMPT_PREFIXES):
            continue
        kind = kind_of(path, read_head(path))
        if kind:
            found.append(f"{path}: {kind}")
    return found


class RepositoryFiles(unittest.TestCase):
    def test_no_generated_media_is_committed(self):
        listing = subprocess.run(["git", "ls-files", "-z"], cwd=SOURCE, capture_output=True, check=True).stdout
        files = [f for f in listing.decode().split("\0") if f]
        self.assertGreater(len(files), 100, "git ls-files listed almost nothing")

        def read_head(path):
            full = os.path.join(SOURCE, path)
            if not os.path.isfile(full):
                return b""
            with open(full, "rb") as f:
                return f.read(32)

        self.assertEqual(offenders(files, read_head), [])

    def test_the_judge_recognises_each_kind(self):
        cases = [
            ("data/textures/a.png", b"", True),
            ("data/x", b"\x89PNG\r\n\x1a\nrest", True),
            ("data/song", b"Extended Module: song", True),
            ("data/hit", b"RIFF\x10\0\0\0WAVEfmt ", True),
            ("data/music", b"OggS\0\x02", True),
            ("data/sqlite", b"SQLite format 3\0", True),
            ("data/font", b"\x00\x01\x00\x00\x00\x10", True),
            ("data/Font.TTF", b"", True),
            ("fuzz/regressions/png/bad-header", b"\x89PNG\r\n\x1a\n", False),
            ("fuzz/regressions/xm/valid", b"Extended Module: x", False),
            ("data/main.lua", b"-- The sample game", False),
            ("tools/xm_writer.py", b"#!/usr/bin/env python3", False),
            ("data/game.cfg", b"; Settings", False),
        ]
        for path, head, caught in cases:
            with self.subTest(path=path):
                self.assertEqual(bool(offenders([path], lambda _p, h=head: h)), caught)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
