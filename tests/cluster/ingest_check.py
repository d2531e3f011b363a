#!/usr/bin/env python3
"""Starts `tarv --server` with a cluster store on 127.0.0.1 over TLS and
delivers to it as pushing agents do, with curl and the server's certificate:
summaries made by `tarv --agent --once` and `tarv --summary` posted to
/api/ingest with their modified time, heartbeats and contexts, each with the
key issued to its machine; refusals (another machine's key, a wrong key,
half a summary, a malformed body, an oversized one) store nothing. Then
/api/agents, /api/cluster/sites and a site's report, which must equal
`tarv --report` over the same summaries.

usage: ingest_check.py <tarv> <make-bench-logs> <log size> <days>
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
from outside import (check, finish, paired_key_store, request, start_role, stop_role,  # noqa: E402
                     trusted_base)

TARV, MAKE_LOGS, SIZE, DAYS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
SERVER_KEY = "SERVERKEY0123456789AB"
KEYS = {"webA": "AGENTKEY-A-0123456789", "webB": "AGENTKEY-B-0123456789"}


def files_below(folder):
    return sorted(os.path.relpath(p, folder) for p in glob.glob(os.path.join(folder, "**", "*"), recursive=True)
                  if os.path.isfile(p))


def comparable(report):
    """The report without what names its sources and when it was made."""
    for key in ("generatedAt", "sources", "scan", "lineSchemas", "linesOnAgent", "server"):
        report.pop(key, None)
    report["chapters"] = [c for c in report["chapters"] if c.get("id") != "inventory"]
    return report


def differences(a, b, where=""):
    """The paths at which two JSON values differ (the first few)."""
    if isinstance(a, dict) and isinstance(b, dict):
        found = []
        for key in list(a) + [k for k in b if k not in a]:
            found += differences(a.get(key), b.get(key), where + "/" + str(key))
        return found[:10]
    if isinstance(a, list) and isinstance(b, list) and len(a) == len(b):
        found = []
        for i, (x, y) in enumerate(zip(a, b)):
            key = x.get("id", i) if isinstance(x, dict) else i
            found += differences(x, y, where + "/" + str(key))
        return found[:10]
    return [] if a == b else [(where, str(a)[:80], str(b)[:80])]


class Server:
    def __init__(self, work, env):
        self.port, self.process = start_role(TARV, env, "--server", "--key", SERVER_KEY, "--store",
                                             os.path.join(work, "cluster"), "--interval", "3600")
        self.base, self.reach = trusted_base(env, self.port)

    def request(self, path, key=None, method="GET", body=None, content_type="application/json"):
        """Status and body of one request made as an agent makes it."""
        status, answer, _ = request(self.base + path, method, key, body, content_type, timeout=600, extra=self.reach)
        return status, answer

    def json(self, path):
        status, body = self.request(path, SERVER_KEY)
        check(status == 200, "%s: %d %r" % (path, status, body[:200]))
        return json.loads(body) if status == 200 else {}

    def stop(self):
        return stop_role(self.process)[0]


def agent_store(work, env, machine, site, seed):
    """The summaries and contexts a pushing agent of that machine would send."""
    logs = os.path.join(work, "logs-" + machine)
    store = os.path.join(work, "store-" + machine)
    os.makedirs(logs)
    subprocess.run([sys.executable, MAKE_LOGS, os.path.join(logs, "u_ex270101.log"), SIZE, "--seed", str(seed),
                    "--days", DAYS], check=True, capture_output=True)
    done = subprocess.run([TARV, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0", "--machine",
                           machine, "--agent-path", site + "=" + logs], env=env, capture_output=True, timeout=900)
    check(done.returncode == 0, "agent round of %s: %r" % (machine, done.stderr[-300:]))
    return logs, store


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    work = tempfile.mkdtemp(prefix="tarv-ingest-")
    server = None
    try:
        keys_file = paired_key_store(work, KEYS)
        env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"), TARV_KEYS=keys_file,
                   TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"))
        cluster = os.path.join(work, "cluster")
        _, store_a = agent_store(work, env, "webA", "shop", 11)
        logs_b, store_b = agent_store(work, env, "webB", "Shop", 12)
        summary_a = read(glob.glob(os.path.join(store_a, "shop", "*.tarvsum"))[0])
        name_b = glob.glob(os.path.join(store_b, "Shop", "*.tarvsum"))[0]
        summary_b = read(name_b)
        plain = os.path.join(work, "plain.tarvsum")
        done = subprocess.run([TARV, "--summary", logs_b, "--out", plain], env=env, capture_output=True)
        check(done.returncode == 0, "tarv --summary: %r" % done.stderr)

        server = Server(work, env)
        ingest = "/api/ingest"
        status, body = server.request(ingest, KEYS["webA"])
        check(status == 405 and json.loads(body) == {"error": "methodNotAllowed",
                                                      "detail": "POST a summary to /api/ingest"},
              "the probe: %d %r" % (status, body))
        status, body = server.request(ingest, "WRONGKEY")
        check(status == 401, "a probe with a wrong key: %d" % status)

        # Refusals first: the store stays empty.
        refusals = [
            ("another machine's key", KEYS["webA"], summary_b, 401, {"error": "badToken"}),
            ("half a summary", KEYS["webB"], summary_b[:len(summary_b) // 2], 400, {"error": "summaryInvalid"}),
            ("a summary without its last byte", KEYS["webB"], summary_b[:-1], 400, {"error": "summaryInvalid"}),
            ("no summary", KEYS["webB"], b"<html>not a summary</html>", 400, {"error": "summaryInvalid"}),
            ("no body", KEYS["webB"], b"", 400, {"error": "summaryRequired"}),
            # A summary past the body limit of unknown keys is refused before it is read.
            ("a wrong key", "WRONGKEY", summary_b, 401 if len(summary_b) <= 4 << 20 else 413, None),
            ("a large body without a key", "WRONGKEY", b"\0" * (5 << 20), 413, None),
        ]
        for what, key, body_sent, want_status, want_body in refusals:
            status, body = server.request(ingest + "?modified=1790000000", key, "POST", body_sent,
                                          "application/octet-stream")
            answer = json.loads(body) if want_body is not None else None
            # A damaged summary says where the damage lies.
            if answer is not None and want_body == {"error": "summaryInvalid"}:
                check(answer.pop("detail", "").startswith("at byte "), "%s: %r" % (what, body[:200]))
            check(status == want_status and (want_body is None or answer == want_body),
                  "%s: %d %r" % (what, status, body[:200]))
        # alerts.json and its lock file are the server's own: its paired agents, never heard from, are
        # alerted on.
        stored = [f for f in files_below(cluster) if f not in ("alerts.json", "alerts.json.lock")]
        check(stored == [], "refusals stored %r" % stored)

        modified = int(time.time()) - 3600
        for machine, site, summary in (("webA", "shop", summary_a), ("webB", "Shop", summary_b)):
            status, body = server.request("%s?modified=%d" % (ingest, modified), KEYS[machine], "POST", summary,
                                          "application/octet-stream")
            check(status == 200 and json.loads(body) == {"stored": True, "machine": machine},
                  "%s's summary: %d %r" % (machine, status, body[:200]))
            stored = os.path.join(cluster, machine, site, os.path.basename(name_b))
            check(os.path.exists(stored) and read(stored) == summary, "%s's stored bytes" % machine)
            check(os.path.exists(stored) and int(os.path.getmtime(stored)) == modified, "%s's stored time" % machine)
        # The server's own key delivers for any machine; without modified the made-at time counts.
        status, body = server.request(ingest, SERVER_KEY, "POST", read(plain), "application/octet-stream")
        plain_machine = json.loads(body).get("machine", "") if status == 200 else ""
        check(status == 200 and plain_machine != "", "tarv --summary's file: %d %r" % (status, body[:200]))
        check(len(glob.glob(os.path.join(cluster, "*", "_", "*.tarvsum"))) == 1, "a summary without a site is in _")

        heartbeat = "/api/agent/heartbeat"
        status_doc = {"role": "agent", "machine": "webA", "version": "1.7.3", "intervalSeconds": 300,
                      "timeUnix": int(time.time()) + 120, "push": {"error": "http503"}}
        status, body = server.request(heartbeat, KEYS["webA"], "POST", json.dumps(status_doc).encode())
        check(status == 200 and json.loads(body) == {"ok": True}, "heartbeat: %d %r" % (status, body))
        status, body = server.request(heartbeat, KEYS["webB"], "POST", json.dumps(status_doc).encode())
        check(status == 401 and json.loads(body) == {"error": "badToken"}, "another's heartbeat: %d" % status)
        status, body = server.request(heartbeat, KEYS["webA"], "POST", b'{"machine": "webA",')
        check(status == 400 and json.loads(body)["error"] == "notAnAgentStatus", "broken heartbeat: %d" % status)

        agents = server.json("/api/agents")
        pushed = {a["machine"]: a for a in agents.get("agents", []) if a["mode"] == "push"}
        a = pushed.get("webA", {})
        check(a.get("version") == "1.7.3" and a.get("error") == "http503" and a.get("silent") is False
              and 118 <= a.get("clockSkewSeconds", 0) <= 122 and a.get("summariesReceived") == 1,
              "webA in /api/agents: %r" % a)
        check(pushed.get("webB", {}).get("summariesReceived") == 1 and "version" not in pushed.get("webB", {}),
              "webB in /api/agents: %r" % pushed.get("webB"))
        pulled = sorted(a["address"] for a in agents.get("agents", []) if a["mode"] == "pull")
        check(pulled == ["webA-paired", "webB-paired"], "the key store's agents are listed to pull: %r" % pulled)
        check(agents.get("intervalSeconds") == 3600, "the server's interval: %r" % agents.get("intervalSeconds"))

        context = "/api/agent/context"
        other = json.dumps({"kind": "tarvContext", "version": 1, "machine": "webB", "day": "2027-01-01"}).encode()
        status, body = server.request(context, KEYS["webA"], "POST", other)
        check(status == 401, "another machine's context: %d %r" % (status, body))
        status, body = server.request(context, KEYS["webA"], "POST", b"[1, 2")
        check(status == 400 and json.loads(body) == {"error": "notAContext"}, "a broken context: %d %r" % (status, body))
        # Where the agent keeps context days, one is delivered as the push sends it.
        for day_file in glob.glob(os.path.join(store_a, "_context", "context-*.json"))[:1]:
            status, body = server.request(context, KEYS["webA"], "POST", read(day_file))
            check(status == 200 and json.loads(body) == {"stored": True}, "a context day: %d %r" % (status, body))
            check(os.path.exists(os.path.join(cluster, "webA", "_context", os.path.basename(day_file))),
                  "the context day is stored")

        # A heartbeat with the agent's clock right, so the site report notes no clock difference.
        status_doc["timeUnix"] = int(time.time())
        server.request(heartbeat, KEYS["webA"], "POST", json.dumps(status_doc).encode())
        sites = server.json("/api/cluster/sites").get("sites", [])
        shop = [s for s in sites if s["name"].lower() == "shop"]
        check(len(shop) == 1 and shop[0]["machines"] == ["webA", "webB"] and shop[0]["machineCount"] == 2
              and shop[0]["summaries"] == 2 and shop[0]["name"] == "shop"
              and shop[0]["bytes"] == len(summary_a) + len(summary_b),
              "the shop site: %r" % sites)
        check(any(s["name"] == "" and s["machines"] == [plain_machine] for s in sites), "the unnamed site: %r" % sites)

        direct = subprocess.run([TARV, "--report", os.path.join(store_a, "shop"), "--report",
                                 os.path.join(store_b, "Shop"), "--format", "json"], env=env, capture_output=True, timeout=900)
        check(direct.returncode == 0, "tarv --report: %r" % direct.stderr[-300:])
        site_report = server.json("/api/report?site=SHOP")
        if direct.returncode == 0 and site_report:
            mine, theirs = comparable(site_report), comparable(json.loads(direct.stdout))
            # Only the server measured the agents' clocks (webA's heartbeat): the
            # clock analysis says so, and is the one thing the reports may differ in.
            clocks = [c["analyses"].pop("clock", {}) for r in (mine, theirs) for c in r["chapters"]
                      if c.get("id") == "logging"]
            skews = clocks[0].get("skewBetweenServers", {}) if clocks else {}
            check(skews.get("measuredBy") == "server" and [i["machine"] for i in skews.get("items", [])] == ["webA"]
                  and abs(skews["items"][0]["skewSeconds"]) <= 2, "the measured clocks: %r" % skews)
            # Only the server holds webA's context day: its report draws the server
            # events, the command line's skips them for want of an agent.
            events = [c["analyses"].pop("serverEvents", {}) for r in (mine, theirs) for c in r["chapters"]
                      if c.get("id") == "overview"]
            for r in (mine, theirs):
                r["skipped"] = [s for s in r.get("skipped", []) if s.get("analysis") != "overview.serverEvents"]
            check([e.get("status") for e in events] == ["ok", "skipped"], "the server events: %r" % events)
            check(mine == theirs, "the site report differs from tarv --report: %r" % differences(mine, theirs))
        one = server.json("/api/report?site=shop&machine=WEBB")
        check(one.get("summary", {}).get("requests") ==
              comparable(json.loads(subprocess.run([TARV, "--report", os.path.join(store_b, "Shop"), "--format",
                                                    "json"], env=env, capture_output=True).stdout))
              ["summary"]["requests"], "one machine's report")
        # A search across a site asks its agents; agents that only push keep their lines and are not asked.
        search = server.json("/api/search?site=Shop&query=status:500")
        check([(m["machine"], m.get("error")) for m in search.get("machines", [])] ==
              [("webA", "agentPushes"), ("webB", "agentPushes")], "the site search: %r" % search)
        status, body = server.request("/api/report?site=nosuch", SERVER_KEY)
        check(status == 404 and json.loads(body)["error"] == "noSuchSite", "an unknown site: %d %r" % (status, body))
        code = server.stop()
        server = None
        check(code == 0, "the server stops with 0, not %d" % code)
    finally:
        if server is not None:
            server.process.kill()
            server.process.wait()
        shutil.rmtree(work, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
