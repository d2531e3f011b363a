#!/usr/bin/env python3
"""Two tarv processes on 127.0.0.1, each with its own platform root and key
store: `tarv --server` over TLS makes a pairing key (`tarv --pair-key --note
web03`), `tarv --agent --once --pair CODE --push https://...` trades it for
a key of its own, pins the server's certificate and pushes; the server's
agent list and site report then show the agent's summaries and context, and
the site report equals the agent's own. A grown log pushes only the summary
that changed (the .sent markers). A used, wrong or missing code is refused.
A process presenting another certificate at the server's address is refused
and never receives the key.

usage: push_check.py <tarv> <make-bench-logs> <log size>
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import (Impostor, certificate_of, check, finish, request, role_environment,  # noqa: E402
                     start_role, stop_role, thumbprint)

TARV, MAKE_LOGS, SIZE = sys.argv[1], sys.argv[2], sys.argv[3]
SERVER_KEY = "SERVERKEY0123456789AB"


def comparable(report):
    for key in ("generatedAt", "sources", "scan", "lineSchemas", "linesOnAgent", "server"):
        report.pop(key, None)
    report["chapters"] = [c for c in report["chapters"] if c.get("id") != "inventory"]
    for chapter in report["chapters"]:
        chapter.get("analyses", {}).pop("clock", None)
        chapter.get("analyses", {}).pop("serverEvents", None)
    report["skipped"] = [s for s in report.get("skipped", []) if s.get("analysis") != "overview.serverEvents"]
    return report


class Server:
    def __init__(self, work, env):
        self.port, self.process = start_role(TARV, env, "--server", "--key", SERVER_KEY, "--store",
                                             os.path.join(work, "cluster"), "--interval", "3600")
        self.certificate = certificate_of(env)
        self.url = "https://127.0.0.1:%d" % self.port

    def request(self, path, key=SERVER_KEY, method="GET", body=None, headers=()):
        extra = ["-k"] + [arg for header in headers for arg in ("-H", header)]
        status, answer, _ = request(self.url + path, method, key, body, timeout=600, extra=extra)
        return status, answer

    def json(self, path):
        status, body = self.request(path)
        check(status == 200, "%s: %d %r" % (path, status, body[:200]))
        return json.loads(body) if status == 200 else {}

    def stop(self):
        return stop_role(self.process)


def agent(env, store, logs, *more):
    return subprocess.run([TARV, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0", "--machine",
                           "web03", "--agent-path", "shop=" + logs, *more], env=env, capture_output=True,
                          text=True, timeout=900)


def markers(store):
    return {os.path.basename(p): os.path.getmtime(p) for p in glob.glob(os.path.join(store, "shop", "*.sent"))}


def main():
    work = tempfile.mkdtemp(prefix="tarv-push-")
    server = None
    try:
        server_env, agent_env = role_environment(work, "server"), role_environment(work, "agent")
        logs = os.path.join(work, "logs")
        store = os.path.join(work, "store")
        os.makedirs(logs)
        for day, seed in (("270101", 1), ("270102", 2)):
            path = os.path.join(logs, "u_ex%s.log" % day)
            subprocess.run([sys.executable, MAKE_LOGS, path, SIZE, "--seed", str(seed), "--days", "1"], check=True,
                           capture_output=True)
            # Written before the second of the first round: a log written in
            # its summary's second is summarised, and sent, once more.
            os.utime(path, (time.time() - 5, time.time() - 5))
        # Setting the write time changes the change time, which counts too:
        # the first round starts in a later second than that.
        time.sleep(max(0.0, int(time.time()) + 1.05 - time.time()))
        server = Server(work, server_env)
        server_print = thumbprint(server.certificate)

        made = subprocess.run([TARV, "--pair-key", "--note", "web03"], env=server_env, capture_output=True, text=True)
        code = made.stdout.strip()
        check(made.returncode == 0 and len(code) == 20 and "--pair " + code in made.stderr,
              "--pair-key: %d %r %r" % (made.returncode, made.stdout, made.stderr))
        listed = server.json("/api/pair/keys")
        check([o["note"] for o in listed.get("open", [])] == ["web03"] and code not in json.dumps(listed),
              "the open keys: %r" % listed)

        done = agent(agent_env, store, logs, "--pair", code, "--push", server.url)
        check(done.returncode == 0, "the first push: %d %r" % (done.returncode, done.stderr[-400:]))
        check("Tarv: paired with %s; this agent now has its own key, and knows its certificate (%s)"
              % (server.url, server_print) in done.stderr, "the pairing line: %r" % done.stderr[-400:])
        with open(agent_env["TARV_KEYS"]) as f:
            agent_keys = json.load(f)
        own = [a for a in agent_keys.get("agents", []) if a["address"] == "server"]
        check(len(own) == 1 and own[0]["thumbprint"] == server_print and own[0]["key"].startswith("tarv-sealed:"),
              "the agent's entry for its server: %r" % own)
        check(code not in open(agent_env["TARV_KEYS"]).read(), "the code is not kept")
        with open(server_env["TARV_KEYS"]) as f:
            server_agents = json.load(f).get("agents", [])
        check([(a["address"], a["machine"]) for a in server_agents] == [("web03", "web03")],
              "the server's entry: %r" % server_agents)

        first = markers(store)
        summaries = glob.glob(os.path.join(store, "shop", "*.tarvsum"))
        check(len(first) == len(summaries) == 2, "every summary is marked sent: %r" % first)
        agents = server.json("/api/agents").get("agents", [])
        web03 = [a for a in agents if a.get("machine") == "web03" and a.get("mode") == "push"]
        check(len(web03) == 1 and web03[0].get("summariesReceived") == 2 and web03[0].get("error", "") == "",
              "web03 in /api/agents: %r" % agents)

        # Used, wrong and missing codes.
        for what, headers in (("used", ["X-Tarv-Pair: " + code]), ("wrong", ["X-Tarv-Pair: ABCDEFGHJKLMNPQRSTUV"]),
                              ("missing", [])):
            status, body = server.request("/api/pair", None, "POST", b'{"machine":"web03"}', headers)
            check(status == 401 and json.loads(body)["error"] == "badPairingKey", "a %s code: %d %r"
                  % (what, status, body))

        # An agent of its own given the code already used: told why and what
        # to do, not that the summaries go at the next round.
        spent_env = role_environment(work, "spent")
        done = agent(spent_env, os.path.join(work, "spent-store"), logs, "--pair", code, "--push", server.url)
        check(done.returncode == 1 and "Tarv: pairing with %s failed: the server refused the pairing code: it was "
              "used already, has run out or was never made there; make a new one on the server with tarv --pair-key"
              % server.url in done.stderr and "next round" not in done.stderr,
              "a spent code: %d %r" % (done.returncode, done.stderr[-400:]))

        # The log grows: only its summary goes again.
        time.sleep(1.1)
        grown = os.path.join(logs, "u_ex270102.log")
        with open(grown, "rb") as f:
            head = f.read(100000)
        with open(grown, "ab") as out:
            out.write(b"\n".join(l for l in head.split(b"\n")[:-1] if l and not l.startswith(b"#")) + b"\n")
        done = agent(agent_env, store, logs, "--push", server.url)
        check(done.returncode == 0, "the second push: %r" % done.stderr[-400:])
        second = markers(store)
        changed = sorted(n for n in second if second[n] != first.get(n))
        check(len(changed) == 1 and "270102" in changed[0], "only the grown log's summary is sent again: %r" % changed)
        agents = server.json("/api/agents").get("agents", [])
        web03 = [a for a in agents if a.get("machine") == "web03" and a.get("mode") == "push"]
        check(len(web03) == 1 and web03[0].get("summariesReceived") == 3, "after the second push: %r" % web03)

        direct = subprocess.run([TARV, "--report", os.path.join(store, "shop"), "--format", "json"],
                                env=agent_env, capture_output=True, timeout=900)
        site = server.json("/api/report?site=shop")
        if direct.returncode == 0 and site:
            check(comparable(site) == comparable(json.loads(direct.stdout)), "the site report differs")
        else:
            check(False, "reports: %r" % direct.stderr[-300:])

        # Another certificate at the server's address: refused, and the key never travels.
        impostor = Impostor(work)
        done = agent(agent_env, store, logs, "--push", "https://127.0.0.1:%d" % impostor.port)
        time.sleep(0.5)
        check(b"X-Tarv-Token" not in impostor.received,
              "the impostor received %r" % impostor.received[:200])
        check(b"GET" not in impostor.received and b"POST" not in impostor.received,
              "the impostor was asked: %r" % impostor.received[:200])

        code_, errors = server.stop()
        server = None
        check(code_ == 0, "the server stops with 0, not %d" % code_)
        check("Tarv: paired with web03 (" in errors, "the server's pairing line: %r" % errors[-400:])
    finally:
        if server is not None:
            server.process.kill()
            server.process.wait()
        shutil.rmtree(work, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
