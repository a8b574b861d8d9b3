#!/usr/bin/env python3
"""Runs tools/level_server.py as its own process and talks to it the way the
game's client does (raw sockets, for the exact wire form) and with urllib."""

import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(ROOT, "tools", "level_server.py")
BOUNDARY = "----------JiXKTNfWAMfhIrWkg5CGJP"
BASE = "/game"
# The bound of one step that waits on the server (an answer, its exit): it
# only decides how long a broken step takes to fail, so it is large enough
# for a server that a loaded machine lets run slowly.
STEP = 30


def escape(text):
    """The game client's escaping of passwords and addresses."""
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\")
        out.append("%" + (format(ord(ch), "x") if ord(ch) else ""))
    return "".join(out)


def basic(user, password):
    return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode("latin-1")).decode("ascii")


def multipart(fields, boundary=BOUNDARY):
    body = b""
    for key, value in fields:
        body += ("--" + boundary + "\r\n").encode()
        if isinstance(value, bytes):
            body += ('Content-Disposition: form-data; name="%s"; filename="%s"\r\n' % (key, key)).encode()
            body += b"Content-Type: application/octet-stream\r\n\r\n" + value + b"\r\n"
        else:
            body += ('Content-Disposition: form-data; name="%s"\r\n\r\n' % key).encode() + value.encode("latin-1") + b"\r\n"
    body += ("--" + boundary + "--\r\n").encode()
    return body


def read_to_close(connection):
    """What the server sends until it closes."""
    reply = b""
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            return reply
        reply += chunk


class LevelServerTest(unittest.TestCase):
    def setUp(self):
        self.storage = tempfile.mkdtemp(prefix="level_server_test_")
        self.process = subprocess.Popen(
            [sys.executable, SERVER, "--port", "0", "--storage", self.storage, "--base", BASE],
            stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline()
        self.assertIn("127.0.0.1:", first)
        self.port = int(first.split("127.0.0.1:")[1].split("/")[0])

    def tearDown(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=STEP)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            self.process.stdout.close()
            shutil.rmtree(self.storage, ignore_errors=True)

    def raw(self, request, trailing=b"", timeout=STEP):
        """Sends bytes as they stand and returns (status, body)."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(request + trailing)
            reply = read_to_close(s)
        head, _, body = reply.partition(b"\r\n\r\n")
        status = int(head.split(b" ")[1])
        return status, body

    def get(self, path, auth=None):
        request = "GET %s%s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" % (BASE, path)
        if auth:
            request += "Authorization: %s\r\n" % auth
        return self.raw((request + "\r\n").encode("latin-1"))

    def upload(self, fields, auth, trailing=True, length_delta=-2, boundary=BOUNDARY):
        body = multipart(fields, boundary)
        head = ("POST %s/upload_map.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                "Authorization: %s\r\nContent-Type: multipart/form-data; boundary=%s\r\n"
                "Content-Length: %d\r\n\r\n" % (BASE, auth, boundary, len(body) + length_delta))
        sent = body if trailing else body[:-2]
        return self.raw(head.encode("latin-1") + sent)

    def create(self, user, password, email="a@b.c"):
        return self.get("/create_user.php?user=%s&pass=%s&email=%s&avatar=3" % (user, escape(password), escape(email)))

    def test_accounts_login_and_unknown_paths(self):
        self.assertEqual(self.create("ann", "se cret\\%x"), (200, b"OK"))
        self.assertEqual(self.create("ann", "se cret\\%x"), (200, b"OK"))
        self.assertEqual(self.create("ann", "other"), (200, b"ERROR"))
        self.assertEqual(self.get("/login.php?ver=1", basic("ann", "se cret\\%x"))[0], 200)
        for auth in (None, basic("ann", "wrong"), basic("bob", "x"), "Basic !!!"):
            self.assertEqual(self.get("/login.php?ver=1", auth)[0], 401, auth)
        self.assertEqual(self.get("/nothing.php")[0], 404)
        self.assertEqual(self.raw(b"GET /login.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")[0], 404)
        self.assertEqual(self.get("/create_user.php?user=eve&pass=abc")[0], 400)

    def test_upload_download_listing(self):
        self.create("ann", "pw")
        auth = basic("ann", "pw")
        level = b"\x0f\x00\x00\x00Quillmere::Map\x00" + bytes(range(256)) + b"\r\n--x"
        # The game's client: Content-Length two short, with and without the
        # two uncounted bytes on the wire.
        status, body = self.upload([("name", "First"), ("description", "d"), ("data", level)], auth)
        self.assertEqual((status, body), (200, b"OK 1\r\n"))
        status, body = self.upload([("data", b"two"), ("name", "Second")], auth, trailing=False)
        self.assertEqual((status, body), (200, b"OK 2\r\n"))
        # A well-formed body counted in full, as urllib sends it.
        request = urllib.request.Request(
            "http://127.0.0.1:%d%s/upload_map.php" % (self.port, BASE),
            data=multipart([("data", b"three"), ("name", "Third")]),
            headers={"Authorization": auth, "Content-Type": "multipart/form-data; boundary=" + BOUNDARY})
        with urllib.request.urlopen(request, timeout=STEP) as reply:
            self.assertEqual(reply.read(), b"OK 3\r\n")

        self.assertEqual(self.get("/get_map.php?mid=1"), (200, level))
        self.assertEqual(self.get("/get_map.php?mid=2"), (200, b"two"))
        self.assertEqual(self.get("/get_map.php?mid=9")[0], 404)
        self.assertEqual(self.get("/get_map.php?mid=x")[0], 400)

        listing = "/get_map_listing.php?sort=0&filter_col=0&filter=&desc=1&page_size=%d&page=%d&playlist=6"
        self.assertEqual(self.get(listing % (10, 0))[1], b"3\tThird\tann\n2\tSecond\tann\n1\tFirst\tann\n")
        self.assertEqual(self.get(listing % (2, 1))[1], b"1\tFirst\tann\n")
        self.assertEqual(self.get(listing % (2, 5)), (200, b""))

    def test_texts_holding_the_fixed_boundary_line_arrive_whole(self):
        # The game's client separates such an upload by the fixed boundary
        # with a drawn suffix of 16 letters and digits, which no part holds.
        self.create("ann", "pw")
        auth = basic("ann", "pw")
        line = "\r\n--" + BOUNDARY
        boundary = BOUNDARY + "q7DK2x9LmP4vR8sT"
        cases = [
            ("a" + line + "b", "plain", b"level"),
            ("Plain", "a" + line + "b", b"level" + line.encode() + b"--\r\n"),
            (line[2:] + '\r\nContent-Disposition: form-data; name="data"\r\n\r\nforged', line + "--", line[2:].encode()),
        ]
        listing = "/get_map_listing.php?sort=0&filter_col=0&filter=&desc=1&page_size=1&page=0&playlist=6"
        for number, (name, description, level) in enumerate(cases, 1):
            status, body = self.upload([("name", name), ("description", description), ("data", level)], auth, boundary=boundary)
            self.assertEqual((status, body), (200, b"OK %d\r\n" % number), name)
            self.assertEqual(self.get("/get_map.php?mid=%d" % number), (200, level), name)
            self.assertEqual(self.get(listing)[1], ("%d\t%s\tann\n" % (number, name.replace("\r", " ").replace("\n", " "))).encode())
        with open(os.path.join(self.storage, "index.json"), encoding="utf-8") as f:
            stored = json.load(f)["levels"]
        self.assertEqual([(level["name"], level["description"]) for level in stored], [(c[0], c[1]) for c in cases])

    def test_refused_uploads_and_the_server_keeps_serving(self):
        self.create("ann", "pw")
        auth = basic("ann", "pw")
        self.assertEqual(self.upload([("data", b"x")], basic("ann", "bad"))[0], 401)
        self.assertEqual(self.upload([("name", "no data")], auth)[0], 400)
        oversized = ("POST %s/upload_map.php HTTP/1.1\r\nHost: x\r\nAuthorization: %s\r\n"
                     "Content-Type: multipart/form-data; boundary=%s\r\nContent-Length: 999999999\r\n\r\n"
                     % (BASE, auth, BOUNDARY)).encode()
        self.assertEqual(self.raw(oversized)[0], 400)
        broken = b"--" + BOUNDARY.encode() + b"\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\nunterminated"
        head = ("POST %s/upload_map.php HTTP/1.1\r\nHost: x\r\nAuthorization: %s\r\n"
                "Content-Type: multipart/form-data; boundary=%s\r\nContent-Length: %d\r\n\r\n"
                % (BASE, auth, BOUNDARY, len(broken))).encode()
        self.assertEqual(self.raw(head + broken)[0], 400)
        not_multipart = head.replace(b"multipart/form-data", b"text/plain")
        self.assertEqual(self.raw(not_multipart + broken)[0], 400)
        # A client that stops sending mid-body is dropped when the wait ends,
        # and others are served meanwhile.
        stalled = socket.create_connection(("127.0.0.1", self.port), timeout=STEP)
        stalled.sendall(head)
        self.assertEqual(self.upload([("data", b"ok")], auth), (200, b"OK 1\r\n"))
        stalled.close()
        self.assertEqual(self.get("/get_map.php?mid=1"), (200, b"ok"))

    def test_a_refusal_reaches_a_client_still_sending(self):
        # Refused after the header, with the body unread: the server reads
        # and drops the rest before it closes, so the client's send ends
        # well and the answer is there to read, not lost to a reset.
        self.create("ann", "pw")
        cases = [
            ("past the bound", basic("ann", "pw"), 12 * 1024 * 1024, 400),
            ("unknown account", basic("ann", "bad"), 4 * 1024 * 1024, 401),
        ]
        for name, auth, size, status in cases:
            with self.subTest(name):
                head = ("POST %s/upload_map.php HTTP/1.1\r\nHost: x\r\nAuthorization: %s\r\n"
                        "Content-Type: multipart/form-data; boundary=%s\r\nContent-Length: %d\r\n\r\n"
                        % (BASE, auth, BOUNDARY, size)).encode()
                with socket.create_connection(("127.0.0.1", self.port), timeout=STEP) as s:
                    s.sendall(head)
                    chunk = b"d" * 65536
                    for _ in range(size // len(chunk)):
                        s.sendall(chunk)
                    reply = read_to_close(s)
                self.assertEqual(int(reply.split(b" ")[1]), status, reply[:80])
        # The server goes on serving.
        self.assertEqual(self.create("bob", "pw")[0], 200)

    def test_a_refused_body_sent_slowly_is_read_to_its_end(self):
        # A client that a busy machine lets send its body in bursts takes
        # longer than the server's wait between bytes over the whole body;
        # while bytes keep coming the server keeps reading, so the close
        # comes after the body and the answer is not lost to a reset.
        # The server's own bounds, read from it; no cache is left in the
        # source tree.
        sys.path.insert(0, os.path.dirname(SERVER))
        sys.dont_write_bytecode = True
        try:
            import level_server
        finally:
            sys.path.pop(0)
        pause = level_server.LINGER_TIMEOUT / 4
        bursts = 6
        burst = 64 * 1024
        size = level_server.MAX_BODY + bursts * burst
        head = ("POST %s/upload_map.php HTTP/1.1\r\nHost: x\r\nAuthorization: %s\r\n"
                "Content-Type: multipart/form-data; boundary=%s\r\nContent-Length: %d\r\n\r\n"
                % (BASE, basic("ann", "pw"), BOUNDARY, size)).encode()
        self.create("ann", "pw")
        with socket.create_connection(("127.0.0.1", self.port), timeout=STEP) as s:
            s.sendall(head)
            s.sendall(b"d" * level_server.MAX_BODY)
            for _ in range(bursts):
                time.sleep(pause)
                s.sendall(b"d" * burst)
            reply = read_to_close(s)
        self.assertEqual(int(reply.split(b" ")[1]), 400, reply[:80])

    def test_requests_refused_before_their_end_are_answered(self):
        # Refused by the HTTP layer before the request is read whole: the
        # server answers why and reads the rest before it closes, so the
        # answer is not lost to a reset, and it goes on serving.
        long_name = "a" * 70000
        cases = [
            ("request line too long", ("GET %s/create_user.php?user=%s&pass=p HTTP/1.1\r\nHost: x\r\n\r\n"
                                        % (BASE, long_name)), 414),
            ("header line too long", ("GET %s/login.php HTTP/1.1\r\nHost: x\r\nX-Long: %s\r\n\r\n"
                                       % (BASE, long_name)), 431),
        ]
        for name, request, status in cases:
            with self.subTest(name):
                self.assertEqual(self.raw(request.encode("latin-1"))[0], status)
        self.assertEqual(self.create("bob", "pw")[0], 200)

    def test_log_names_requests_and_users(self):
        self.create("ann", "pw")
        self.upload([("data", b"x")], basic("ann", "pw"))
        self.process.send_signal(signal.SIGTERM)
        output, _ = self.process.communicate(timeout=STEP)
        self.assertEqual(self.process.returncode, 0)
        self.assertIn('"GET /game/create_user.php?user=ann', output)
        self.assertIn('"POST /game/upload_map.php HTTP/1.1" 200 user=ann', output)

    def test_temporary_storage_is_removed_at_exit(self):
        process = subprocess.Popen([sys.executable, SERVER, "--port", "0"], stdout=subprocess.PIPE, text=True)
        first = process.stdout.readline()
        storage = first.split(" storage ")[1].strip()
        self.assertTrue(os.path.isdir(storage))
        process.send_signal(signal.SIGINT)
        process.wait(timeout=STEP)
        process.stdout.close()
        self.assertEqual(process.returncode, 0)
        self.assertFalse(os.path.exists(storage))


class RestartTest(unittest.TestCase):
    def test_levels_and_accounts_survive_a_restart(self):
        storage = tempfile.mkdtemp(prefix="level_server_keep_")
        try:
            for round_number in range(2):
                process = subprocess.Popen(
                    [sys.executable, SERVER, "--port", "0", "--storage", storage],
                    stdout=subprocess.PIPE, text=True)
                port = int(process.stdout.readline().split("127.0.0.1:")[1].split("/")[0])
                auth = basic("ann", "pw")
                if round_number == 0:
                    urllib.request.urlopen("http://127.0.0.1:%d/create_user.php?user=ann&pass=%s" % (port, escape("pw")), timeout=STEP).read()
                    request = urllib.request.Request(
                        "http://127.0.0.1:%d/upload_map.php" % port, data=multipart([("data", b"kept")]),
                        headers={"Authorization": auth, "Content-Type": "multipart/form-data; boundary=" + BOUNDARY})
                    self.assertEqual(urllib.request.urlopen(request, timeout=STEP).read(), b"OK 1\r\n")
                else:
                    login = urllib.request.Request("http://127.0.0.1:%d/login.php?ver=1" % port, headers={"Authorization": auth})
                    self.assertEqual(urllib.request.urlopen(login, timeout=STEP).read(), b"OK")
                    self.assertEqual(urllib.request.urlopen("http://127.0.0.1:%d/get_map.php?mid=1" % port, timeout=STEP).read(), b"kept")
                process.send_signal(signal.SIGINT)
                process.wait(timeout=STEP)
                process.stdout.close()
                self.assertEqual(process.returncode, 0)
        finally:
            shutil.rmtree(storage, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
