#!/usr/bin/env python3
"""Alerts on time beside receivers that hang. A `tarv --server` with five
paired agents that have never been heard from fires agent.silent for each at
once; its webhook takes every call and answers none: all five reach the UDP
syslog receiver and the event log while the webhook holds its first call.
Its NinjaOne (HTTPS, a test CA) takes the token request and answers nothing:
while that request hangs, a summary with a card number in a URL, pushed
through /api/ingest as an agent does, still fires the critical
pci.cardNumber and reaches syslog.

usage: alerts_on_time_check.py <tarv>
"""
import http.server
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import (check, finish, localhost_ca, pinned_noon, receive_datagrams, request,  # noqa: E402
                     start_role, waited, write_hour_log)

TARV = sys.argv[1]
SERVER_KEY = "SERVERKEY0123456789AB"
MACHINES = ["web%d" % i for i in range(1, 6)]
KEYS = {m: "AGENTKEY-%s-0123456789" % m for m in MACHINES}
NOW = pinned_noon()
# Released at the end: until then every hanging receiver holds its caller.
RELEASE = threading.Event()


class Hanging(http.server.BaseHTTPRequestHandler):
    """Takes a request and answers nothing until the check ends."""
    lock = threading.Lock()
    calls = []

    def do_POST(self):
        with Hanging.lock:
            Hanging.calls.append(self.path)
        RELEASE.wait(600)
        self.send_response(503)
        self.end_headers()

    do_GET = do_POST

    def log_message(self, *args):
        pass

    @classmethod
    def calls_to(cls, path):
        with cls.lock:
            return [c for c in cls.calls if c.startswith(path)]




def serve(cert=None, key=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hanging)
    server.daemon_threads = True
    if cert is not None:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def summary_of(work, env, machine, card, name):
    """The summary an agent's round makes of an hour of clean lines, with one
    card number in a URL when `card`."""
    logs = os.path.join(work, "logs-" + name)
    store = os.path.join(work, "store-" + name)
    os.makedirs(logs)
    path = os.path.join(logs, "u_ex270101.log")
    write_hour_log(path, NOW, lambda back, i: 200)
    if card:
        with open(path, "a") as f:
            f.write("%s 10.0.0.1 POST /pay card=4111111111111111 443 - 10.1.1.9 Mozilla/5.0 200 0 0 20\n"
                    % NOW.strftime("%Y-%m-%d %H:%M:%S"))
    done = subprocess.run([TARV, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0", "--machine",
                           machine, "--agent-path", "shop=" + logs], env=env, capture_output=True, timeout=300)
    check(done.returncode == 0, "agent round of %s: %r" % (name, done.stderr[-300:]))
    with open(os.path.join(store, "shop", "u_ex270101.log.tarvsum"), "rb") as f:
        return f.read()


def main():
    work = tempfile.mkdtemp(prefix="tarv-on-time-")
    ca, cert, key = localhost_ca(work, "ninja")
    ninja = serve(cert, key)
    hook = serve()
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    datagrams = []
    threading.Thread(target=receive_datagrams, args=(udp, datagrams), daemon=True).start()
    server = None
    try:
        os.makedirs(os.path.join(work, "keys"), mode=0o700)
        keys = os.path.join(work, "keys", "keys.json")
        fd = os.open(keys, os.O_CREAT | os.O_WRONLY | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            json.dump({"agents": [{"address": m + "-paired", "key": k, "thumbprint": "", "machine": m}
                                  for m, k in KEYS.items()],
                       "ninja": {"baseUrl": "https://localhost:%d" % ninja.server_address[1], "clientId": "c",
                                 "clientSecret": "s", "intervalMinutes": 5, "documents": False}}, f)
        root = os.path.join(work, "root")
        env = dict(os.environ, TARV_PLATFORM_ROOT=root, TARV_KEYS=keys, SSL_CERT_FILE=ca,
                   TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"), TARV_TEST_CLOCK=str(int(NOW.timestamp())))
        clean = summary_of(work, env, "web1", False, "clean")
        carded = summary_of(work, env, "web1", True, "card")

        # A minute of the server's rounds lasts 2 s: its NinjaOne pushes ten seconds after its first round.
        port, server = start_role(
            TARV, dict(env, TARV_TEST_MINUTE_SECONDS="2"), "--server", "--no-tls", "--key", SERVER_KEY, "--store",
            os.path.join(work, "cluster"), "--interval", "5", "--webhook",
            "http://127.0.0.1:%d/hook" % hook.server_address[1], "--syslog", "127.0.0.1:%d" % udp.getsockname()[1],
            tls=False)
        base = "http://127.0.0.1:%d" % port

        silent = lambda: [d for d in datagrams if "|agent.silent|" in d]
        waited("five agent.silent datagrams", lambda: len(silent()) == 5)
        check(len(Hanging.calls_to("/hook")) <= 1,
              "syslog waited for the webhook: %d webhook calls" % len(Hanging.calls_to("/hook")))
        events = os.path.join(root, "var", "lib", "tarv", "eventlog", "Application.jsonl")
        logged = lambda: [line for line in open(events)] if os.path.exists(events) else []
        waited("five event-log entries", lambda: len([x for x in logged() if "agent.silent" in x]) == 5)
        check(len(Hanging.calls_to("/hook")) <= 1, "the event log waited for the webhook")

        def ingest(summary):
            status, body, _ = request(base + "/api/ingest?modified=%d" % NOW.timestamp(), "POST", KEYS["web1"],
                                      summary, "application/octet-stream", timeout=120)
            check(status == 200, "ingest: %d %r" % (status, body[:200]))

        ingest(clean)
        waited("NinjaOne's token request", lambda: Hanging.calls_to("/ws/oauth/token"))
        ingest(carded)
        card = lambda: [d for d in datagrams if "|pci.cardNumber|" in d]
        waited("the pci.cardNumber datagram", card)
        check(len(Hanging.calls_to("/ws/oauth/token")) == 1 and not Hanging.calls_to("/v2/devices"),
              "the card alert waited for NinjaOne: %r" % Hanging.calls)
        if card():
            check(card()[0].startswith("<10>1 ") and "|9|" in card()[0], "a critical datagram: %r" % card()[0])
    finally:
        if server is not None and server.poll() is None:
            server.kill()
            server.wait()
        RELEASE.set()
        ninja.shutdown()
        hook.shutdown()
        udp.close()
        shutil.rmtree(work, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
