#!/usr/bin/env python3
"""HTTP server for the HTTP client tests, on 127.0.0.1 only.

Prints its port on the first line of standard output, serves the given
number of requests (default 1) and exits; it also exits when no request
comes within the timeout.

GET /bytes/<n>  answers <n> bytes of a fixed pattern (byte i is i*7 % 251).
POST <any>      parses the multipart/form-data body with the email package
                and answers one line per part:
                  <name>|<filename or ->|<content type>|<payload as hex>
                after a first line "path=<path> host=<Host header> length=<Content-Length>
                received=<bytes read>".
"""
import email.parser
import email.policy
import http.server
import sys


def pattern(n):
    return bytes((i * 7) % 251 for i in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, body, code=200):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_GET(self):
        parts = self.path.split("/")
        if len(parts) == 3 and parts[1] == "bytes" and parts[2].isdigit():
            self.reply(pattern(int(parts[2])))
        else:
            self.reply(b"not found", 404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        # Anything sent beyond Content-Length would be seen here.
        self.connection.settimeout(0.2)
        try:
            extra = self.connection.recv(65536)
        except OSError:
            extra = b""
        raw = b"Content-Type: " + self.headers["Content-Type"].encode() + b"\r\n\r\n" + body
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(raw)
        lines = ["path=%s host=%s length=%d received=%d extra=%d defects=%d" % (
            self.path, self.headers.get("Host"), length, len(body), len(extra), len(message.defects))]
        if message.is_multipart():
            for part in message.iter_parts():
                name = part.get_param("name", header="content-disposition")
                filename = part.get_param("filename", header="content-disposition") or "-"
                payload = part.get_payload(decode=True) or b""
                lines.append("%s|%s|%s|%s" % (name, filename, part.get_content_type(), payload.hex()))
        self.reply(("\n".join(lines) + "\n").encode())


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    # Each request has its own bound, the C++ tests' step bound
    # (tests/support/step_bound.h).
    server.timeout = 30
    print(server.server_address[1], flush=True)
    for _ in range(count):
        server.handle_request()
    server.server_close()


if __name__ == "__main__":
    main()
