#!/usr/bin/env python3
"""Peer of the sample-server round-trip benchmark: Python's urllib makes the
same POST (a level with its name and description, Basic authorization) and
the same listing GET as the game's client, COUNT times, and prints the mean
seconds of one round trip.

Usage: urllib_upload_list.py PORT USER PASSWORD LEVEL_ID COUNT
(LEVEL_ID: a level already on the server, whose bytes are uploaded again)
"""
import base64
import sys
import time
import urllib.request

port, user, password, level, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
base = "http://127.0.0.1:%s" % port
auth = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
data = urllib.request.urlopen("%s/get_map.php?mid=%d" % (base, level), timeout=30).read()
boundary = "----quillmere-bench"


def part(name, value, filename=None):
    head = '--%s\r\nContent-Disposition: form-data; name="%s"' % (boundary, name)
    if filename:
        head += '; filename="%s"\r\nContent-Type: application/octet-stream' % filename
    return head.encode() + b"\r\n\r\n" + value + b"\r\n"


body = part("name", b"Bench level") + part("description", b"round trip") + part("data", data, "map") + \
    ("--%s--\r\n" % boundary).encode()
listing = "%s/get_map_listing.php?sort=0&filter_col=0&filter=&desc=1&page_size=20&page=0&playlist=6" % base
start = time.perf_counter()
for _ in range(count):
    req = urllib.request.Request(base + "/upload_map.php", data=body, method="POST", headers={
        "Authorization": auth, "Content-Type": "multipart/form-data; boundary=" + boundary})
    reply = urllib.request.urlopen(req, timeout=30).read()
    assert reply.startswith(b"OK"), reply
    req = urllib.request.Request(listing, headers={"Authorization": auth})
    urllib.request.urlopen(req, timeout=30).read()
print("%.9f" % ((time.perf_counter() - start) / count))
