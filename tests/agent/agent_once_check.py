#!/usr/bin/env python3
"""Runs `tarv --agent --once` as an administrator would, against a folder of
logs that grows, is cut, replaced and aged between the runs with the shell's
own tools, and reads the store it leaves with Python.

usage: agent_once_check.py <tarv> <make-bench-logs>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

TARV, MAKE_LOGS = sys.argv[1], sys.argv[2]
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def shell(command):
    subprocess.run(["sh", "-c", command], check=True)


def tail(store, site, name):
    path = os.path.join(store, site, name + ".tarvsum.tail")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return [int(n) for n in f.read().split()]


def without_lines(value):
    """The value without its sample lines, which a summary does not keep."""
    if isinstance(value, dict):
        return {k: without_lines(v) for k, v in value.items()
                if k != "linesSeen" and not (k == "lines" and isinstance(v, list))}
    if isinstance(value, list):
        return [without_lines(v) for v in value]
    return value


def report_of(path):
    """The report of a log or summary, without what describes its source (the
    inventory chapter) and without sample lines."""
    done = subprocess.run([TARV, "--report", path, "--format", "json"], capture_output=True, text=True,
                          env=ENV, timeout=300)
    check(done.returncode == 0, "report of %s: %s" % (path, done.stderr))
    report = json.loads(done.stdout)
    for key in ("generatedAt", "linesOnAgent", "sources", "scan", "lineSchemas"):
        report.pop(key, None)
    report["chapters"] = [c for c in report["chapters"] if c.get("id") != "inventory"]
    return without_lines(report)


def agent(store, *more):
    done = subprocess.run([TARV, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0",
                           "--machine", "web01", "--agent-path", "web=" + LOGS] + list(more),
                          capture_output=True, text=True, env=ENV, timeout=300)
    try:
        status = json.loads(done.stdout)
    except ValueError:
        FAILURES.append("the status is not JSON: %r %r" % (done.stdout[:200], done.stderr))
        status = {}
    return done.returncode, status


work = tempfile.mkdtemp(prefix="tarv-agent-once-")
try:
    ENV = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"),
               TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"))
    LOGS = os.path.join(work, "logs")
    STORE = os.path.join(work, "store")
    os.makedirs(LOGS)
    log = os.path.join(LOGS, "u_ex260301.log")
    subprocess.run([sys.executable, MAKE_LOGS, log, "3M", "--seed", "4", "--days", "2", "--field-sets", "3"],
                   check=True, capture_output=True)
    with open(log, "rb") as f:
        full = f.read()
    first = full.rfind(b"\n", 0, len(full) // 3) + 1
    with open(log, "wb") as f:
        f.write(full[:first])
    subprocess.run([sys.executable, MAKE_LOGS, os.path.join(LOGS, "old.log"), "200K", "--seed", "5"], check=True,
                   capture_output=True)
    shell("gzip -k '%s'" % os.path.join(LOGS, "old.log") + " && mv '%s.gz' '%s'" % (
        os.path.join(LOGS, "old.log"), os.path.join(LOGS, "older.log.gz")))
    shell("touch -d '1 hour ago' '%s'/*" % LOGS)
    # A log changed in the second its summary is made is summarised again
    # next time; the touch changed them all.
    touched = int(time.time())
    while int(time.time()) <= touched:
        time.sleep(0.05)

    code, status = agent(STORE)
    check(code == 0, "first run: exit %d" % code)
    check(status.get("role") == "agent" and status.get("machine") == "web01", "status head: %r" % status)
    check(status.get("lastRound", {}).get("built") == 3, "first run built: %r" % status.get("lastRound"))
    check([s["name"] for s in status.get("sites", [])] == ["web"], "sites: %r" % status.get("sites"))
    check(tail(STORE, "web", "u_ex260301.log")[0] == first, "offset after the first run")
    check(tail(STORE, "web", "older.log.gz")[0] == os.path.getsize(os.path.join(LOGS, "old.log")),
          "a .gz log's .tail covers its unpacked text: %r" % tail(STORE, "web", "older.log.gz"))
    # offset, head identity, head length, forwarded offset, held since: the
    # head is the pair after the offset; with no forwarder the forwarded
    # offset follows the summary's.
    head_identity = tail(STORE, "web", "u_ex260301.log")[1:3]

    # Lines appended with printf, the last one half written: the offset moves
    # to the end of the last whole line, the other logs are not touched.
    rest = full[first:]
    step = rest.rfind(b"\n", 0, len(rest) // 2) + 1
    with open(os.path.join(work, "next"), "wb") as f:
        f.write(rest[:step + 25])
    shell("printf '%%s' \"$(cat '%s')\" >> '%s'" % (os.path.join(work, "next"), log))
    code, status = agent(STORE)
    check(code == 0 and status["lastRound"]["built"] == 1 and status["lastRound"]["upToDate"] == 2,
          "after printf: %r" % status.get("lastRound"))
    check(tail(STORE, "web", "u_ex260301.log") == [first + step] + head_identity + [first + step, 0],
          "offset after printf: %r" % tail(STORE, "web", "u_ex260301.log"))
    with open(log, "ab") as f:
        f.write(rest[step + 25:])
    code, status = agent(STORE)
    check(tail(STORE, "web", "u_ex260301.log")[0] == len(full), "offset at the end")

    # The grown summary reports what the whole log reports.
    summary = os.path.join(STORE, "web", "u_ex260301.log.tarvsum")
    check(report_of(summary) == report_of(log), "the grown summary reports otherwise than its log")

    # Cut below the offset: rebuilt, same head.
    shell("truncate -s %d '%s'" % (first, log))
    code, status = agent(STORE)
    check(code == 0 and tail(STORE, "web", "u_ex260301.log") == [first] + head_identity + [first, 0],
          "after truncate: %r" % tail(STORE, "web", "u_ex260301.log"))

    # The first bytes replaced: rebuilt with a new identity.
    shell("printf '#Software: X' | dd of='%s' bs=1 conv=notrunc status=none" % log)
    code, status = agent(STORE)
    now = tail(STORE, "web", "u_ex260301.log")
    check(code == 0 and now[0] == first and now[1:3] != head_identity, "after a new head: %r" % now)

    # Aged: a log and its summary older than the days kept are left and pruned.
    shell("touch -d '10 days ago' '%s' '%s'/web/u_ex260301.log.tarvsum*" % (log, STORE))
    code, status = agent(STORE, "--keep-days", "7")
    check(code == 0 and status["lastRound"]["prunedTotal"] == 1, "pruned: %r" % status.get("lastRound"))
    check(not os.path.exists(summary) and tail(STORE, "web", "u_ex260301.log") is None, "the aged summary stays")
    check(status["sites"][0]["files"] == 2, "an aged log still counts: %r" % status["sites"])

    # A log whose summary cannot be written: exit 1, the error in the status.
    broken = os.path.join(work, "broken")
    os.makedirs(broken)
    with open(os.path.join(broken, "web"), "w") as f:
        f.write("a file where the site folder goes")
    code, status = agent(broken)
    check(code == 1 and status["lastRound"]["errors"] == 2 and status["sites"][0]["error"] == "cannotWrite",
          "failing logs: exit %d, %r" % (code, status.get("sites")))

    # Refused combinations.
    done = subprocess.run([TARV, "--agent", "--once", "--pull", "a=b"], capture_output=True, text=True, env=ENV)
    check(done.returncode == 2 and "--pull belongs to --server" in done.stderr, "--pull: %r" % done.stderr)
finally:
    shutil.rmtree(work, ignore_errors=True)

for failure in FAILURES:
    print("FAIL:", failure)
sys.exit(1 if FAILURES else 0)
