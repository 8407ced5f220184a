#!/usr/bin/env python3
"""A throwaway HTTPS web service on 127.0.0.1 for the update tests.

Usage: service_server.py CERT KEY LOG VERSION
Prints "<https port> <silent port> <plain port>" on one line once all are listening. The https port
answers POSTs with a canned reply chosen by the first path segment (/good/v1/latest,
/same/v1/latest, ...; "same" reports VERSION, the plug-in's own). The silent port accepts
connections and never says anything. The plain port is the same service over plain http, the
target of the redirect that must not be followed. LOG receives one JSON line for each thing the
server did: each request as it arrives ({"path": ...}), each connection as the client closes it
({"closed": true}: the client has read its answer and let go) and each connection the silent port
holds ({"silent": true}). The tests judge the client by these, not by how long anything took,
except for the replies that never end, which the client must give up within a generous deadline.
Runs until killed.
"""
import http.server
import json
import socket
import ssl
import sys
import threading
import time

CERT, KEY, LOG, VERSION = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]

GOOD = {"ok": True, "version": "1.2.0", "important": True, "notes": "  Folds faster.  ",
        "url": "https://kelvane.audio/tornelix"}

REPLIES = {
    "good": (200, "application/json", json.dumps(GOOD)),
    "same": (200, "application/json", json.dumps(dict(GOOD, version=VERSION))),
    "older": (200, "application/json", json.dumps(dict(GOOD, version="1.0.9"))),
    "badurl": (200, "application/json", json.dumps(dict(GOOD, url="http://kelvane.audio/x"))),
    "shellurl": (200, "application/json", json.dumps(dict(GOOD, url="https://kelvane.audio/$(touch injected)"))),
    "html500": (500, "text/html", "<html><body>Internal Server Error</body></html>"),
    "json500": (500, "application/json", json.dumps({"ok": False, "error": "busy"})),
    "garbage": (200, "application/json", "{\"ok\": true, \"version\": "),
    "empty": (200, "application/json", ""),
    "array": (200, "application/json", "[true]"),
    "huge": (200, "application/json", json.dumps(dict(GOOD, pad="x" * 200000))),
    "deep": (200, "application/json", '{"ok": true, "x": ' + "[" * 20000 + "]" * 20000 + "}"),
}

# Replies that do not end as they announce (see Handler.stream): "cutoff" closes after half its
# Content-Length, "endless" never stops sending and "trickle" sends 500 bytes a second for ever, too
# slowly to reach the size limit for minutes and too fast for the client's low-speed check. The two
# announce more than any client could read in a test's time.
FOREVER = 10 ** 12
STREAMS = {
    "cutoff": (2, 0, 0, 0),
    "endless": (FOREVER, 16384, 0, None),
    "trickle": (FOREVER, 50, 0.1, None),
}

log_lock = threading.Lock()


def log(entry):
    with log_lock, open(LOG, "a") as out:
        out.write(json.dumps(entry) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def finish(self):
        super().finish()
        log({"closed": True})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        log({"path": self.path, "body": body, "tls": self.server is server,
             "contentType": self.headers.get("Content-Type", ""), "userAgent": self.headers.get("User-Agent", "")})
        key = self.path.strip("/").split("/")[0]
        if key in REDIRECTS:
            self.send_response(307)
            self.send_header("Location", REDIRECTS[key])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if key == "slow":
            time.sleep(2)
            key = "good"
        if key in STREAMS:
            self.stream(*STREAMS[key])
            return
        status, kind, text = REPLIES.get(key, (404, "text/plain", "not here"))
        data = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def stream(self, declared, chunk, pause, repeat):
        """A good answer under a Content-Length of `declared` times its size, then, `repeat` times
        or for ever (None), `chunk` spaces every `pause` seconds; then the connection is closed."""
        data = json.dumps(GOOD).encode("utf-8")
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(declared * len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
            sent = 0
            while repeat is None or sent < repeat:
                self.wfile.write(b" " * chunk)
                self.wfile.flush()
                sent += 1
                time.sleep(pause)
        except OSError:
            pass  # the client hung up


def hold_silently(listener):
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)
        log({"silent": True})


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)

plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=plain.serve_forever, daemon=True).start()

REDIRECTS = {
    "tohttp": "http://127.0.0.1:%d/good/v1/latest" % plain.server_address[1],
    "tohttps": "https://127.0.0.1:%d/good/v1/latest" % server.server_address[1],
}

silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(8)
threading.Thread(target=hold_silently, args=(silent,), daemon=True).start()

print(server.server_address[1], silent.getsockname()[1], plain.server_address[1], flush=True)
server.serve_forever()
