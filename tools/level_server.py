#!/usr/bin/env python3
"""A small level server for the sample game: accounts, uploads, downloads
and listings over HTTP/1.1, on 127.0.0.1 only.

    python3 tools/level_server.py [--port N] [--storage DIR] [--base PATH]

Port 0 picks a free port; the first output line names the address. Without
--storage the levels live in a fresh temporary directory removed at exit.
Every request line is logged on standard output. SIGINT or SIGTERM stops it.
"""

import argparse
import base64
import http.server
import json
import os
import shutil
import signal
import socket
import sys
import tempfile
import threading
import time

# Largest upload body accepted; a level of the sample game is a few kB.
MAX_BODY = 8 * 1024 * 1024
# Longest a client may keep a connection waiting between bytes, its first
# byte included: as long as the game's client gives a request until its
# answer, so a client still making a large request (a busy machine, a
# checking build) within its own bound is not cut off before it sends.
IO_TIMEOUT = 30.0
# How long an upload waits for the two bytes its Content-Length leaves out.
DRAIN_TIMEOUT = 0.2
# How long a refused request's unread body is read and dropped after the
# answer: closing with bytes unread resets the connection, and a reset can
# cost the client the answer it has not read yet. The wait is between bytes,
# so a client that a busy machine lets send slowly is read to its end; the
# whole drop is bounded too, so a client that trickles cannot hold a thread.
LINGER_TIMEOUT = 5.0
LINGER_MAX = 2 * IO_TIMEOUT


class BadRequest(Exception):
    pass


def decode_escaped(text):
    """Reverses the game client's escaping: every character is "%" and its
    code in lower-case hexadecimal without leading zeros, a backslash is
    preceded by a literal backslash, and the code 0 is a bare "%"."""
    if text == "":
        return ""
    if not text.startswith("%"):
        raise BadRequest("escaped text must start with %")
    out = []
    for token in text.split("%")[1:]:
        if token.endswith("\\"):
            token = token[:-1]
        if token == "":
            out.append("\0")
            continue
        try:
            code = int(token, 16)
        except ValueError:
            raise BadRequest("bad escape")
        if code > 255:
            raise BadRequest("bad escape")
        out.append(chr(code))
    return "".join(out)


def parse_query(query):
    """Splits a query on "&" and "=" without unescaping: the game writes
    some values raw and escapes others its own way."""
    fields = {}
    if query:
        for pair in query.split("&"):
            key, _, value = pair.partition("=")
            fields[key] = value
    return fields


def parse_multipart(body, content_type):
    """Returns {name: bytes} of a multipart/form-data body. The closing
    delimiter may lack its final CR LF (the game's Content-Length leaves it
    out)."""
    boundary = None
    for param in content_type.split(";")[1:]:
        key, _, value = param.strip().partition("=")
        if key.lower() == "boundary":
            boundary = value.strip('"')
    if not content_type.lower().startswith("multipart/form-data") or not boundary:
        raise BadRequest("not a multipart body")
    delimiter = b"--" + boundary.encode("latin-1")
    if not body.startswith(delimiter):
        raise BadRequest("body does not start with the boundary")
    parts = {}
    position = 0
    while True:
        position += len(delimiter)
        if body[position:position + 2] == b"--":
            return parts
        if body[position:position + 2] != b"\r\n":
            raise BadRequest("broken delimiter")
        position += 2
        header_end = body.find(b"\r\n\r\n", position)
        if header_end < 0:
            raise BadRequest("part without header end")
        name = None
        for line in body[position:header_end].split(b"\r\n"):
            key, _, value = line.decode("latin-1").partition(":")
            if key.strip().lower() != "content-disposition":
                continue
            for item in value.split(";"):
                item_key, _, item_value = item.strip().partition("=")
                if item_key == "name":
                    name = item_value.strip('"')
        if name is None:
            raise BadRequest("part without a name")
        data_start = header_end + 4
        next_delimiter = body.find(b"\r\n" + delimiter, data_start)
        if next_delimiter < 0:
            raise BadRequest("part without an end")
        parts[name] = body[data_start:next_delimiter]
        position = next_delimiter + 2


class Store:
    """Accounts and levels, kept as files under one directory."""

    def __init__(self, directory):
        self.directory = directory
        self.lock = threading.Lock()
        os.makedirs(os.path.join(directory, "levels"), exist_ok=True)
        self.index_path = os.path.join(directory, "index.json")
        if os.path.exists(self.index_path):
            with open(self.index_path, "r", encoding="utf-8") as f:
                self.index = json.load(f)
        else:
            self.index = {"users": {}, "levels": [], "next_id": 1}

    def _save(self):
        temporary = self.index_path + ".tmp"
        with open(temporary, "w", encoding="utf-8") as f:
            json.dump(self.index, f)
        os.replace(temporary, self.index_path)

    def create_user(self, user, password, email):
        with self.lock:
            known = self.index["users"].get(user)
            if known is not None:
                return known["password"] == password
            self.index["users"][user] = {"password": password, "email": email}
            self._save()
            return True

    def check(self, user, password):
        with self.lock:
            known = self.index["users"].get(user)
            return known is not None and known["password"] == password

    def add_level(self, data, name, description, designer):
        with self.lock:
            level_id = self.index["next_id"]
            self.index["next_id"] = level_id + 1
            with open(os.path.join(self.directory, "levels", "%d.bin" % level_id), "wb") as f:
                f.write(data)
            self.index["levels"].append(
                {"id": level_id, "name": name, "description": description, "designer": designer})
            self._save()
            return level_id

    def level_data(self, level_id):
        with self.lock:
            if not any(level["id"] == level_id for level in self.index["levels"]):
                return None
            with open(os.path.join(self.directory, "levels", "%d.bin" % level_id), "rb") as f:
                return f.read()

    def listing(self, page_size, page):
        with self.lock:
            newest_first = list(reversed(self.index["levels"]))
        start = page * page_size
        return newest_first[start:start + page_size]


def one_line(text):
    return text.replace("\t", " ").replace("\r", " ").replace("\n", " ")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = IO_TIMEOUT
    server_version = "LevelServer/1"
    # Bytes of the request's body not read yet: its Content-Length until the
    # body is read, None when it states none that can be read.
    unread = 0
    # The request's header fields; None until they are read (a request
    # refused for its request line has none).
    headers = None

    def log_message(self, fmt, *args):
        sys.stdout.write("%s\n" % (fmt % args))
        sys.stdout.flush()

    def log_request(self, code="-", size="-"):
        user = self._basic_credentials()
        who = (" user=%s" % user[0]) if user else ""
        self.log_message('"%s" %s%s', self.requestline, str(code), who)

    def _basic_credentials(self):
        header = self.headers.get("Authorization", "") if self.headers else ""
        if not header.startswith("Basic "):
            return None
        try:
            decoded = base64.b64decode(header[6:].strip(), validate=True).decode("latin-1")
        except (ValueError, UnicodeDecodeError):
            return None
        user, sep, password = decoded.partition(":")
        return (user, password) if sep else None

    def send_error(self, code, message=None, explain=None):
        """The refusals of the HTTP layer (a request line or header line too
        long, a version it does not speak) come before the request is read
        whole: the rest is read and dropped after the answer, as for a
        refused upload, so that the close does not reset the connection
        before the client has read why."""
        super().send_error(code, message, explain)
        self.unread = None
        self._linger()

    def _authorized(self):
        credentials = self._basic_credentials()
        return credentials is not None and self.server.store.check(*credentials)

    def _answer(self, code, body, content_type="text/plain"):
        if isinstance(body, str):
            body = body.encode("latin-1", "replace")
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.close_connection = True
        try:
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            return
        if self.unread != 0:
            self._linger()

    def _linger(self):
        """The answer is out and the client may still be sending the body:
        stops writing, then reads and drops what comes until the client
        closes, the body and what follows at once (the CR LF the game's
        client leaves out of its length) have come, no byte has come for
        LINGER_TIMEOUT or LINGER_MAX has passed, so that the close does not
        reset the connection."""
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_WR)
        except OSError:
            return
        end = time.monotonic() + LINGER_MAX
        left = self.unread
        while True:
            wait = min(LINGER_TIMEOUT, end - time.monotonic())
            if wait <= 0:
                return
            if left is not None and left <= 0:
                wait = min(wait, DRAIN_TIMEOUT)
            try:
                self.connection.settimeout(wait)
                chunk = self.rfile.read1(65536)
            except OSError:
                return
            if not chunk:
                return
            if left is not None:
                left -= len(chunk)

    def _route(self):
        base = self.server.base
        path, _, query = self.path.partition("?")
        if not path.startswith(base):
            return None, query
        return path[len(base):], query

    def do_GET(self):
        path, query = self._route()
        fields = parse_query(query)
        try:
            if path == "/create_user.php":
                self._create_user(fields)
            elif path == "/login.php":
                if self._authorized():
                    self._answer(200, "OK")
                else:
                    self._answer(401, "Unauthorized")
            elif path == "/get_map.php":
                self._get_map(fields)
            elif path == "/get_map_listing.php":
                self._listing(fields)
            else:
                self._answer(404, "Not Found")
        except BadRequest as error:
            self._answer(400, "Bad Request: %s" % error)

    def do_POST(self):
        try:
            self.unread = int(self.headers.get("Content-Length", ""))
        except ValueError:
            self.unread = None
        if self.unread is not None and self.unread < 0:
            self.unread = None
        path, _ = self._route()
        if path != "/upload_map.php":
            self._answer(404, "Not Found")
            return
        try:
            self._upload()
        except BadRequest as error:
            self._answer(400, "Bad Request: %s" % error)
        except OSError:
            # The client stopped sending or went away; drop the connection.
            self.close_connection = True

    def _create_user(self, fields):
        user = fields.get("user", "")
        if user == "" or "pass" not in fields:
            raise BadRequest("user and pass required")
        password = decode_escaped(fields["pass"])
        email = decode_escaped(fields.get("email", ""))
        self._answer(200, "OK" if self.server.store.create_user(user, password, email) else "ERROR")

    def _get_map(self, fields):
        try:
            level_id = int(fields.get("mid", ""))
        except ValueError:
            raise BadRequest("mid must be a number")
        data = self.server.store.level_data(level_id)
        if data is None:
            self._answer(404, "Not Found")
        else:
            self._answer(200, data, "application/octet-stream")

    def _listing(self, fields):
        try:
            page_size = int(fields.get("page_size", "20"))
            page = int(fields.get("page", "0"))
        except ValueError:
            raise BadRequest("page_size and page must be numbers")
        if page_size < 0 or page < 0:
            raise BadRequest("page_size and page must not be negative")
        lines = ["%d\t%s\t%s\n" % (level["id"], one_line(level["name"]), one_line(level["designer"]))
                 for level in self.server.store.listing(page_size, page)]
        self._answer(200, "".join(lines))

    def _upload(self):
        credentials = self._basic_credentials()
        if credentials is None or not self.server.store.check(*credentials):
            self._answer(401, "Unauthorized")
            return
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            raise BadRequest("Content-Length required")
        if length < 0 or length > MAX_BODY:
            raise BadRequest("Content-Length out of range")
        body = self.rfile.read(length)
        self.unread = length - len(body)
        if len(body) != length:
            raise BadRequest("body shorter than its Content-Length")
        # The game's client counts its body two bytes short (the closing
        # CR LF); take them if they come, without waiting long.
        self.connection.settimeout(DRAIN_TIMEOUT)
        try:
            self.rfile.read(2)
        except (socket.timeout, OSError):
            pass
        parts = parse_multipart(body, self.headers.get("Content-Type", ""))
        if "data" not in parts:
            raise BadRequest("no data part")
        name = parts.get("name", b"").decode("latin-1")
        description = parts.get("description", b"").decode("latin-1")
        level_id = self.server.store.add_level(parts["data"], name, description, credentials[0])
        self._answer(200, "OK %d\r\n" % level_id)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description="Level server for the sample game.")
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--storage")
    parser.add_argument("--base", default="")
    args = parser.parse_args()

    temporary = None
    storage = args.storage
    if storage is None:
        temporary = tempfile.mkdtemp(prefix="level_server_")
        storage = temporary
    server = Server(("127.0.0.1", args.port), Handler)
    server.store = Store(storage)
    server.base = args.base.rstrip("/")

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    sys.stdout.write("listening on http://127.0.0.1:%d%s/ storage %s\n"
                     % (server.server_address[1], server.base, storage))
    sys.stdout.flush()
    try:
        server.serve_forever()
    finally:
        server.server_close()
        if temporary:
            shutil.rmtree(temporary, ignore_errors=True)


if __name__ == "__main__":
    main()
