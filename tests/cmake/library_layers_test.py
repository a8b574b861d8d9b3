#!/usr/bin/env python3
"""cmake/library_layers.py on library graphs, archives and source trees made
here: a cycle among the declared links is printed and fails, and so is a
symbol an archive takes from an engine archive it does not link, and a quoted
include of a file of a library the includer does not link."""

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

    def check(self, p_graph, p_sources=None):
        graph = self.path("graph.txt")
        with open(graph, "w") as f:
            f.write(p_graph)
        args = [sys.executable, CHECK, graph]
        if p_sources is not None:
            args.append(self.path("sources.txt"))
            with open(args[-1], "w") as f:
                f.write("ROOT %s\n%s" % (self.path("src"), p_sources))
        result = subprocess.run(args, capture_output=True, text=True)
        return result.returncode, result.stdout

    def source(self, p_name, p_text):
        path = self.path(os.path.join("src", p_name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(p_text)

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

    def test_include_needs_a_link(self):
        # base below mid below top; app/ holds a file of each of mid and top
        # and mid's header of declarations alone.
        self.source("base/value.h", "inline int base_value() { return 1; }\n")
        self.source("mid/mid.cpp", '#include "base/value.h"\n')
        self.source("app/mid_loop.h", "struct Loop;\n")
        self.source("app/mid_entry.cpp", '#include "app/mid_loop.h"\n')
        self.source("app/mid_entry.h", "int mid_entry();\n")
        self.source("app/top_start.cpp", "int top_start() { return 0; }\n")
        self.source("app/top_start.h", "int top_start();\n")
        self.source("top/top.cpp", '#include "app/mid_entry.h"\n')
        self.source("app/entry.h", "int main();\n")
        graph = "base - \nmid - base\ntop - mid\n"
        places = ("base DIRS base\n"
                  "mid DIRS mid FILES app/mid_entry.cpp DECLARATIONS app/mid_loop.h\n"
                  "top DIRS top FILES app/top_start.cpp\n")
        cases = [
            ("a linked library's header", "mid/extra.cpp", '#include "base/value.h"\n', ""),
            ("through the links of a link", "top/extra.cpp", '#include "base/value.h"\n', ""),
            ("beside the includer", "top/side.cpp", '#include "top.cpp"\n', ""),
            ("a header of declarations alone", "base/loop_user.cpp", '#include "app/mid_loop.h"\n', ""),
            ("angle includes, files of no library, missing files", "base/other.cpp",
             '#include <mid/mid.cpp>\n#include "app/entry.h"\n#include "generated/api.h"\n', ""),
            ("upward from a folder", "base/up.cpp", '#include "base/value.h"\n  # include "mid/mid.cpp"\n',
             "base/up.cpp:2 (base) includes mid/mid.cpp (mid) without linking it\n"),
            ("upward to a file's header", "mid/up.h", '#include "app/top_start.h"\n',
             "mid/up.h:1 (mid) includes app/top_start.h (top) without linking it\n"),
            ("upward from a file's header", "app/mid_entry.h", '#include "top/top.cpp"\n',
             "app/mid_entry.h:1 (mid) includes top/top.cpp (top) without linking it\n"),
        ]
        for name, includer, text, printed in cases:
            with self.subTest(name):
                path = self.path(os.path.join("src", includer))
                kept = None
                if os.path.exists(path):
                    with open(path) as f:
                        kept = f.read()
                self.source(includer, text)
                try:
                    code, out = self.check(graph, places)
                finally:
                    if kept is None:
                        os.remove(path)
                    else:
                        self.source(includer, kept)
                self.assertEqual(out, printed)
                self.assertEqual(code, 1 if printed else 0)

        # The tree as made passes, and the same include fails once the link
        # that carried it is gone.
        self.assertEqual(self.check(graph, places), (0, ""))
        self.assertEqual(self.check("base - \nmid - \ntop - mid\n", places),
                         (1, "mid/mid.cpp:1 (mid) includes base/value.h (base) without linking it\n"))


if __name__ == "__main__":
    unittest.main()
