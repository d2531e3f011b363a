#!/usr/bin/env python3
"""Remote administration from outside: a built agent and a built server on
127.0.0.1 over TLS, each with its own platform root; the server pulls the
agent. The server's relay reads and changes an agent setting; `tarv
--remote` lists, reads and changes settings on both, with the refusals and
exit codes its users see: no key sent to an unknown certificate, a wrong
fingerprint, a wrong key, a service word that is neither agent nor server,
and a Python server answering 403 {"error":"remote.off"} and 500, or
ending the connection without an answer.

usage: remote_check.py <tarv>
"""
import http.server
import json
import os
import re
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import outside  # noqa: E402
from outside import (certificate_of, check, end_roles, finish, role_environment, start_role, stop_role,  # noqa: E402
                     thumbprint, wait_for)

TARV = sys.argv[1]
AGENT_KEY = "AGENTKEY0123456789AB"
SERVER_KEY = "SERVERKEY0123456789AB"


def request(port, path, key, method="GET", body=None):
    status, answer, _ = outside.request("https://127.0.0.1:%d%s" % (port, path), method, key, body, extra=["-k"])
    return status, answer


def remote(env, *args):
    done = subprocess.run([TARV, "--remote", *args], env=env, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


class Refusing(http.server.BaseHTTPRequestHandler):
    """Answers the hello, then 403 remote.off for settings and 500 without a code for the setup."""

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/api/hello":
            self.answer(200, b'{"hello":true}')
        elif self.path == "/api/settings/all":
            self.answer(403, b'{"error":"remote.off"}')
        elif self.path == "/api/services":
            # Reset after the hello: the connection ends without an answer.
            self.close_connection = True
            self.connection.shutdown(2)
        else:
            self.answer(500, b'{}')

    def log_message(self, *args):
        pass


# Values another machine answers with, and how this terminal shows them: as
# a listing line, and standing alone for --get.
FORGED = [
    ("agent.forward-what", "text", "x\n  key                set", "x\\x0A  key                set",
     "x\\x0A  key                set"),
    ("alerts.webhook", "url", "https://h.example/\x1b]0;owned\x07", "https://h.example/\\x1B]0;owned\\x07",
     "https://h.example/\\x1B]0;owned\\x07"),
    ("agent.paths", "paths", "/a\n/b\x1b[1A", "/a\\x0A/b\\x1B[1A", "/a\n/b\\x1B[1A"),
    ("agent.forward\x1b[2K", "text", "v", "v", None),
]


class Forging(http.server.BaseHTTPRequestHandler):
    """Answers its settings with control bytes in names and values."""

    def do_GET(self):
        settings = [{"name": name, "kind": kind, "scope": "agent", "value": value, "own": True}
                    for name, kind, value, _, _ in FORGED]
        body = json.dumps({"writable": True, "settings": settings}).encode()
        self.send_response(200 if self.path == "/api/settings/all" else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def check_forged_answers(env):
    forging = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Forging)
    threading.Thread(target=forging.serve_forever, daemon=True).start()
    plain = "http://127.0.0.1:%d" % forging.server_address[1]
    code, out, err = remote(env, plain, "--remote-key", "K", "--settings")
    listing = "[agent]\n" + "".join("  %-18s %-24s \n" % (name.replace("\x1b", "\\x1B"), shown)
                                    for name, _, _, shown, _ in FORGED)
    check((code, out) == (0, listing), "--remote --settings shows escapes: %d %r %r" % (code, out, err))
    for name, _, _, _, alone in FORGED:
        if alone is None:
            continue
        code, out, err = remote(env, plain, "--remote-key", "K", "--get", name)
        check((code, out) == (0, alone + "\n"), "--remote --get %s shows escapes: %d %r %r" % (name, code, out, err))
    forging.shutdown()


def main():
    work = tempfile.mkdtemp(prefix="tarv-remote-")
    processes = []
    try:
        agent_env, server_env, admin_env = (role_environment(work, n) for n in ("agent", "server", "admin"))
        agent_port, agent = start_role(TARV, agent_env, "--agent", "--key", AGENT_KEY, "--store",
                                       os.path.join(work, "store"), "--no-iis", "--cpu", "0", "--machine", "web07",
                                       "--agent-path", "shop=" + work)
        processes.append(agent)
        agent_print = thumbprint(certificate_of(agent_env))
        address = "127.0.0.1:%d" % agent_port
        server_port, server = start_role(TARV, server_env, "--server", "--key", SERVER_KEY, "--store",
                                         os.path.join(work, "cluster"), "--interval", "5", "--pull",
                                         address + "=" + AGENT_KEY + "#" + agent_print)
        processes.append(server)
        server_print = thumbprint(certificate_of(server_env))
        wait_for(lambda: (lambda r: r[0] == 200 and json.loads(r[1]).get("agents"))(
            request(server_port, "/api/remote", SERVER_KEY)), 30)
        status, body = request(server_port, "/api/remote", SERVER_KEY)
        check(status == 200 and json.loads(body) == {"agents": [{"address": address, "machine": "web07", "pulled": True}]},
              "the relay's agents: %d %r" % (status, body))

        # The relay reads and changes an agent setting.
        relay = "/api/remote?agent=WEB07&path=/api/settings/all"
        status, body = request(server_port, relay, SERVER_KEY)
        settings = {s["name"]: s["value"] for s in json.loads(body).get("settings", [])} if status == 200 else {}
        check(settings.get("agent.keep-days") == "7", "the agent's settings through the relay: %d %r" % (status, body[:300]))
        status, body = request(server_port, relay, SERVER_KEY, "PUT", '{"agent.keep-days":"9"}')
        check(status == 200, "a change through the relay: %d %r" % (status, body[:300]))
        status, body = request(agent_port, "/api/settings/all", AGENT_KEY)
        settings = {s["name"]: s["value"] for s in json.loads(body).get("settings", [])} if status == 200 else {}
        check(settings.get("agent.keep-days") == "9", "the agent has the change: %r" % settings.get("agent.keep-days"))
        for path, want in (("/api/agent/status", 400), ("/api/settings/all?x=1", 400)):
            status, body = request(server_port, "/api/remote?agent=web07&path=" + path.replace("?", "%3F"),
                                   SERVER_KEY)
            check(status == want and json.loads(body)["error"] == "remote.badPath", "%s: %d %r" % (path, status, body))
        status, body = request(server_port, "/api/remote?agent=nosuch&path=/api/hello", SERVER_KEY)
        check(status == 404 and json.loads(body)["error"] == "remote.noAgent", "an unknown agent: %d" % status)
        status, body = request(server_port, "/api/remote", SERVER_KEY, "POST", "{}")
        check(status == 400 and json.loads(body)["error"] == "badBody", "a POST without agent: %d" % status)

        # tarv --remote against the agent and the server.
        code, out, err = remote(admin_env, address, "--remote-key", AGENT_KEY, "--settings")
        check(code == 2 and "key is not sent" in err and agent_print in err, "no pinned certificate: %d %r" % (code, err))
        code, out, err = remote(admin_env, address + "#" + agent_print.lower(), "--remote-key", AGENT_KEY,
                                "--settings")
        check(code == 0 and out.startswith("[machine]\n") and "\n[agent]\n" in out
              and any(l.split()[:2] == ["agent.keep-days", "9"] for l in out.splitlines()),
              "--settings: %d %r %r" % (code, out[:400], err))
        pinned = "%s#%s" % (address, agent_print)
        code, out, err = remote(admin_env, pinned, "--remote-key", AGENT_KEY, "--get", "AGENT.KEEP-DAYS")
        check((code, out) == (0, "9\n"), "--get: %d %r %r" % (code, out, err))
        code, out, err = remote(admin_env, pinned, "--remote-key", AGENT_KEY, "--get", "nosuch")
        check(code == 2 and err == "unknown setting: nosuch (use --settings for the list)\n", "--get nosuch: %r" % err)
        code, out, err = remote(admin_env, pinned, "--remote-key", AGENT_KEY, "--set", "agent.keep-days", "11")
        check(code == 0 and out.startswith("agent.keep-days: 11\n"), "--set: %d %r %r" % (code, out, err))
        code, out, err = remote(admin_env, pinned, "--remote-key", AGENT_KEY, "--set", "agent.keep-days", "0")
        check(code == 2 and re.fullmatch(r"agent\.keep-days: [a-z ,()0-9-]+\n", err) is not None,
              "--set refused: %d %r %r" % (code, out, err))
        code, out, err = remote(admin_env, pinned, "--remote-key", AGENT_KEY, "--set", "nosuch", "1")
        check(code == 2 and err == "unknown setting: nosuch (use --settings for the list)\n",
              "--set nosuch: %d %r %r" % (code, out, err))
        code, out, err = remote(admin_env, pinned, "--remote-key", "WRONGKEY0123456789AB", "--settings")
        check(code == 1 and err == "401 badToken: that key is not the key of this machine\n", "a wrong key: %r" % err)
        code, out, err = remote(admin_env, address + "#" + "AB" * 20, "--remote-key", AGENT_KEY, "--settings")
        check(code == 1 and err == "%s: it shows another certificate than the one pinned\n" % address,
              "a wrong fingerprint: %d %r" % (code, err))
        dead = "127.0.0.1:%d" % outside.free_port()
        code, out, err = remote(admin_env, dead, "--remote-key", AGENT_KEY, "--settings")
        check(code == 1 and err == "%s: nothing accepts a connection there (refused or unreachable)\n" % dead,
              "a dead port: %d %r" % (code, err))
        code, out, err = remote(admin_env, pinned, "--remote-key", AGENT_KEY)
        check(code == 2 and err.startswith("--remote needs something to do"), "nothing to do: %d %r" % (code, err))
        code, out, err = remote(admin_env, pinned, "--remote-key", AGENT_KEY, "--service-start", "bogus")
        check(code == 2 and "bogus" in err, "a service word: %d %r" % (code, err))
        code, out, err = remote(admin_env, "127.0.0.1:%d#%s" % (server_port, server_print), "--remote-key",
                                SERVER_KEY, "--get", "server.interval")
        check((code, out) == (0, "60\n"), "--get on the server: %d %r %r" % (code, out, err))

        # A machine that refuses, reached over plain HTTP because the user wrote http://.
        refusing = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Refusing)
        threading.Thread(target=refusing.serve_forever, daemon=True).start()
        plain = "http://127.0.0.1:%d" % refusing.server_address[1]
        code, out, err = remote(admin_env, plain, "--remote-key", "K", "--settings")
        check(code == 1 and err == "403 remote.off: that machine does not allow changes from elsewhere; set "
              "remote-config to on there (tarv --set remote-config on), or make the change on the machine itself\n",
              "403 remote.off: %d %r" % (code, err))
        code, out, err = remote(admin_env, plain, "--remote-key", "K", "--setup")
        check(code == 1 and err == "500 refused\n", "500: %d %r" % (code, err))
        code, out, err = remote(admin_env, plain, "--remote-key", "K", "--services")
        check(code == 1 and err == "%s: no answer: the connection broke off\n" % plain, "reset: %d %r" % (code, err))
        refusing.shutdown()
        check_forged_answers(admin_env)
        # Without a scheme the client never falls back to plain HTTP.
        code, out, err = remote(admin_env, "127.0.0.1:%d" % refusing.server_address[1], "--remote-key", "K",
                                "--settings")
        check(code == 1, "no fallback to http: %d %r" % (code, err))

        for process in processes:
            code, errors = stop_role(process)
            check(code == 0, "a process stops with 0")
            check(AGENT_KEY not in errors, "the agent's key is never printed")
        processes = []
    finally:
        end_roles(processes, work)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
