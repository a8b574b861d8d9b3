#!/usr/bin/env python3
"""cmake/library_layers.py on library graphs and archives made here: a cycle
among the declared links is printed and fails, and so is a symbol an archive
takes from an engine archive it does not link."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "cmake", "library_layers.py")


class LibraryLayersTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def path(self, p_name):
        return os.path.join(self.dir.name, p_name)

    def check(self, p_graph):
        graph = self.path("graph.txt")
        with open(graph, "w") as f:
            f.write(p_graph)
        result = subprocess.run([sys.executable, CHECK, graph], capture_output=True, text=True)
        return result.returncode, result.stdout

    def archive(self, p_name, p_source):
        source = self.path(p_name + ".c")
        with open(source, "w") as f:
            f.write(p_source)
        subprocess.run(["cc", "-c", source, "-o", self.path(p_name + ".o")], check=True)
        subprocess.run(["ar", "rcs", self.path("lib%s.a" % p_name), self.path(p_name + ".o")], check=True)
        return self.path("lib%s.a" % p_name)

    def test_declared_graphs(self):
        cases = [
            ("one way", "base - \nmid - base\ntop - mid base\n", 0, ""),
            ("a library linking itself", "base - base\n", 1, "base -> base"),
            ("a cycle through three", "base - top\nmid - base\ntop - mid\nside - base\n", 1,
             "base -> top -> mid -> base"),
        ]
        for name, graph, code, printed in cases:
            with self.subTest(name):
                got_code, out = self.check(graph)
                self.assertEqual(got_code, code, out)
                self.assertIn(printed, out)
                if code:
                    self.assertIn("cycle", out)

    def test_symbol_use_needs_a_link(self):
        base = self.archive("base", "int base_value(void) { return 1; }\n")
        mid = self.archive("mid", "int base_value(void);\nint mid_value(void) { return base_value() + 1; }\n")
        top = self.archive("top", "int mid_value(void);\nint top_value(void) { return mid_value() + 1; }\n")

        # Through the libraries it links, a use is allowed.
        code, out = self.check("base %s\nmid %s base\ntop %s mid\n" % (base, mid, top))
        self.assertEqual(code, 0, out)

        code, out = self.check("base %s\nmid %s\ntop %s mid\n" % (base, mid, top))
        self.assertEqual(code, 1)
        self.assertEqual(out, "mid uses base without linking it: base_value\n")


if __name__ == "__main__":
    unittest.main()
