#!/usr/bin/env python3
"""The data generators: two runs give byte-identical textures, sounds and
song; the files are of the forms the engine reads (PNG without date or text
chunks, 16-bit PCM WAV, XM); each theme texture has its own dominant hue."""
import colorsys
import filecmp
import os
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("ENGINE_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ASSEMBLE = os.path.join(SOURCE, "data", "assets", "assemble.sh")


def assemble(out):
    subprocess.run(["bash", ASSEMBLE, os.path.join(SOURCE, "data"), os.path.join(SOURCE, "tools"), out],
                   check=True, timeout=120)


def png_chunks(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunks.append((kind.decode("latin-1"), data[pos + 8:pos + 8 + length]))
        pos += 12 + length
    return chunks


def mean_colour(path):
    text = subprocess.run(["convert", path, "-resize", "1x1!", "-depth", "8", "txt:-"],
                          capture_output=True, check=True, text=True).stdout
    # "0,0: (r,g,b)  #RRGGBB  srgb(...)"
    hexpart = text.strip().splitlines()[-1].split("#")[1][:6]
    return tuple(int(hexpart[i:i + 2], 16) for i in (0, 2, 4))


class Generators(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.first = os.path.join(cls.tmp.name, "a")
        cls.second = os.path.join(cls.tmp.name, "b")
        assemble(cls.first)
        assemble(cls.second)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def generated(self):
        files = []
        for sub in ("textures", "sounds", "music"):
            for name in sorted(os.listdir(os.path.join(self.first, sub))):
                files.append(os.path.join(sub, name))
        return files

    def test_two_runs_are_byte_identical(self):
        files = self.generated()
        self.assertIn("textures/floor_lod.png", files)
        self.assertIn("sounds/jump.wav", files)
        self.assertIn("music/level.xm", files)
        match, mismatch, errors = filecmp.cmpfiles(self.first, self.second, files, shallow=False)
        self.assertEqual((mismatch, errors), ([], []))

    def test_scripts_and_settings_are_copied(self):
        for name in ("main.lua", "game.cfg"):
            self.assertTrue(filecmp.cmp(os.path.join(SOURCE, "data", name), os.path.join(self.first, name), shallow=False))

    def test_pngs_carry_no_date_or_text(self):
        for name in self.generated():
            if not name.endswith(".png"):
                continue
            with self.subTest(name=name):
                kinds = [k for k, _ in png_chunks(os.path.join(self.first, name))]
                self.assertEqual(kinds[0], "IHDR")
                self.assertEqual(kinds[-1], "IEND")
                self.assertFalse({"tIME", "tEXt", "zTXt", "iTXt"} & set(kinds), kinds)

    def test_atlas_is_sixteen_tiles_square(self):
        ihdr = png_chunks(os.path.join(self.first, "textures", "floor_lod.png"))[0][1]
        width, height = struct.unpack(">II", ihdr[:8])
        self.assertEqual((width % 16, height % 16), (0, 0))
        self.assertEqual(width, height)

    def test_theme_hues_are_distinct_and_saturated(self):
        hues = []
        for name in ("theme_brick", "theme_moss", "theme_slate", "item_crate"):
            r, g, b = mean_colour(os.path.join(self.first, "textures", name + ".png"))
            h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)
            self.assertGreater(s, 0.5, name)
            hues.append(h * 360)
        for i in range(len(hues)):
            for j in range(i + 1, len(hues)):
                gap = abs(hues[i] - hues[j])
                self.assertGreater(min(gap, 360 - gap), 30, (hues[i], hues[j]))

    def test_sounds_are_16_bit_pcm(self):
        for name in self.generated():
            if not name.endswith(".wav"):
                continue
            with self.subTest(name=name):
                with open(os.path.join(self.first, name), "rb") as f:
                    data = f.read()
                self.assertEqual((data[:4], data[8:16]), (b"RIFF", b"WAVEfmt "))
                fmt_tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", data[20:36])
                self.assertEqual((fmt_tag, bits), (1, 16))
                self.assertIn(b"data", data)

    def test_song_is_an_xm_with_instruments(self):
        with open(os.path.join(self.first, "music", "level.xm"), "rb") as f:
            data = f.read()
        self.assertEqual(data[:17], b"Extended Module: ")
        self.assertEqual(data[37], 0x1A)
        song_length, restart, channels, patterns, instruments = struct.unpack("<HHHHH", data[64:74])
        self.assertGreaterEqual(song_length, 1)
        self.assertGreaterEqual(patterns, 1)
        self.assertGreaterEqual(instruments, 2)
        self.assertLessEqual(channels, 32)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
