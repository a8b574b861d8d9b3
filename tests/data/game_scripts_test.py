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
import signal
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE = os.environ.get("ENGINE_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PROGRAM = None


def run_cases(test, cases, scripts, count, files=None, watch=None, marks=None):
    """Runs the cases file `cases` as the main script of a data directory
    holding the game's `scripts` and the text `files` ({name: text});
    checks that all `count` cases pass. `watch(directory)`, when given, is
    called with the data directory before the run, and the function it
    gives after the run. `marks`, when given, is the dictionary the run's
    marks go into as they come (see run_program)."""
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
        # builds hold four times over, and over 300 s beside twice as many
        # busy processes as cores; the bound only says how long a run that
        # hangs takes to fail.
        stop_watching = watch(tmp) if watch else None
        try:
            stdout, stderr, marks = run_program([PROGRAM, tmp], env, tmp, 900, marks)
        finally:
            if stop_watching:
                stop_watching()
        lines = stdout.splitlines()
        results = [l for l in lines if l.startswith(("PASS ", "FAIL "))]
        test.assertIn("done", lines, stdout + stderr)
        test.assertEqual([l for l in results if l.startswith("FAIL")], [])
        test.assertEqual(len(results), count, results)
        return marks


def run_program(command, env, cwd, timeout, marks=None):
    """Runs `command`; gives its output, its error output and the time (on
    the monotonic clock) at which each of its lines "MARK text" came, by
    text, in `marks` when given (filled as the lines come). The program is
    killed past `timeout` seconds."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=cwd)
    out, err = [], []
    marks = {} if marks is None else marks

    def read_out():
        for raw in process.stdout:
            line = raw.decode("utf-8", "replace")
            if line.startswith("MARK "):
                marks[line[5:].rstrip("\n")] = time.monotonic()
            out.append(line)

    def read_err():
        err.append(process.stderr.read().decode("utf-8", "replace"))

    readers = [threading.Thread(target=read_out, daemon=True), threading.Thread(target=read_err, daemon=True)]
    for reader in readers:
        reader.start()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    for reader in readers:
        reader.join()
    return "".join(out), "".join(err), marks


def tcp_queues(local_port, remote_port):
    """The bytes not acknowledged and the bytes not read of the connection
    on 127.0.0.1 from `local_port` to `remote_port`, as the system lists
    them; None when it lists none."""
    with open("/proc/net/tcp") as table:
        next(table)
        for line in table:
            fields = line.split()
            local, remote = fields[1].split(":"), fields[2].split(":")
            if int(local[1], 16) == local_port and int(remote[1], 16) == remote_port:
                sent, unread = fields[4].split(":")
                return int(sent, 16), int(unread, 16)
    return None


def wait_read_by_peer(connection, seconds=30.0):
    """Waits until the peer of `connection`, a process on this machine, has
    read every byte sent on it or has closed its end (`seconds` at most,
    however slowly a loaded machine lets it read)."""
    own, peer = connection.getsockname()[1], connection.getpeername()[1]
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ours, theirs = tcp_queues(own, peer), tcp_queues(peer, own)
        if theirs is None or (ours is not None and ours[0] == 0 and theirs[1] == 0):
            return
        time.sleep(0.005)


def paused(reply, seconds=0.0):
    """A reply sent and held open until the client has read it, then for a
    pause of `seconds`, before the connection closes: the client sees the
    close in a poll of its own."""
    def send(connection):
        connection.sendall(reply)
        wait_read_by_peer(connection)
        time.sleep(seconds)
    return send


def refuse_upload(connection):
    """Answers an upload after its header, as a server does with a body past
    its bound, while the game still sends; then stops sending and reads and
    drops the rest until the game closes (300 s at most, however slowly a
    loaded machine lets it send), so that the close does not reset the
    connection before the game has read the answer."""
    connection.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 11\r\nConnection: close\r\n\r\nBad Request")
    connection.shutdown(socket.SHUT_WR)
    connection.settimeout(0.05)
    deadline = time.monotonic() + 300.0
    while time.monotonic() < deadline:
        try:
            if not connection.recv(65536):
                return
        except socket.timeout:
            continue
        except OSError:
            return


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


def wait_for_mark(marks, text, stop, seconds=60.0):
    """Waits until the game has written "MARK text" (or `stop` is set or
    `seconds` pass); gives whether it came."""
    deadline = time.monotonic() + seconds
    while text not in marks:
        if stop.is_set() or time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


class ShapedAccountServer:
    """The sample level server, with a store of its own, whose first account
    call is answered in the shape `shape`, and every request after it
    properly. Once it has read that call it writes the signal file
    "<name> seen" in `signals`, and holds the call until the game has
    written "MARK <name> release" (`released` says whether that came while
    it held). Then: "close T" or "reset T" ends the connection without a
    byte at T seconds from the request's arrival; "half" sends half a
    status line and closes; "silent" says nothing until the game closes;
    "trickle" makes the account and sends its answer a byte every 0.05 s;
    "status S" answers the server error S (no account made)."""

    def __init__(self, storage, name, signals, marks):
        sample = load_sample_server()
        outer = self
        self.name = name
        self.released = None
        self.stop = threading.Event()
        shape, _, at = name.partition(" ")

        class Handler(sample.Handler):
            def log_message(self, fmt, *args):
                pass

            def handle(self):
                if outer.released is not None:
                    super().handle()
                    return
                outer.released = False
                arrived = time.monotonic()
                line = self.rfile.readline()
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                with open(os.path.join(signals, name + " seen"), "w") as f:
                    f.write("seen\n")
                outer.released = wait_for_mark(marks, name + " release", outer.stop)
                connection = self.connection
                if shape in ("close", "reset"):
                    time.sleep(max(0.0, arrived + float(at) - time.monotonic()))
                    if shape == "reset":
                        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                elif shape == "status":
                    connection.sendall(b"HTTP/1.1 %s Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                       % at.encode("ascii"))
                elif shape == "half":
                    connection.sendall(b"HTTP/1.1 2")
                    wait_read_by_peer(connection)
                elif shape == "silent":
                    connection.settimeout(0.05)
                    while not outer.stop.is_set():
                        try:
                            if not connection.recv(65536):
                                break
                        except socket.timeout:
                            continue
                        except OSError:
                            break
                elif shape == "trickle":
                    query = line.split(b" ")[1].decode("latin-1").partition("?")[2]
                    fields = sample.parse_query(query)
                    outer.store.create_user(fields["user"], sample.decode_escaped(fields["pass"]),
                                            sample.decode_escaped(fields.get("email", "")))
                    for byte in b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK":
                        if outer.stop.wait(0.05):
                            break
                        connection.sendall(bytes([byte]))
                # Closed here and now, so that nothing else (a shutdown of
                # the write side) goes first.
                self.rfile.close()
                self.wfile.close()
                connection.close()

        self.server = sample.Server(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.server.store = self.store = sample.Store(storage)
        self.server.base = ""
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()

    def close(self):
        self.stop.set()
        self.server.shutdown()
        self.server.server_close()


class StoppedSampleServer:
    """The sample level server in a process of its own, stopped (SIGSTOP):
    the kernel still takes connections on its port, and nothing answers,
    until the game writes "MARK stopped release"; then it is continued
    (`released` says whether that came)."""

    def __init__(self, marks):
        self.process = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "level_server.py"), "--port", "0"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        first = self.process.stdout.readline().decode("latin-1")
        self.port = int(first.split("127.0.0.1:")[1].split("/")[0])
        threading.Thread(target=self.process.stdout.read, daemon=True).start()
        os.kill(self.process.pid, signal.SIGSTOP)
        self.stop = threading.Event()
        self.released = None

        def continue_on_release():
            self.released = wait_for_mark(marks, "stopped release", self.stop, 300.0)
            os.kill(self.process.pid, signal.SIGCONT)

        self.watcher = threading.Thread(target=continue_on_release, daemon=True)
        self.watcher.start()

    def close(self):
        self.stop.set()
        self.watcher.join()
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


SHAPES = ["close 0.1", "close 0.3", "close 1.0", "close 1.4", "reset 0.1", "reset 0.3", "reset 1.0", "reset 1.4", "half",
          "silent", "trickle", "status 500", "status 502", "status 503"]


class NetSession(unittest.TestCase):
    """The session against fakes, the level server's own client against a
    stand-in whose replies fail each in its own way, an Upload while the
    sample level server is down, then again once it is up; servers that give
    the first account call no answer (a close or a reset at 0.1 to 1.4 s,
    half a status line, silence, an answer trickling in, the sample server
    stopped, a server error that says nothing of the account) never hold a
    frame: the game polls on while each holds the call, and the next Upload
    (or, trickling, the same one) asks again, uploads, and the server keeps
    the level."""

    def test_cases(self):
        server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), StandIn)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        storage = tempfile.TemporaryDirectory()
        signals = tempfile.TemporaryDirectory()
        marks = {}
        late = LateServer(storage.name)
        shaped = {name: ShapedAccountServer(os.path.join(storage.name, name), name, signals.name, marks) for name in SHAPES}
        stopped = StoppedSampleServer(marks)
        ports = {"stand_in_port": server.server_address[1], "late_port": late.port, "stopped_port": stopped.port}
        ports.update({name.replace(" ", "_").replace(".", "_") + "_port": shaped[name].port for name in SHAPES})
        files = {k: "%d\n" % v for k, v in ports.items()}
        files["signal_dir"] = signals.name + "\n"
        try:
            run_cases(self, "net_cases.lua", ["net.lua"], 20, files, late.watch, marks)
        finally:
            server.shutdown()
            server.server_close()
            for other in [stopped] + list(shaped.values()):
                other.close()
            storage.cleanup()
            signals.cleanup()
        # The upload once the server was up made the account, and the
        # server stored the level.
        self.assertEqual(list(late.store.index["users"]), ["u"])
        self.assertEqual([level["name"] for level in late.store.index["levels"]], ["Mine"])
        # Every holding server had its release while it held the account
        # call: the click and the frames after it never waited on it.
        for name, held in list(shaped.items()) + [("stopped", stopped)]:
            self.assertTrue(held.released, name)
        # Once the server answered, the account was made and the level kept.
        for name, held in shaped.items():
            self.assertEqual(list(held.store.index["users"]), ["u"], name)
            self.assertEqual([level["name"] for level in held.store.index["levels"]], ["Mine"], name)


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
