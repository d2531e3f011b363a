#!/usr/bin/env python3
"""Starts `tarv --server` on 127.0.0.1 with a 5-second round, a webhook
receiver (python http.server) and a UDP syslog receiver, and pushes through
/api/ingest, as agents do, the summaries of two machines of one site made by
`tarv --agent --once` from logs of the last hour: web1 answers 10% server
errors in its last ten minutes, web2 none. node.errorRate fires in the second
round and shows in /api/alerts, alerts.json, /metrics (checked by promtool),
the event log's stand-in, the webhook and the CEF datagram; after a restart
the loaded alert stays firing and, once web1's summary is clean, resolves
after five clean rounds without firing again, told to an HTTPS webhook whose
certificate comes from a test CA.

usage: alerts_check.py <tarv>
"""
import glob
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
from outside import (check, finish, localhost_ca, paired_key_store, pinned_noon, receive_datagrams,  # noqa: E402
                     request, start_role, stop_role, waited, write_hour_log)

TARV = sys.argv[1]
SERVER_KEY = "SERVERKEY0123456789AB"
KEYS = {"web1": "AGENTKEY-1-0123456789", "web2": "AGENTKEY-2-0123456789"}


class Hooks(http.server.BaseHTTPRequestHandler):
    bodies = []

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        Hooks.bodies.append((self.headers.get("Content-Type"), self.rfile.read(length)))
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


# Every process's clock starts here: the server's last ten minutes are those
# of the logs however long the agents' rounds took, and the hour never spans
# midnight.
NOW = pinned_noon()


def write_log(path, errors_last_ten):
    """An hour of W3C lines up to NOW, 20 a minute; web1's last ten minutes have 2 errors a minute."""
    write_hour_log(path, NOW, lambda back, i: 500 if errors_last_ten and back < 10 and i < 2 else 200)


def summary_of(work, env, machine, errors, round_name):
    logs = os.path.join(work, "logs-%s-%s" % (machine, round_name))
    store = os.path.join(work, "store-%s-%s" % (machine, round_name))
    os.makedirs(logs)
    write_log(os.path.join(logs, "u_ex270101.log"), errors)
    done = subprocess.run([TARV, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0", "--machine",
                           machine, "--agent-path", "shop=" + logs], env=env, capture_output=True, timeout=300)
    check(done.returncode == 0, "agent round of %s: %r" % (machine, done.stderr[-300:]))
    found = glob.glob(os.path.join(store, "shop", "*.tarvsum"))
    with open(found[0], "rb") as f:
        return f.read()


class Server:
    # Its rounds of five seconds come a second apart: a minute of its rounds lasts 12 s here.
    def __init__(self, work, env, hook_url, syslog_target):
        self.port, self.process = start_role(
            TARV, dict(env, TARV_TEST_MINUTE_SECONDS="12"), "--server", "--no-tls", "--key", SERVER_KEY, "--store", os.path.join(work, "cluster"),
            "--interval", "5", "--webhook", hook_url, "--syslog", syslog_target, tls=False)
        self.base = "http://127.0.0.1:%d" % self.port

    def request(self, path, key=SERVER_KEY, body=None):
        status, answer, _ = request(self.base + path, "GET" if body is None else "POST", key, body,
                                    "application/octet-stream", timeout=120)
        return status, answer

    def alerts(self):
        status, body = self.request("/api/alerts")
        return json.loads(body) if check(status == 200, "/api/alerts: %d %r" % (status, body[:200])) else {}

    def ingest(self, machine, summary):
        status, body = self.request("/api/ingest?modified=%d" % NOW.timestamp(), KEYS[machine], summary)
        check(status == 200, "ingest of %s: %d %r" % (machine, status, body[:200]))

    def stop(self):
        return stop_role(self.process)[0]


def error_rate(doc):
    return [a for a in doc.get("alerts", []) if a["rule"] == "node.errorRate"]




def main():
    work = tempfile.mkdtemp(prefix="tarv-alerts-")
    ca, hook_cert, hook_key = localhost_ca(work, "hook")
    secure = http.server.HTTPServer(("127.0.0.1", 0), Hooks)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(hook_cert, hook_key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    threading.Thread(target=secure.serve_forever, daemon=True).start()
    secure_url = "https://localhost:%d/hook" % secure.server_address[1]
    server = None
    hooks = http.server.HTTPServer(("127.0.0.1", 0), Hooks)
    threading.Thread(target=hooks.serve_forever, daemon=True).start()
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    datagrams = []
    threading.Thread(target=receive_datagrams, args=(udp, datagrams), daemon=True).start()
    hook_url = "http://127.0.0.1:%d/hook" % hooks.server_address[1]
    syslog_target = "127.0.0.1:%d" % udp.getsockname()[1]
    try:
        keys_file = paired_key_store(work, KEYS)
        root = os.path.join(work, "root")
        env = dict(os.environ, TARV_PLATFORM_ROOT=root, TARV_KEYS=keys_file, SSL_CERT_FILE=ca,
                   TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"), TARV_TEST_CLOCK=str(int(NOW.timestamp())))
        # The live test of an HTTPS webhook says why a certificate is refused.
        port = secure.server_address[1]
        untrusted = {k: v for k, v in env.items() if k != "SSL_CERT_FILE"}
        for url, environment, said, code in [
                (secure_url, untrusted, "FAIL it answers, but its certificate is refused - its certificate is not "
                 "trusted by this machine", 1),
                ("https://127.0.0.1:%d/hook" % port, env, "FAIL it answers, but its certificate is refused - its "
                 "certificate is made out to another name", 1),
                (secure_url.replace("https://", "HTTPS://"), env, "ok   the test alert was accepted - 204", 0)]:
            done = subprocess.run([TARV, "--try", "alerts.webhook", url], env=environment, capture_output=True, text=True)
            # A webhook's path is its secret: the target is named without it.
            shown = url[:url.index("/", 8)] + "/..."
            check((done.stdout, done.returncode) == ("%-24s %s\n" % (shown, said), code),
                  "--try alerts.webhook %s: %r" % (url, done))
        bad = summary_of(work, env, "web1", True, "bad")
        good2 = summary_of(work, env, "web2", False, "good")

        server = Server(work, env, hook_url, syslog_target)
        first = server.alerts()
        # The paired agents have never been heard from: agent.silent fires for each at once.
        silent = sorted(a["subject"] for a in first.get("alerts", []) if a["rule"] == "agent.silent")
        check(silent == ["web1-paired", "web2-paired"] and error_rate(first) == [] and first.get("learning") == [],
              "before any summary: %r" % first)
        check(all(a["text"].endswith(" has never answered.") for a in first.get("alerts", [])), "silent: %r" % first)
        server.ingest("web1", bad)
        server.ingest("web2", good2)
        firing = waited("node.errorRate to fire", lambda: [a for a in error_rate(server.alerts())
                                                          if a["state"] == "firing"])
        if firing:
            alert = firing[0]
            check(alert["subject"] == "web1" and alert["site"] == "shop" and alert["eventId"] == 1001,
                  "the alert: %r" % alert)
            check(alert["text"].startswith("web1 in shop: 10.0% server errors in the last 10 minutes, against 0.0%"),
                  "the text: %r" % alert["text"])
        with open(os.path.join(work, "cluster", "alerts.json")) as f:
            saved = json.load(f)["alerts"]
        check([a["state"] for a in saved if a["rule"] == "node.errorRate"] == ["firing"], "alerts.json: %r" % saved)

        status, metrics = server.request("/metrics")
        warnings = sum(1 for a in server.alerts()["alerts"] if a["state"] == "firing" and a["severity"] == "warning")
        check(status == 200 and ('tarv_alerts_firing{severity="warning"} %d\n' % warnings).encode() in metrics and
              warnings >= 1, "/metrics: %r" % metrics)
        promtool = subprocess.run(["promtool", "check", "metrics"], input=metrics, capture_output=True)
        check(promtool.returncode == 0, "promtool: %r" % (promtool.stdout + promtool.stderr))

        hooks_of = lambda: [(k, json.loads(b)) for k, b in Hooks.bodies if b"node.errorRate" in b]
        if waited("the webhook", hooks_of, 20):
            kind, hook = hooks_of()[0]
            check(kind == "application/json" and hook["tool"] == "Tarv" and hook["event"] == "firing" and
                  hook["text"].startswith("Warning: web1 in shop") and hook["alert"]["id"] == "node.errorRate|shop|web1",
                  "the webhook body: %r" % hook)
        datagrams_of = lambda: [d for d in datagrams if "node.errorRate" in d]
        if waited("the syslog datagram", datagrams_of, 20):
            d = datagrams_of()[0]
            check(d.startswith("<12>1 ") and " Tarv - 1001 - CEF:0|Kelvo.Net|Tarv|1.7.3|node.errorRate|node.errorRate|6|"
                  "cs1Label=site cs1=shop dvchost=web1 msg=web1 in shop: 10.0% server errors" in d and
                  not d.endswith("\n"), "the datagram: %r" % d)
        events = os.path.join(root, "var", "lib", "tarv", "eventlog", "Application.jsonl")
        with open(events) as f:
            lines = [json.loads(line)["xml"] for line in f]
        check(any("<EventID>1001</EventID><Level>3</Level>" in x and "[node.errorRate, site shop]" in x
                  for x in lines), "the event log: %r" % lines)

        # A restart keeps the firing alert; clean summaries resolve it after five rounds, unannounced as
        # firing. The webhook is now HTTPS with a certificate of the test CA.
        check(server.stop() == 0, "the server's exit")
        Hooks.bodies.clear()
        del datagrams[:]
        server = Server(work, env, secure_url, syslog_target)
        check([a["state"] for a in error_rate(server.alerts())] == ["firing"], "after the restart")
        server.ingest("web1", summary_of(work, env, "web1", False, "clean"))
        resolved = waited("node.errorRate to resolve", lambda: [a for a in error_rate(server.alerts())
                                                               if a["state"] == "resolved"], 90)
        if resolved:
            check("resolvedAt" in resolved[0] and len(error_rate(server.alerts())) == 1, "resolved: %r" % resolved)
        waited("the resolved webhook", hooks_of, 20)
        events = [hook["event"] for _, hook in hooks_of()]
        check(events == ["resolved"], "webhooks after the restart: %r" % events)
        waited("the resolved datagram", datagrams_of, 20)
        check(len(datagrams_of()) == 1 and datagrams_of()[0].startswith("<14>1 ") and
              "|node.errorRate.resolved|Resolved: node.errorRate|1|" in datagrams_of()[0], "datagrams: %r" % datagrams)
        with open(os.path.join(work, "cluster", "alerts.json")) as f:
            saved = json.load(f)["alerts"]
        check([a["state"] for a in saved if a["rule"] == "node.errorRate"] == ["resolved"], "alerts.json: %r" % saved)
    finally:
        if server is not None and server.process.poll() is None:
            server.stop()
        hooks.shutdown()
        secure.shutdown()
        udp.close()
        shutil.rmtree(work, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
