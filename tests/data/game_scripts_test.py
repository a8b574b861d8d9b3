#!/usr/bin/env python3
"""The game's level-server session script, run by the game program itself on
a data directory of its own (no display needed): listings are parsed as
data, hostile replies are refused, and every failed request shows in the
status line while the game goes on.

Usage: game_scripts_test.py PROGRAM
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("ENGINE_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PROGRAM = None


class NetSession(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as tmp:
            os.makedirs(os.path.join(tmp, "scripts"))
            shutil.copy(os.path.join(SOURCE, "data", "scripts", "net.lua"), os.path.join(tmp, "scripts"))
            shutil.copy(os.path.join(os.path.dirname(__file__), "net_cases.lua"), os.path.join(tmp, "main.lua"))
            with open(os.path.join(tmp, "game.cfg"), "w") as f:
                f.write('script_load_mode = "filesystem"\niapi_db_type = "none"\n[path]\nresources = "."\n')
            env = dict(os.environ, SDL_AUDIODRIVER="dummy")
            run = subprocess.run([PROGRAM, tmp], capture_output=True, text=True, timeout=60, env=env, cwd=tmp)
            lines = run.stdout.splitlines()
            results = [l for l in lines if l.startswith(("PASS ", "FAIL "))]
            self.assertIn("done", lines, run.stdout + run.stderr)
            self.assertEqual([l for l in results if l.startswith("FAIL")], [])
            self.assertEqual(len(results), 7, results)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
