#!/usr/bin/env python3
"""A server for the page's server views: `tarv --agent` (its own platform
root) over an hour of logs of the site shop and of a site whose name is
markup, on a machine whose name is markup; `tarv --server` pulling it, with
alerts of several rules in alerts.json, an integrity register of sealed logs
in every state, two daily reviews (one finding's code is markup) and four scheduled reports, one of them already made and one whose last scheduled
run wrote no file. Prints one JSON line (the
server's address, key, platform root and days), then keeps both running
until its standard input closes, stops them and removes its folder.

usage: server_views_setup.py <tarv>
"""
import datetime
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.outside import api, free_port, hello, pinned_noon, wait_for, write_hour_log  # noqa: E402

TARV = sys.argv[1]
SERVER_KEY = "SERVERKEY0123456789AB"
AGENT_KEY = "AGENTKEY0123456789AB"
HOSTILE = "<img src=x onerror=window.__pwned=1>"
# No "/" in it: an alert names the machine by its subject up to the first "/".
MACHINE = "<b>web<i>"


def write_log(path, now):
    """An hour of W3C lines up to now, 20 a minute, two of them server errors."""
    write_hour_log(path, now, lambda back, i: 500 if i < 2 else 200)


def iso(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(value, f)


def alerts(now):
    unix = int(now.timestamp())
    return {"alerts": [
        {"rule": "node.errorRate", "site": "shop", "subject": MACHINE, "severity": "warning", "state": "firing",
         "text": "errors", "link": "/?site=shop#an-errors-overTime", "firedAt": unix - 900, "resolvedAt": 0,
         "values": {"share": 0.1, "othersShare": 0, "errors5xx": 120, "requests": 1200}},
        # Of the pulled machine: an alert of a machine the server no longer sees anywhere resolves.
        {"rule": "certificate.expiring", "site": "", "subject": MACHINE + "/shop", "severity": "critical",
         "state": "firing", "text": "expired", "link": "/api/agents", "firedAt": unix - 7200, "resolvedAt": 0,
         "values": {"binding": "*:443", "days": -3, "expires": "2026-12-13T00:00:00Z", "subject": "CN=shop"}},
        {"rule": "security.attackWave", "site": HOSTILE, "subject": MACHINE, "severity": "critical",
         "state": "firing", "text": "wave", "link": "", "firedAt": unix - 60, "resolvedAt": 0,
         "values": {"requests": 9}},
        {"rule": "disk.logVolume", "site": "", "subject": "web05/C:", "severity": "warning", "state": "resolved",
         "text": "disk", "link": "JavaScript:window.__pwned=1", "firedAt": unix - 7200, "resolvedAt": unix - 600,
         "values": {"volume": "C:", "freeBytes": 1073741824, "freeShare": 0.02}},
    ]}


def reviews(folder, now, store):
    """Two reviews as if made from `store`, which holds no request of those days: the server keeps them."""
    yesterday = (now - datetime.timedelta(days=1)).strftime("%Y-%m-%d")
    earlier = (now - datetime.timedelta(days=2)).strftime("%Y-%m-%d")
    write_json(os.path.join(folder, yesterday + ".json"), {
        "day": yesterday, "site": "", "madeAt": iso(now), "requests": 1200, "signedOff": False,
        "store": store, "storeRequests": 0,
        "findings": [
            {"code": "security.scanners", "severity": "warning", "chapter": "security", "status": "open",
             "values": {"topClient": "10.1.1.1", "clients": 3}, "pci": {"v4": "6.4.1", "v321": "6.6"},
             "history": []},
            {"code": HOSTILE, "severity": "critical", "chapter": "security", "status": "investigated",
             "history": [{"at": iso(now), "status": "investigated", "who": MACHINE, "account": "root",
                          "note": "<i>looked</i>"}]},
        ], "signOffs": []})
    write_json(os.path.join(folder, earlier + ".json"), {
        "day": earlier, "site": "", "madeAt": iso(now), "requests": 10, "signedOff": True, "findings": [],
        "store": store, "storeRequests": 0,
        "signOffs": [{"at": iso(now), "who": "Ann", "account": "root", "note": "fine"}]})
    return yesterday, earlier


def integrity(logs, now):
    """A register as the agent's rounds write it: a sealed log, one that grew
    twice after it was sealed, one compressed since, one changed (an alarm),
    one gone (an alarm), one retired, and one whose path is markup."""
    unix = int(now.timestamp())
    day = 86400

    def entry(name, state, sealed, **more):
        digest = (name.encode().hex().upper() * 64)[:64]
        return {"path": os.path.join(logs, name), "site": "shop", "bytes": 4096, "modified": sealed - 7200,
                "sha256": digest, "sealed": sealed, "checked": unix - 60, "state": state, **more}
    grew = entry("u_ex2.log", "ok", unix - 3 * day, bytes=9000, history=[
        {"bytes": 4096, "sha256": "A" * 64, "at": unix - 3 * day},
        {"bytes": 6000, "sha256": "B" * 64, "at": unix - 2 * day},
        {"bytes": 9000, "sha256": "C" * 64, "at": unix - day}])
    return {"files": [entry("u_ex1.log", "ok", unix - 4 * day), grew,
                      entry("u_ex3.log.gz", "ok", unix - 5 * day, compressed=True),
                      entry("u_ex4.log", "changed", unix - 6 * day, was="D" * 64),
                      entry("u_ex5.log", "missing", unix - 7 * day),
                      entry("u_ex6.log", "retired", unix - 400 * day),
                      entry(HOSTILE, "ok", unix - 8 * day)]}


def start(args, env):
    port = free_port()
    process = subprocess.Popen([TARV, *args, "--bind", "127.0.0.1", "--port", str(port)], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return port, process


def main():
    work = tempfile.mkdtemp(prefix="tarv-server-views-")
    processes = []
    try:
        # Every process's clock starts at noon of today: the hour of logs and
        # the reviews' days stay what they are, whenever the check runs.
        now = pinned_noon()
        clock = {"TARV_TEST_CLOCK": str(int(now.timestamp()))}
        logs = os.path.join(work, "logs")
        hostile_logs = os.path.join(work, HOSTILE)
        for folder in (logs, hostile_logs):
            os.makedirs(folder)
            write_log(os.path.join(folder, "u_ex1.log"), now)
        agent_env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "agent-root"), **clock)
        root = os.path.join(work, "root")
        env = dict(os.environ, TARV_PLATFORM_ROOT=root, TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"), **clock)
        data = os.path.join(root, "var", "lib", "tarv")
        cluster = os.path.join(work, "cluster")
        write_json(os.path.join(cluster, "alerts.json"), alerts(now))
        write_json(os.path.join(cluster, "integrity.json"), integrity(logs, now))
        yesterday, earlier = reviews(os.path.join(data, "reviews"), now, cluster)
        for args in (["--report-set", "daily", "--report-path", logs, "--format", "html"],
                     ["--report-set", "hourly", "--site", "shop", "--every", "hour", "--format", "csv",
                      "--table", "errors.statusCodes"],
                     ["--report-set", "gone", "--site", "shop", "--every", "hour"],
                     ["--report-now", "daily"]):
            subprocess.run([TARV, *args], env=env, check=True, capture_output=True, timeout=300)
        # A schedule of two folders, as only a hand-edited file or another client of the API makes one.
        reports_file = os.path.join(data, "reports.json")
        with open(reports_file) as f:
            schedules = json.load(f)
        schedules["reports"].append({"name": "both", "paths": [logs, hostile_logs], "every": "week", "on": "sunday",
                                     "at": "06:00", "period": "yesterday", "format": "text", "keep": 30})
        write_json(reports_file, schedules)
        # Its last scheduled run, a minute ago, wrote nothing.
        write_json(os.path.join(data, "reports-state.json"),
                   {"lastRun": {"both": int(now.timestamp()) - 60}, "failed": {"both": "cannot read the source"}})

        # No context: its disk figures are the test machine's, and a full disk there would add an alert.
        agent_port, agent = start(["--agent", "--no-tls", "--key", AGENT_KEY, "--store", os.path.join(work, "store"), "--no-iis",
                                   "--no-context", "--cpu", "0", "--machine", MACHINE, "--interval", "3600",
                                   "--agent-path", "shop=" + logs, "--agent-path", hostile_logs], agent_env)
        processes.append(agent)
        wait_for(lambda: hello(agent_port, tls=False), 120)
        wait_for(lambda: len([n for _, _, names in os.walk(os.path.join(work, "store"))
                              for n in names if n.endswith(".tarvsum")]) == 2, 240)
        server_port, server = start(["--server", "--no-tls", "--key", SERVER_KEY, "--store", cluster,
                                     "--interval", "3600", "--pull", "http://127.0.0.1:%d=%s" % (agent_port, AGENT_KEY)],
                                    env)
        processes.append(server)

        def pulled():
            status, body, _ = api(server_port, "GET", "/api/cluster/sites", key=SERVER_KEY, timeout=5)
            return status == 200 and len(json.loads(body)["sites"]) == 2
        if not wait_for(pulled, 240):
            sys.exit("the server did not pull the agent's two sites")
        # A server with nothing collected: its daily job still records yesterday's review as one that holds no logs.
        empty_env = dict(env, TARV_PLATFORM_ROOT=os.path.join(work, "empty-root"))
        empty_port, empty = start(["--server", "--no-tls", "--key", SERVER_KEY, "--store", os.path.join(work, "empty"),
                                   "--interval", "3600"], empty_env)
        processes.append(empty)

        def reviewed():
            status, body, _ = api(empty_port, "GET", "/api/reviews?days=30", key=SERVER_KEY, timeout=5)
            return status == 200 and len(json.loads(body)["reviews"]) == 1
        if not wait_for(reviewed, 120):
            sys.exit("the empty server made no review of yesterday")
        print(json.dumps({"base": "http://127.0.0.1:%d" % server_port, "key": SERVER_KEY, "root": root,
                          "emptyBase": "http://127.0.0.1:%d" % empty_port,
                          "cluster": cluster, "yesterday": yesterday, "earlier": earlier, "hostile": HOSTILE,
                          "machine": MACHINE, "logs": logs, "hostileLogs": hostile_logs}), flush=True)
        sys.stdin.read()
    finally:
        for process in reversed(processes):
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
