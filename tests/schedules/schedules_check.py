#!/usr/bin/env python3
"""Checks scheduled reports as an administrator meets them: the built `tarv`
with --report-set, --reports, --report-now and --report-remove over tens of MB
of logs of many days, every format read back (the HTML one drawn in headless
Chromium), pruning counted on disk beside another schedule's files and a
user's file, then the reports routes of a running `tarv --server` with curl
and, once the cluster is built in, a report of a site of the cluster store
and a report made on time by the server's round.

usage: schedules_check.py <tarv> <make-bench-logs> <node> <browser check> [cluster]
"""
import csv
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import FAILURES, api, expect, free_port, hello, pinned_noon, wait_for  # noqa: E402

TARV, MAKE_LOGS, NODE, BROWSER_CHECK = sys.argv[1:5]
CLUSTER = len(sys.argv) > 5 and sys.argv[5] == "cluster"
KEY = "SCHEDULES-CHECK-KEY-01"


def tarv(env, *args):
    run = subprocess.run([TARV, *args], env=env, capture_output=True, text=True, timeout=600)
    return run.returncode, run.stdout, run.stderr


def curl(port, method, path, body=None, key=KEY):
    return api(port, method, path, body, key, timeout=120)


# Every process's clock starts at noon of today: the runs are named by the day
# the check expects, whenever it runs.
NOON = pinned_noon()
CLOCK = {"TARV_TEST_CLOCK": str(int(NOON.timestamp()))}


def today():
    return NOON.strftime("%Y%m%d")


def check_commands(env, data, logs):
    out = os.path.join(data, "made")
    code, stdout, stderr = tarv(env, "--report-set", "Web", "--report-path", logs, "--period", "7d")
    expect("set added", code == 0 and stdout.splitlines() ==
           ["Web: added", "  every day at 06:00, 7d, html, keep 30", "  from " + logs], stdout + stderr)
    code, stdout, _ = tarv(env, "--report-set", "WEB", "--every", "week", "--on", "monday", "--out", out,
                           "--keep", "2", "--period", "lastWeek")
    expect("set changed", code == 0 and stdout.splitlines()[:2] ==
           ["WEB: changed", "  every week monday at 06:00, lastWeek, html, keep 2"], stdout)
    for name, fmt in (("web-json", "json"), ("web-csv", "csv"), ("web-text", "text")):
        code, stdout, stderr = tarv(env, "--report-set", name, "--report-path", logs, "--every", "hour",
                                    "--format", fmt, "--out", out, "--period", "3650d")
        expect("set " + name, code == 0 and stdout.splitlines()[1] == "  every hour, 3650d, %s, keep 30" % fmt,
               stdout + stderr)
    reports_file = os.path.join(data, "reports.json")
    before = open(reports_file).read()
    code, _, stderr = tarv(env, "--report-set", "bad", "--site", "shop", "--every", "15min")
    expect("invalid set", code == 2 and stderr == "bad: --every takes day, week, hour, or a length of time such as 15m\n",
           stderr)
    code, _, stderr = tarv(env, "--report-set", "a/b", "--site", "shop")
    expect("invalid name", code == 2 and "a report needs a name that works as a file name" in stderr, stderr)
    code, _, stderr = tarv(env, "--report-remove", "nothing")
    expect("remove missing", code == 2 and stderr == "no report called nothing (use --reports for the list)\n", stderr)
    code, _, stderr = tarv(env, "--report-set", "x", "--site", "s", "--server")
    expect("stands alone", code == 2 and stderr == "--report-set and --report-remove stand on their own: --report-set\n",
           stderr)
    expect("file untouched", open(reports_file).read() == before)

    code, stdout, _ = tarv(env, "--reports")
    status = json.loads(stdout)
    expect("reports", code == 0 and [r["name"] for r in status["reports"]] ==
           ["Web", "web-json", "web-csv", "web-text"] and status["file"] == reports_file, stdout)
    expect("reports out", status["reports"][0]["out"] == out and "lastRun" not in status["reports"][0], stdout)
    # A relative --out or --report-path is kept as what it names where it was
    # given, not later against the server's working folder.
    given = subprocess.run([TARV, "--report-set", "rel", "--report-path", "logs/../in", "--out", "made-rel"], cwd=data,
                           env=env, capture_output=True, text=True, timeout=60)
    code, stdout, _ = tarv(env, "--reports")
    stored = {r["name"]: (r.get("path"), r.get("out")) for r in json.loads(stdout)["reports"]} if code == 0 else {}
    got = (given.returncode, stored.get("rel"))
    expect("a relative --report-path and --out are stored whole",
           got == (0, (os.path.join(data, "in"), os.path.join(data, "made-rel"))), repr(got) + given.stderr)
    tarv(env, "--report-remove", "rel")

    # A file of another schedule and a user's file share the folder; older
    # outputs of Web lie there already.
    for name in ("Web-20200101.html", "Web-20200102.json", "web-json-20200101.json", "Web-notes.txt",
                 "Web-extra-20200101.html"):
        with open(os.path.join(out, name), "w") as f:
            f.write("old")
    made = {}
    for name in ("Web", "web-json", "web-csv", "web-text"):
        code, stdout, stderr = tarv(env, "--report-now", name)
        made[name] = stdout.strip()
        expect("report-now " + name, code == 0 and os.path.isfile(made[name]), stdout + stderr)
    expect("named by run date", made["Web"] == os.path.join(out, "Web-%s.html" % today()), made["Web"])
    # The hourly schedules name each run with its hour and minute too.
    for name, extension in (("web-json", "json"), ("web-csv", "csv"), ("web-text", "txt")):
        expect("named by run time " + name,
               re.fullmatch(r"%s-%s-\d{4}\.%s" % (name, today(), extension), os.path.basename(made[name])), made[name])
    names = sorted(os.listdir(out))
    expect("pruned to keep 2", names == sorted(["Web-20200102.json", "Web-%s.html" % today(), "Web-notes.txt",
                                                "Web-extra-20200101.html", "web-json-20200101.json"] +
                                               [os.path.basename(made[n]) for n in ("web-json", "web-csv", "web-text")]),
           repr(names))
    code, _, stderr = tarv(env, "--report-now", "web")
    expect("report-now exact name", code == 2 and stderr.startswith("no report called web in "), stderr)

    # Every format reads back; the JSON counts every line of the logs.
    report = json.load(open(made["web-json"]))
    expect("json requests", report["summary"]["requests"] > 100000, repr(report["summary"]))
    expect("json period", report["chapters"][0]["analyses"]["period"]["days"] >= 10, "")
    rows = list(csv.reader(io.StringIO(open(made["web-csv"], newline="").read())))
    expect("csv", len(rows) >= 1 and rows[0][0] == "code", repr(rows[:2]))
    text = open(made["web-text"]).read()
    expect("text", len(text) > 200, text[:200])
    html = open(made["Web"]).read()
    expect("html", "<!--REPORT-->" not in html and '"summary"' in html, html[:200])
    # Web covers last week, older than the logs; the page of all of them is
    # the one a browser draws.
    tarv(env, "--report-set", "all", "--report-path", logs, "--period", "3650d", "--out", out)
    code, stdout, stderr = tarv(env, "--report-now", "all")
    drawn = subprocess.run([NODE, BROWSER_CHECK, stdout.strip()], capture_output=True, text=True, timeout=300)
    expect("html drawn", drawn.returncode == 0, drawn.stdout + drawn.stderr)

    tarv(env, "--report-set", "gone", "--site", "nowhere")
    code, _, stderr = tarv(env, "--report-now", "gone")
    expect("unknown site", code == 1 and stderr == "report gone failed: this server does not collect a site called nowhere\n",
           stderr)
    tarv(env, "--report-remove", "gone")
    code, stdout, _ = tarv(env, "--report-remove", "ALL")
    expect("removed", code == 0 and stdout == "ALL: removed\n", stdout)
    return out


def check_routes(env, data, out, logs):
    port = free_port()
    server = subprocess.Popen([TARV, "--server", "--no-tls", "--bind", "127.0.0.1", "--port", str(port), "--key", KEY],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        wait_for(lambda: hello(port, tls=False))
        status, body, _ = curl(port, "GET", "/api/reports")
        listing = json.loads(body)
        expect("list", status == 200 and listing.get("writable") is True, body[:300])
        web = listing["reports"][0]
        files = [f["name"] for f in web["files"]]
        expect("list files newest first, only the outputs", files[0] == "Web-%s.html" % today() and
               "Web-notes.txt" not in files, repr(files))

        name = next(n for n in os.listdir(out) if n.startswith("web-json-%s-" % today()))
        status, body, kind = curl(port, "GET", "/api/reports/file?name=web-json&file=" + name)
        expect("fetch", status == 200 and kind == "application/json; charset=utf-8" and
               body == open(os.path.join(out, name), "rb").read(), "%d %s" % (status, kind))
        status, body, _ = curl(port, "GET", "/api/reports/file?name=web-json&file=" + name, key="")
        expect("fetch without key", status == 401, "%d" % status)
        # An HTML report is a page like the program's own: no other page may frame it.
        head = os.path.join(data, "html-head")
        status, body, kind = api(port, "GET", "/api/reports/file?name=Web&file=Web-%s.html" % today(), key=KEY,
                                 headers_out=head)
        lines = [line.strip().lower() for line in open(head).read().splitlines()]
        expect("an HTML report forbids framing", status == 200 and kind == "text/html; charset=utf-8" and
               "content-security-policy: frame-ancestors 'none'" in lines and "x-frame-options: deny" in lines,
               "%d %s %r" % (status, kind, lines))
        for bad in ("../reports.json", "web-json-..%2Freports.json", "web-json-%2E%2E", "web-json-a%5Cb"):
            status, body, _ = curl(port, "GET", "/api/reports/file?name=web-json&file=" + bad)
            expect("refused " + bad, status == 400 and json.loads(body).get("error") == "badName", body)
        os.symlink(os.path.join(data, "reports.json"), os.path.join(out, "web-json-20200105.json"))
        status, body, _ = curl(port, "GET", "/api/reports/file?name=web-json&file=web-json-20200105.json")
        expect("link refused", status == 404, body)

        status, body, _ = curl(port, "POST", "/api/reports/run?name=WEB-CSV")
        made = json.loads(body)
        expect("run", status == 200 and made.get("name") == "web-csv" and os.path.isfile(made.get("file", "")), body)
        status, body, _ = curl(port, "GET", "/api/reports/run?name=web-csv")
        expect("run is POST only", status == 405, body)

        schedules = json.loads(open(os.path.join(data, "reports.json")).read())["reports"]
        schedules.append({"name": "bad", "site": "shop", "keep": 0})
        status, body, _ = curl(port, "PUT", "/api/reports", json.dumps({"reports": schedules}))
        answer = json.loads(body)
        expect("put invalid", status == 200 and answer.get("saved") is False and
               answer["results"][-1] == {"name": "bad", "ok": False, "error": "rep.keep"}, body)
        schedules[-1]["keep"] = 3
        status, body, _ = curl(port, "PUT", "/api/reports", json.dumps(schedules))
        answer = json.loads(body)
        expect("put", answer.get("saved") is True and answer.get("count") == len(schedules), body)
        status, body, _ = curl(port, "PUT", "/api/reports", "{")
        expect("put bad body", status == 400, body)
        check_out_folders(port, data)
    finally:
        server.terminate()
        server.wait(timeout=30)


def check_out_folders(port, data):
    """A key holder names no folder outside the data folder, and a file of
    an output folder that no run wrote is neither listed nor served."""
    outside = os.path.join(data, "..", "..", "..", "etc")
    os.makedirs(outside, exist_ok=True)
    with open(os.path.join(outside, "shadow-"), "w") as f:
        f.write("root:secret\n")
    for out in (outside, os.path.abspath(outside)):
        status, body, _ = curl(port, "PUT", "/api/reports", json.dumps([{"name": "shadow", "site": "s", "out": out}]))
        answer = json.loads(body)
        expect("out outside refused " + out, answer.get("saved") is False and
               answer["results"] == [{"name": "shadow", "ok": False, "error": "rep.outData"}], body)
    inside = os.path.join(data, "shadow-out")
    status, body, _ = curl(port, "PUT", "/api/reports", json.dumps([{"name": "shadow", "site": "s", "out": inside}]))
    expect("out inside saved", json.loads(body).get("saved") is True, body)
    with open(os.path.join(inside, "shadow-"), "w") as f:
        f.write("not made by a run\n")
    status, body, _ = curl(port, "GET", "/api/reports")
    listed = json.loads(body)["reports"][0]["files"]
    expect("stray file not listed", listed == [], body[:300])
    status, body, _ = curl(port, "GET", "/api/reports/file?name=shadow&file=shadow-")
    expect("stray file not served", status == 400 and b"secret" not in body and b"made" not in body, body)


def check_site(env, data, logs):
    """Summaries of the site shop of two machines, made by agents and laid in
    the cluster store (<store>/<machine>/<site>/<file>.tarvsum), make one
    report."""
    lines = 0
    for index, machine in enumerate(("web01", "web02")):
        source = os.path.join(data, "..", "source-" + machine)
        os.makedirs(source)
        shutil.copy(os.path.join(logs, "u_ex%d.log" % index), source)
        store = os.path.join(data, "..", "store-" + machine)
        code, _, stderr = tarv(env, "--agent", "--once", "--store", store, "--agent-path", "shop=" + source,
                               "--machine", machine)
        expect("agent " + machine, code == 0, stderr)
        folder = os.path.join(data, "cluster", machine, "shop")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(os.path.join(store, "shop", "u_ex%d.log.tarvsum" % index), folder)
        lines += sum(1 for line in open(os.path.join(source, "u_ex%d.log" % index), "rb") if not line.startswith(b"#"))
    tarv(env, "--report-set", "shop", "--site", "shop", "--period", "3650d", "--format", "json")
    # The command line collects nothing: only a running server knows its store.
    code, _, stderr = tarv(env, "--report-now", "shop")
    expect("site report outside a server", code == 1 and "does not collect a site called shop" in stderr, stderr)
    port = free_port()
    server = subprocess.Popen([TARV, "--server", "--no-tls", "--bind", "127.0.0.1", "--port", str(port), "--key", KEY],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        wait_for(lambda: hello(port, tls=False))
        status, body, _ = curl(port, "POST", "/api/reports/run?name=shop")
        made = json.loads(body) if status == 200 else {}
        expect("site report", status == 200 and os.path.isfile(made.get("file", "")), body[:300])
        if made.get("file"):
            report = json.load(open(made["file"]))
            expect("site requests", report["summary"]["requests"] == lines, "%r != %d" % (report["summary"], lines))
    finally:
        server.terminate()
        server.wait(timeout=30)


def check_due_run(env, data, logs):
    """A server whose state file says the last run was two days ago makes the
    daily report at its first round."""
    with open(os.path.join(data, "reports.json"), "w") as f:
        json.dump({"reports": [{"name": "due", "path": logs, "period": "3650d", "format": "json", "keep": 1}]}, f)
    with open(os.path.join(data, "reports-state.json"), "w") as f:
        json.dump({"lastRun": {"due": int(NOON.timestamp()) - 2 * 86400}}, f)
    port = free_port()
    server = subprocess.Popen([TARV, "--server", "--no-tls", "--bind", "127.0.0.1", "--port", str(port), "--key", KEY],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    target = os.path.join(data, "reports", "due-%s.json" % today())
    try:
        deadline = time.time() + 120
        while time.time() < deadline and not os.path.exists(target):
            time.sleep(0.5)
        expect("due report made", os.path.exists(target), target)
        state = json.load(open(os.path.join(data, "reports-state.json")))
        expect("state moved", state["lastRun"]["due"] >= NOON.timestamp(), repr(state))
    finally:
        server.terminate()
        _, stderr = server.communicate(timeout=30)
    expect("due line", b"Tarv: report due written to " + target.encode() in stderr, stderr[-500:])


def check_parallel_sets(root, logs):
    """Twenty administrators add a schedule each at the same moment: all
    twenty are kept."""
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(root, "parallel"), **CLOCK)
    env.pop("TARV_REPORTS", None)
    runs = [subprocess.Popen([TARV, "--report-set", "r%02d" % i, "--report-path", logs], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for i in range(20)]
    codes = [run.wait(timeout=300) for run in runs]
    expect("twenty parallel sets exit 0", codes == [0] * 20, repr(codes))
    code, stdout, _ = tarv(env, "--reports")
    names = sorted(r["name"] for r in json.loads(stdout)["reports"]) if code == 0 else []
    expect("twenty schedules kept", names == ["r%02d" % i for i in range(20)], repr(names))


def check_two_servers_one_run(root, logs):
    """Two servers on one data folder find the same schedule due: one of them
    makes it."""
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(root, "two"), **CLOCK)
    env.pop("TARV_REPORTS", None)
    data = os.path.join(env["TARV_PLATFORM_ROOT"], "var", "lib", "tarv")
    os.makedirs(data)
    with open(os.path.join(data, "reports.json"), "w") as f:
        json.dump({"reports": [{"name": "due", "path": logs, "period": "3650d", "format": "json", "keep": 1}]}, f)
    with open(os.path.join(data, "reports-state.json"), "w") as f:
        json.dump({"lastRun": {"due": int(NOON.timestamp()) - 2 * 86400}}, f)
    servers = [subprocess.Popen([TARV, "--server", "--no-tls", "--bind", "127.0.0.1", "--port", str(free_port()),
                                 "--key", KEY], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
               for _ in range(2)]
    target = os.path.join(data, "reports", "due-%s.json" % today())
    try:
        expect("due report made", wait_for(lambda: os.path.exists(target) or None, 120), target)
        time.sleep(5)
    finally:
        lines = b""
        for server in servers:
            server.terminate()
            lines += server.communicate(timeout=60)[1]
    expect("made once by two servers", lines.count(b"Tarv: report due written to ") == 1, lines[-800:])


def main():
    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ, TARV_PLATFORM_ROOT=root, **CLOCK)
        env.pop("TARV_REPORTS", None)
        data = os.path.join(root, "var", "lib", "tarv")
        logs = os.path.join(root, "logs")
        os.makedirs(logs)
        for index in range(3):
            subprocess.run([sys.executable, MAKE_LOGS, os.path.join(logs, "u_ex%d.log" % index), "12M",
                            "--days", "12", "--seed", str(index + 1)], check=True)
        out = check_commands(env, data, logs)
        check_parallel_sets(root, logs)
        check_routes(env, data, out, logs)
        if CLUSTER:
            check_site(env, data, logs)
            check_due_run(env, data, logs)
            check_two_servers_one_run(root, logs)
    for failure in FAILURES:
        print("FAIL", failure)
    print("%d passed, %d failed" % (0 if FAILURES else 1, 1 if FAILURES else 0))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
