#!/usr/bin/env python3
"""A stand-in level server for the level-server client's tests.

Listens on 127.0.0.1 with an ephemeral port, prints the port on its first
line of output, and serves until its standard input closes. Every raw
request is written to <log dir>/req_<n> (n counts from 1). Paths live under
/srv:

  /srv/get_map_listing.php, /srv/login.php  -> the query text back
  /srv/upload_map.php (multipart POST)      -> "OK <id>\\r\\n"; the "data" part kept
  /srv/get_map.php?mid=<id>                 -> the kept bytes, 404 when unknown;
                                               mid 7777: 2 MiB of bytes
  /srv/create_user.php                      -> "CREATED " + the query text
  /srv/private                              -> 401 unless Basic user:secret
  /srv/reply?text=<percent-encoded>         -> that text
  /srv/status401, /srv/status404, /srv/empty, /srv/slow, /srv/short,
  /srv/oversized, /srv/negative, /srv/nolength, /srv/chunked,
  /srv/badheader, /srv/nothttp, /srv/silent, /srv/big?n=<bytes>,
  /srv/bignolength?n=<bytes>[&stall=1] (no length: the bytes, then the
  close; with stall the connection then stays open until the client closes
  it or the server stops)

Byte i of a large body (i from 0) is (7 i + 13 r + 29 (r >> 8) + 41 (r >> 16))
& 0xFF with r = i >> 8: a block of it out of place shows.
"""

import base64
import email.parser
import email.policy
import os
import socket
import sys
import threading
import time
import urllib.parse

LOG_DIR = sys.argv[1]
stored = {}
big_bodies = {}
lock = threading.Lock()
counter = {"req": 0, "map": 41}
stop = threading.Event()
# The 256 bytes from i = 256 r on, by the sum of r's terms.
ROWS = [bytes(((7 * j + s) & 0xFF) for j in range(256)) for s in range(256)]


def pattern_bytes(size):
    rows = (size + 255) // 256
    return b"".join(ROWS[(13 * r + 29 * (r >> 8) + 41 * (r >> 16)) & 0xFF] for r in range(rows))[:size]


def large_body(size):
    with lock:
        if size not in big_bodies:
            big_bodies[size] = pattern_bytes(size)
        return big_bodies[size]


def reply(conn, code, body, reason="OK", extra=""):
    head = "HTTP/1.1 %d %s\r\nContent-Length: %d\r\nConnection: close\r\n%s\r\n" % (code, reason, len(body), extra)
    conn.sendall(head.encode() + body)


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head, body


def handle(conn):
    got = read_request(conn)
    if got is None:
        return
    head, body = got
    with lock:
        counter["req"] += 1
        n = counter["req"]
    with open(os.path.join(LOG_DIR, "req_%d" % n), "wb") as f:
        f.write(head + b"\r\n\r\n" + body)
    line = head.split(b"\r\n")[0].decode("latin-1")
    target = line.split(" ")[1]
    url = urllib.parse.urlsplit(target)
    path, query = url.path, url.query
    headers = {}
    for h in head.split(b"\r\n")[1:]:
        k, _, v = h.partition(b":")
        headers[k.strip().lower().decode()] = v.strip().decode("latin-1")
    if not path.startswith("/srv/"):
        reply(conn, 404, b"", "Not Found")
        return
    name = path[5:]
    if name in ("get_map_listing.php", "login.php"):
        reply(conn, 200, query.encode("latin-1"))
    elif name == "create_user.php":
        reply(conn, 200, b"CREATED " + query.encode("latin-1"))
    elif name == "upload_map.php":
        msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + headers.get("content-type", "").encode() + b"\r\n\r\n" + body)
        data = None
        for part in msg.iter_parts():
            if part.get_param("name", header="content-disposition") == "data":
                data = part.get_payload(decode=True)
        if data is None:
            reply(conn, 200, b"ERROR")
            return
        with lock:
            counter["map"] += 1
            mid = counter["map"]
            stored[mid] = data
        reply(conn, 200, b"OK %d\r\n" % mid)
    elif name == "get_map.php":
        mid = int(urllib.parse.parse_qs(query).get("mid", ["-1"])[0])
        if mid == 7777:
            reply(conn, 200, large_body(2 * 1024 * 1024))
        elif mid in stored:
            reply(conn, 200, stored[mid])
        else:
            reply(conn, 404, b"", "Not Found")
    elif name == "private":
        expected = "Basic " + base64.b64encode(b"user:secret").decode()
        if headers.get("authorization") == expected:
            reply(conn, 200, b"welcome")
        else:
            reply(conn, 401, b"", "Unauthorized")
    elif name == "reply":
        reply(conn, 200, urllib.parse.unquote(urllib.parse.parse_qs(query, keep_blank_values=True).get("text", [""])[0]).encode("latin-1"))
    elif name == "status401":
        reply(conn, 401, b"", "Unauthorized")
    elif name == "status404":
        reply(conn, 404, b"", "Not Found")
    elif name == "empty":
        reply(conn, 200, b"")
    elif name == "big":
        size = int(urllib.parse.parse_qs(query).get("n", ["0"])[0])
        reply(conn, 200, large_body(size))
    elif name == "bignolength":
        params = urllib.parse.parse_qs(query)
        size = int(params.get("n", ["0"])[0])
        body = memoryview(large_body(size))
        conn.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
        for at in range(0, size, 65536):
            conn.sendall(body[at:at + 65536])
        if params.get("stall") == ["1"]:
            # However long a loaded machine lets the client take, the
            # connection is not ended under it.
            conn.settimeout(0.05)
            while not stop.is_set():
                try:
                    if not conn.recv(65536):
                        break
                except socket.timeout:
                    continue
                except OSError:
                    break
    elif name == "slow":
        body = b"0123456789" * 10
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body))
        for i in range(0, len(body), 25):
            time.sleep(0.1)
            conn.sendall(body[i:i + 25])
    elif name == "short":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
    elif name == "oversized":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n0123456789")
    elif name == "negative":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n0123456789")
    elif name == "nolength":
        conn.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nread to the close")
    elif name == "chunked":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
    elif name == "badheader":
        conn.sendall(b"HTTP/1.1 200 OK\r\nno colon here\r\nContent-Length: 2\r\n\r\nhi")
    elif name == "nothttp":
        conn.sendall(b"HELLO THERE\r\n\r\n")
    elif name == "silent":
        stop.wait(30)
    else:
        reply(conn, 404, b"", "Not Found")


def serve(sock):
    while not stop.is_set():
        try:
            conn, _ = sock.accept()
        except OSError:
            return

        def run(c=conn):
            try:
                handle(c)
            except OSError:
                pass
            finally:
                c.close()
        threading.Thread(target=run, daemon=True).start()


def main():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(64)
    print(sock.getsockname()[1], flush=True)
    threading.Thread(target=serve, args=(sock,), daemon=True).start()
    sys.stdin.read()
    stop.set()
    sock.close()


if __name__ == "__main__":
    main()
