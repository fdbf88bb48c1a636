#!/usr/bin/env python3
"""A loopback HTTP server for the download tests: python3 DownloadTestServer.py PORTFILE STOPFILE.

Binds 127.0.0.1 on a free port and writes it to PORTFILE; ends when STOPFILE appears or after
60 seconds. Paths: /file.txt (a body with its length), /nolength.txt (no Content-Length, closed at
the end), /over.txt (announces 3 bytes, sends 10), /missing.txt (404), /slow.txt (announces 1000
bytes, sends 10, then waits), /post (answers the request body it received).
"""
import http.server
import os
import socketserver
import sys
import threading
import time

BODY = b"downloaded text\r\n"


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
            self.answer(200, b"0123456789", 3)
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
