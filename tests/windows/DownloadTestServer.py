#!/usr/bin/env python3
"""A loopback HTTP server for the download tests: python3 DownloadTestServer.py PORTFILE STOPFILE [SERVED].

Binds 127.0.0.1 on a free port and writes it to PORTFILE, followed by the port of a second
listener that never accepts (its queue is kept full, so a connection to it is never made); ends
when STOPFILE appears or after LIFETIME seconds (a cap for a test that died). Paths: /file.txt (a
body with its length), /nolength.txt (no Content-Length, closed at the end), /over.txt (announces
3 bytes, sends 10), /missing.txt (404), /pieces.txt (its length, then the body in three pieces a
moment apart), /archive.zip (a zip of "a.txt" and "sub/b.txt", made by Python's zipfile; also at
"/", which is what Wine's WinINet asks for when given "/x/..\\..\\..\\..\\sentinel"), /empty.zip (a zip
of no entry: only its end record), /names.zip (a zip of entries named as real patches name them:
"100%.png", "Thanks...txt", "v1..2/a.txt"), /long-comment.zip (a zip of "a.txt" with the longest comment,
65,535 bytes, which puts its end record more than 65,535 bytes from its end), /post (answers the request body it received),
/served/NAME (the file NAME of the folder SERVED, which a test writes: a zip it made at test time).

Servers that never complete, each holding the connection open for HOLD seconds afterwards (or
closing it where the name says so): /garbage.txt (a garbage status line), /garbage-closed.txt,
/http09.txt (an HTTP/0.9 reply: the body alone), /http09-closed.txt, /close.txt (closes at once,
answering nothing), /no-headers.txt (answers nothing), /headers-stall.txt (the headers of a
100-byte body, then nothing), /body-stall.txt (the headers and 10 of 100 bytes, then nothing);
/trickle.txt sends a body of 12 bytes one byte every 0.25 seconds.

Redirects: /loop.txt answers every request with a redirect to itself; /to-file.txt redirects to
/file.txt by an absolute path, /to-to-file.txt to /to-file.txt by a full URL, /to-archive.zip to
archive.zip by a relative one. /held.txt sends the headers of a 100-byte body and 10 bytes of it,
then holds the connection until it is released (or for HOLD seconds).

Control, for the tests: /control/count?PATH answers how many requests PATH has had,
/control/holding how many connections /held.txt holds now, /control/release lets them go.
"""
import http.server
import io
import os
import socket
import socketserver
import sys
import threading
import time
import zipfile

BODY = b"downloaded text\r\n"
HOLD = 100
LIFETIME = 900

# The bytes each server that never completes sends, and whether it then closes the connection.
STALLS = {
    "/garbage.txt": (b"GARBAGE STATUS LINE\r\n\r\n", False),
    "/garbage-closed.txt": (b"GARBAGE STATUS LINE\r\n\r\n", True),
    "/http09.txt": (b"a body without a status line\n", False),
    "/http09-closed.txt": (b"a body without a status line\n", True),
    "/close.txt": (b"", True),
    "/no-headers.txt": (b"", False),
    "/headers-stall.txt": (b"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n", False),
    "/body-stall.txt": (b"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", False),
}
TRICKLE = b"trickle body"

# Redirects: the path, the status and the Location sent ("{port}" the server's own port).
REDIRECTS = {
    "/loop.txt": (302, "/loop.txt"),
    "/to-file.txt": (302, "/file.txt"),
    "/to-to-file.txt": (301, "http://127.0.0.1:{port}/to-file.txt"),
    "/to-archive.zip": (303, "archive.zip"),
}

# The requests each path has had, the connections /held.txt holds, and the event that lets the
# connections held now go (a new one for those after).
counts = {}
holding = [0]
# The folder of the files /served/ answers with (the third argument), or None.
served = [None]
release = [threading.Event()]
lock = threading.Lock()


def make_zip(entries, comment=b""):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        z.comment = comment
        for name, body in entries:
            z.writestr(name, body)
    return data.getvalue()


ARCHIVE = make_zip([("a.txt", b"first entry\r\n" * 100), ("sub/b.txt", b"second entry")])
ZIPS = {
    "/archive.zip": ARCHIVE,
    "/": ARCHIVE,
    "/empty.zip": make_zip([]),
    "/names.zip": make_zip([("100%.png", b"percent"), ("Thanks...txt", b"dots"), ("v1..2/a.txt", b"dots in a folder")]),
    "/long-comment.zip": make_zip([("a.txt", b"behind a long comment")], (b"comment " * 8192)[:65535]),
}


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
        with lock:
            counts[self.path] = counts.get(self.path, 0) + 1
        if self.path.startswith("/control/"):
            self.control(self.path[len("/control/"):])
        elif self.path in REDIRECTS:
            status, location = REDIRECTS[self.path]
            self.send_response(status)
            self.send_header("Location", location.format(port=self.server.server_address[1]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/held.txt":
            self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
            self.wfile.flush()
            with lock:
                holding[0] += 1
                event = release[0]
            event.wait(HOLD)
            with lock:
                holding[0] -= 1
            self.close_connection = True
        elif self.path in STALLS:
            data, close = STALLS[self.path]
            self.wfile.write(data)
            self.wfile.flush()
            if not close:
                time.sleep(HOLD)
            self.close_connection = True
        elif self.path == "/trickle.txt":
            self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(TRICKLE))
            for i in range(len(TRICKLE)):
                self.wfile.flush()
                time.sleep(0.25)
                self.wfile.write(TRICKLE[i:i + 1])
        elif self.path == "/file.txt":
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
        elif self.path in ZIPS:
            self.answer(200, ZIPS[self.path], len(ZIPS[self.path]))
        elif self.path.startswith("/served/"):
            data = self.served_file(self.path[len("/served/"):])
            if data is None:
                self.answer(404, b"not here", 8)
            else:
                self.answer(200, data, len(data))
        else:
            self.answer(404, b"not here", 8)

    def served_file(self, name):
        """The bytes of the file `name` of the folder SERVED; None when there is none."""
        if not served[0] or not name or "/" in name or name.startswith("."):
            return None
        try:
            with open(os.path.join(served[0], name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def control(self, what):
        if what.startswith("count?"):
            with lock:
                answer = counts.get(what[len("count?"):], 0)
        elif what == "holding":
            with lock:
                answer = holding[0]
        elif what == "release":
            with lock:
                release[0].set()
                release[0] = threading.Event()
            answer = 0
        else:
            self.answer(404, b"", 0)
            return
        body = str(answer).encode()
        self.answer(200, body, len(body))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.answer(200, self.headers.get("Content-Type", "").encode() + b"|" + body, None)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def never_accepting_listener():
    """A listener whose queue is full: a further connection is never made (its SYN goes unanswered)."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    fillers = []
    for _ in range(4):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.setblocking(False)
        try:
            filler.connect(listener.getsockname())
        except BlockingIOError:
            pass
        fillers.append(filler)
    return listener, fillers


def main():
    port_file, stop_file = sys.argv[1], sys.argv[2]
    served[0] = sys.argv[3] if len(sys.argv) > 3 else None
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    listener, fillers = never_accepting_listener()
    with open(port_file + ".part", "w") as f:
        f.write("%d %d" % (server.server_address[1], listener.getsockname()[1]))
    os.replace(port_file + ".part", port_file)
    end = time.time() + LIFETIME
    while time.time() < end and not os.path.exists(stop_file):
        time.sleep(0.05)
    server.shutdown()


if __name__ == "__main__":
    main()
