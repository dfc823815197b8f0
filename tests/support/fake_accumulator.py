#!/usr/bin/env python3
"""A fake accumulator service for tests, standard library only.

Binds 127.0.0.1 on a free port and prints the port on its own line. Speaks
HTTP/1.1 with keep-alive, optionally over TLS with client certificates
required. Answers are scripted per path; every request is logged as one JSON
line. The process ends by itself after --lifetime seconds.

Script (JSON): {"<path>": [answer, ...]}; each call to a path takes the next
answer, and the default answer once the list is used up. An answer holds
"status" (200), "body" (text) or "body_hex" (bytes), "content_type"
("application/json"), "delay" (seconds before answering) and "action":
"hang" (never answer), "close" (close without answering) or "truncate" (send
the head and part of the body, then close).
"""

import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_PERMIT = "6f1c8a52-3d4e-4b7a-9c10-2e5f6a7b8c9d"


class State:
    def __init__(self, script, log_path):
        self.script = {k: list(v) for k, v in script.items()}
        self.lock = threading.Lock()
        self.log = open(log_path, "a", encoding="utf-8")
        self.connections = 0

    def next_answer(self, path):
        with self.lock:
            queue = self.script.get(path)
            if queue:
                return queue.pop(0)
        if path == "/v1/register_new_scan":
            return {"status": 200, "body": json.dumps({"scan_permit": DEFAULT_PERMIT})}
        if path in ("/v1/accumulate_metadata", "/v1/report_scan_completed"):
            return {"status": 200, "body": "null"}
        return {"status": 404, "body": "no such call", "content_type": "text/plain"}

    def record(self, entry):
        line = json.dumps(entry, ensure_ascii=False)
        with self.lock:
            self.log.write(line + "\n")
            self.log.flush()

    def new_connection(self):
        with self.lock:
            self.connections += 1
            return self.connections


def make_handler(state):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "FakeAccumulator"
        sys_version = ""

        def setup(self):
            self.conn_id = state.new_connection()
            self.failed = False
            if isinstance(self.request, ssl.SSLSocket):
                try:
                    self.request.do_handshake()
                except (ssl.SSLError, OSError) as e:
                    state.record({"conn": self.conn_id, "event": "tls_error", "error": str(e)})
                    self.failed = True
            super().setup()

        def handle(self):
            if not self.failed:
                super().handle()

        def log_message(self, format, *args):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length > 0 else b""
            entry = {
                "conn": self.conn_id,
                "method": self.command,
                "path": self.path,
                "version": self.request_version,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", errors="replace"),
            }
            if isinstance(self.request, ssl.SSLSocket):
                peer = self.request.getpeercert()
                if peer:
                    entry["client_subject"] = [list(x[0]) for x in peer.get("subject", ())]
            state.record(entry)
            self.answer(state.next_answer(self.path))

        do_GET = do_POST

        def answer(self, a):
            if a.get("delay"):
                time.sleep(float(a["delay"]))
            action = a.get("action")
            if action == "hang":
                while True:
                    time.sleep(3600)
            if action == "close":
                self.close_connection = True
                try:
                    self.request.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return
            if "body_hex" in a:
                payload = bytes.fromhex(a["body_hex"])
            else:
                payload = a.get("body", "").encode("utf-8")
            self.send_response(int(a.get("status", 200)))
            self.send_header("Content-Type", a.get("content_type", "application/json"))
            for k, v in a.get("headers", {}).items():
                self.send_header(k, v)
            if action == "truncate":
                self.send_header("Content-Length", str(len(payload) + 100))
                self.end_headers()
                self.wfile.write(payload[: len(payload) // 2])
                self.wfile.flush()
                self.close_connection = True
                try:
                    self.request.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
            self.wfile.flush()

    return Handler


class Server(ThreadingHTTPServer):
    daemon_threads = True
    tls_context = None

    def get_request(self):
        sock, addr = self.socket.accept()
        if self.tls_context is not None:
            # The handshake runs in the connection's thread, so a client that
            # fails it cannot hold up the others.
            sock = self.tls_context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--log", required=True)
    p.add_argument("--script")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--client-ca")
    p.add_argument("--lifetime", type=float, default=60.0)
    args = p.parse_args()

    script = {}
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            script = json.load(f)
    state = State(script, args.log)
    server = Server(("127.0.0.1", 0), make_handler(state))
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        if args.client_ca:
            ctx.verify_mode = ssl.CERT_REQUIRED
            ctx.load_verify_locations(args.client_ca)
        server.tls_context = ctx

    def stop():
        time.sleep(args.lifetime)
        os._exit(0)

    threading.Thread(target=stop, daemon=True).start()
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
