#!/usr/bin/env python3
"""A loopback HTTP server for the download tests: python3 DownloadTestServer.py PORTFILE STOPFILE.

Binds 127.0.0.1 on a free port and writes it to PORTFILE; ends when STOPFILE appears or after
60 seconds. Paths: /file.txt (a body with its length), /nolength.txt (no Content-Length, closed at
the end), /over.txt (announces 3 bytes, sends 10), /missing.txt (404), /slow.txt (announces 1000
bytes, sends 10, then waits), /pieces.txt (its length, then the body in three pieces a moment
apart), /archive.zip (a zip of "a.txt" and "sub/b.txt", made by Python's zipfile), /post (answers
the request body it received).
"""
import http.server
import io
import os
import socketserver
import sys
import threading
import time
import zipfile

BODY = b"downloaded text\r\n"


def make_archive():
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", b"first entry\r\n" * 100)
        z.writestr("sub/b.txt", b"second entry")
    return data.getvalue()


ARCHIVE = make_archive()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, status, body, length=None):
        self.send_response(status)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/file.txt":
            self.answer(200, BODY, len(BODY))
        elif self.path == "/nolength.txt":
            self.answer(200, BODY)
        elif self.path == "/over.txt":
            # Headers and body in one write, so the client's first receive holds the extra bytes
            # (a client that reads the body separately may stop at the announced length).
            self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n0123456789")
        elif self.path == "/pieces.txt":
            self.send_response(200)
            self.send_header("Content-Length", str(len(BODY) * 3))
            self.end_headers()
            for _ in range(3):
                self.wfile.write(BODY)
                self.wfile.flush()
                time.sleep(0.2)
        elif self.path == "/archive.zip":
            self.answer(200, ARCHIVE, len(ARCHIVE))
        elif self.path == "/slow.txt":
            self.answer(200, b"0123456789", 1000)
            self.wfile.flush()
            time.sleep(3)
        else:
            self.answer(404, b"not here", 8)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.answer(200, self.headers.get("Content-Type", "").encode() + b"|" + body, None)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    port_file, stop_file = sys.argv[1], sys.argv[2]
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".part", port_file)
    end = time.time() + 60
    while time.time() < end and not os.path.exists(stop_file):
        time.sleep(0.05)
    server.shutdown()


if __name__ == "__main__":
    main()
