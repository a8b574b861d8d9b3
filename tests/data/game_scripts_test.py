#!/usr/bin/env python3
"""The game's scripts, run by the game program itself on a data directory of
its own (no display needed): the level-server session (listings are parsed
as data, hostile replies are refused, and every failed request shows in the
status line while the game goes on), the game loop's way back onto the
level, Save over an object database of its own, and the level check.

Usage: game_scripts_test.py PROGRAM
"""
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE = os.environ.get("ENGINE_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PROGRAM = None


def run_cases(test, cases, scripts, count, files=None, watch=None):
    """Runs the cases file `cases` as the main script of a data directory
    holding the game's `scripts` and the text `files` ({name: text});
    checks that all `count` cases pass. `watch(directory)`, when given, is
    called with the data directory before the run, and the function it
    gives after the run."""
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "scripts"))
        for name, text in (files or {}).items():
            with open(os.path.join(tmp, name), "w") as f:
                f.write(text)
        for name in scripts:
            shutil.copy(os.path.join(SOURCE, "data", "scripts", name), os.path.join(tmp, "scripts"))
        shutil.copy(os.path.join(os.path.dirname(__file__), cases), os.path.join(tmp, "main.lua"))
        shutil.copy(os.path.join(os.path.dirname(__file__), "case_support.lua"), tmp)
        with open(os.path.join(tmp, "game.cfg"), "w") as f:
            f.write('script_load_mode = "filesystem"\niapi_db_type = "none"\n[path]\nresources = "."\n')
        # Leak checking is off, as for every run of the game program: it keeps
        # its engine objects and its Lua state until the process ends, by
        # design, and a leak report would end it before its buffered output
        # reached the pipe.
        asan = ":".join(o for o in (os.environ.get("ASAN_OPTIONS", ""), "detect_leaks=0") if o)
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", ASAN_OPTIONS=asan)
        # One run's own bound: the save cases build and store levels of
        # 130,000 blocks, about 50 s under the sanitizers on cores that other
        # builds hold four times over.
        stop_watching = watch(tmp) if watch else None
        try:
            run = subprocess.run([PROGRAM, tmp], capture_output=True, text=True, timeout=300, env=env, cwd=tmp)
        finally:
            if stop_watching:
                stop_watching()
        lines = run.stdout.splitlines()
        results = [l for l in lines if l.startswith(("PASS ", "FAIL "))]
        test.assertIn("done", lines, run.stdout + run.stderr)
        test.assertEqual([l for l in results if l.startswith("FAIL")], [])
        test.assertEqual(len(results), count, results)


def paused(reply, seconds=0.3):
    """A reply sent, then held open for a pause before the connection closes:
    the client reads it, and sees the close in a poll of its own."""
    def send(connection):
        connection.sendall(reply)
        time.sleep(seconds)
    return send


def refuse_upload(connection):
    """Answers an upload after its header, as a server does with a body past
    its bound, and closes with the body unread while the game still sends."""
    connection.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 11\r\nConnection: close\r\n\r\nBad Request")


# What the stand-in level server answers, by the start of the request's
# path; anything else is not found. Each reply is sent (a callable sends its
# own), then the connection closes.
STAND_IN_REPLIES = [
    ("/get_map.php?mid=1", b"HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + b"x" * 1000),
    ("/get_map.php?mid=2", b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % (80 * 1024 * 1024)),
    ("/get_map.php?mid=3", b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % (1024 * 1024 * 1024)),
    ("/get_map_listing.php", b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n1\tA\0b"),
    ("/get_map.php?mid=901", paused(b"HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + b"x" * 1000)),
    ("/get_map.php?mid=902", paused(b"HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n")),
    ("/get_map.php?mid=903", paused(b"HTTP/1.1 200 OK\r\nContent-Length: 201000\r\n\r\n" + b"x" * 200000)),
    ("/get_map.php?mid=904", b"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n"),
    ("/get_map.php?mid=905", paused(b"HTTP/1.1 200 OK\r\nContent-Length: 4294967297\r\n\r\n")),
    ("/get_map.php?mid=906", b"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551617\r\n\r\n"),
    ("/get_map.php?mid=907", b"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n" + b"x" * 100),
    ("/get_map.php?mid=908", paused(b"HELLO THERE\r\n\r\n")),
    ("/get_map.php?mid=909", paused(b"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + b"x" * 100, 1.0)),
    ("/create_user.php", b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK"),
    ("/upload_map.php", refuse_upload),
]


class StandIn(socketserver.BaseRequestHandler):
    def handle(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return
            data += chunk
        target = data.split(b" ")[1].decode("latin-1")
        for start, reply in STAND_IN_REPLIES:
            if target.startswith(start):
                if callable(reply):
                    reply(self.request)
                else:
                    self.request.sendall(reply)
                return
        self.request.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")


def load_sample_server():
    """The sample level server's module (tools/level_server.py)."""
    tools = os.path.join(SOURCE, "tools")
    if tools not in sys.path:
        sys.path.insert(0, tools)
    import level_server
    return level_server


class LateServer:
    """The sample level server on a port of its own that refuses every
    connection (bound, not listening) until the cases write the file
    "start_late_server" in their data directory; then it listens, and the
    file "late_server_started" says so. Its store is `store`."""

    def __init__(self, storage):
        sample = load_sample_server()

        class Quiet(sample.Handler):
            def log_message(self, fmt, *args):
                pass

        self.server = sample.Server(("127.0.0.1", 0), Quiet, bind_and_activate=False)
        self.server.server_bind()
        self.server.store = self.store = sample.Store(storage)
        self.server.base = ""
        self.port = self.server.server_address[1]

    def watch(self, directory):
        stop = threading.Event()

        def wait_then_serve():
            while not os.path.exists(os.path.join(directory, "start_late_server")):
                if stop.wait(0.02):
                    return
            self.server.server_activate()
            with open(os.path.join(directory, "late_server_started"), "w") as f:
                f.write("listening\n")
            self.server.serve_forever(poll_interval=0.05)

        thread = threading.Thread(target=wait_then_serve, daemon=True)
        thread.start()

        def stop_watching():
            stop.set()
            if os.path.exists(os.path.join(directory, "late_server_started")):
                self.server.shutdown()
            thread.join()
            self.server.server_close()

        return stop_watching


class NetSession(unittest.TestCase):
    """The session against fakes, the level server's own client against a
    stand-in whose replies fail each in its own way, and an Upload while the
    sample level server is down, then again once it is up."""

    def test_cases(self):
        server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), StandIn)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        storage = tempfile.TemporaryDirectory()
        late = LateServer(storage.name)
        try:
            run_cases(self, "net_cases.lua", ["net.lua"], 16,
                      {"stand_in_port": "%d\n" % server.server_address[1], "late_port": "%d\n" % late.port},
                      late.watch)
        finally:
            server.shutdown()
            server.server_close()
            storage.cleanup()
        # The upload once the server was up made the account, and the
        # server stored the level.
        self.assertEqual(list(late.store.index["users"]), ["u"])
        self.assertEqual([level["name"] for level in late.store.index["levels"]], ["Mine"])


class BackOntoTheLevel(unittest.TestCase):
    """A character that fell off the level, or that a new level does not
    hold, is put back on its start cell, standing and at rest."""

    def test_cases(self):
        run_cases(self, "game_cases.lua", ["game.lua", "content.lua", "level.lua", "panel.lua", "net.lua"], 5)


class SaveWhereTheNextStartLoads(unittest.TestCase):
    """Save puts the level on screen (a downloaded one too) in place of the
    stored level and names the path written; a refused save says so and
    keeps the stored level; a saved level's song plays only from the music
    folder at the next start; a level past a bound of the level read is
    neither saved nor uploaded, and the status line names each figure past
    its bound; the editor refuses the block that would pass a bound, so
    the level on screen is saved and shown whole at the next start; the
    editor keeps a level's last block, and a level the level check refuses
    is neither saved nor uploaded: the next start shows what was saved, and
    a stand-in shown for a refused stored level is never written over it
    until the player changes it;
    a level shown brings the editor's cursor onto its grid, and an edit
    says "Set" or "Cleared" only for a cell it changed."""

    def test_cases(self):
        run_cases(self, "save_cases.lua", ["game.lua", "content.lua", "level.lua", "panel.lua", "net.lua"], 9)


class LevelCheck(unittest.TestCase):
    """The game's level check looks at the blocks a level stores, never at
    each place of its grid; a hostile level is read and checked as its
    bytes allow, or refused with the level shown unchanged."""

    def test_cases(self):
        run_cases(self, "level_cases.lua", ["level.lua", "content.lua"], 15)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
