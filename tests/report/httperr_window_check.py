#!/usr/bin/env python3
"""An HTTP.sys error log `httperr1.log` of yesterday's 1,000 AppOffline lines
and ten QueueFull lines of another day, reported for yesterday with the
built `tarv`: (a) read directly with --from/--to; (b) with the ten stamped
three days ahead, through `tarv --agent --once --keep-days 7`, which leaves
them out, and a report of yesterday over its summary; (c) with the ten
stamped tomorrow, which the agent keeps and the window cuts from the
summary. No report holds 1,010 anywhere (but in what (c) marks as
covering the whole file: its file's lines, its queues); the lines, the
categories and the finding errors.httpSysServiceUnavailable count 1,000 and never name
QueueFull; (b) says that ten lines were left out and why; (c) marks the
tables and the finding that still cover the whole file, in the JSON, the
text and the CSV, and a window of tomorrow alone counts the ten; and
`tarv --summary` of the log says it holds 1,010 lines.

usage: httperr_window_check.py <tarv>
"""
import csv
import datetime
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish, pinned_noon  # noqa: E402

TARV = sys.argv[1]
FIELDS = ("#Fields: date time c-ip c-port s-ip s-port cs-version cs-method cs-uri streamid sc-status s-siteid "
          "s-reason s-queuename")


def tarv(env, *args):
    return subprocess.run([TARV, *args], env=env, capture_output=True, text=True, timeout=300)


def found_1010(value, where="report", but_whole_files=False, named=frozenset()):
    """Where the value holds 1,010; with but_whole_files, not looking into
    what is marked as covering whole files (the summary's own lines, the
    tables a window cannot cut): an object marked "wholeFile", or members an
    object above names in "wholeFileMembers"."""
    if isinstance(value, dict):
        if but_whole_files and value.get("wholeFile") is True:
            return []
        if but_whole_files:
            named = named | frozenset(value.get("wholeFileMembers", []))
        return [f for key, item in value.items() if key not in named
                for f in found_1010(item, where + "." + key, but_whole_files, named)]
    if isinstance(value, list):
        return [f for item in value for f in found_1010(item, where + "[]", but_whole_files, named)]
    if isinstance(value, str):
        return [where + ": " + value] if "1,010" in value or "1010" in value else []
    if isinstance(value, (int, float)) and not isinstance(value, bool) and value == 1010:
        return [where + " = 1010"]
    return []


def analysis(report, chapter, name):
    for c in report.get("chapters", []):
        if c.get("id") == chapter:
            return c.get("analyses", {}).get(name, {})
    return {}


def finding(report, code):
    return next((a for a in report.get("advice", []) if a.get("code") == code), {})


def write_log(folder, yesterday, other):
    os.makedirs(folder)
    lines = [FIELDS]
    for i in range(1000):
        lines.append("%s %02d:%02d:%02d 192.0.2.%d 5%04d 10.0.0.4 443 HTTP/1.1 GET /a - 503 2 AppOffline Shop"
                     % (yesterday, i // 60 % 24, i % 60, i * 7 % 60, 1 + i % 9, i))
    lines += ["%s 10:00:0%d 192.0.2.66 6000%d 10.0.0.4 443 HTTP/1.1 GET /b - 503 2 QueueFull Shop" % (other, i, i)
              for i in range(10)]
    with open(os.path.join(folder, "httperr1.log"), "w") as f:
        f.write("\n".join(lines) + "\n")


def report_of(env, path, day, what, fmt="json", *extra):
    window = ["--from", "%sT00:00:00" % day, "--to", "%sT23:59:59" % day]
    done = tarv(env, "--report", path, "--format", fmt, *window, *extra)
    check(done.returncode == 0, "%s: %d %r" % (what, done.returncode, done.stderr[-300:]))
    if fmt != "json":
        return done.stdout
    return json.loads(done.stdout) if done.returncode == 0 else {}


def expect_yesterday(report, what, whole_file):
    found = found_1010(report, but_whole_files=whole_file)
    check(not found, "%s: 1,010 in the report: %r" % (what, found[:10]))
    rejections = analysis(report, "errors", "httpSysRejections")
    check(rejections.get("lines") == 1000 and rejections.get("withoutIdle") == 1000,
          "%s: lines %r" % (what, {k: rejections.get(k) for k in ("lines", "withoutIdle", "byCategory")}))
    check(rejections.get("byCategory", {}).get("serviceUnavailable") == 1000,
          "%s: byCategory %r" % (what, rejections.get("byCategory")))
    shares = [r.get("share") for r in rejections.get("reasons", [])]
    check(all(s <= 1 for s in shares), "%s: reason shares %r" % (what, shares))
    unavailable = finding(report, "errors.httpSysServiceUnavailable")
    values = unavailable.get("values", {})
    check(values.get("requests") == 1000 and values.get("reason") == "AppOffline",
          "%s: the finding %r" % (what, unavailable))
    check("QueueFull" not in json.dumps(report.get("advice")), "%s: QueueFull named: %r" % (what, report.get("advice")))
    # The lines and categories are the window's; the tables of the error
    # log and the finding that names one of its reasons cover the whole file.
    dropped = analysis(report, "errors", "droppedConnections")
    check("wholeFile" not in rejections and "wholeFile" not in dropped,
          "%s: the window's counts marked as the whole file's" % what)
    marks = [rejections.get("wholeFileMembers"), dropped.get("wholeFileMembers"), bool(unavailable.get("wholeFile"))]
    expected = ([["reasons", "queues", "parseClients", "parseUrls"], ["reasons", "queues"], True] if whole_file
                else [None, None, False])
    check(marks == expected, "%s: whole-file marks %r, expected %r" % (what, marks, expected))


def agent_store(env, logs, store):
    done = tarv(env, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0", "--machine", "web01",
                "--keep-days", "7", "--agent-path", "web=" + logs)
    check(done.returncode == 0, "agent round: %d %r" % (done.returncode, done.stderr[-300:]))
    return os.path.join(store, "web", "httperr1.log.tarvsum")


work = tempfile.mkdtemp(prefix="tarv-httperr-window-")
try:
    noon = pinned_noon()
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"),
               TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"), TARV_TEST_CLOCK=str(int(noon.timestamp())))
    today = noon.date()
    yesterday = today - datetime.timedelta(days=1)
    tomorrow = today + datetime.timedelta(days=1)

    # (a) and (b): the ten three days ahead.
    far = os.path.join(work, "far")
    write_log(far, yesterday, today + datetime.timedelta(days=3))
    direct = report_of(env, os.path.join(far, "httperr1.log"), yesterday, "the log read directly")
    expect_yesterday(direct, "the log read directly", False)
    lines = analysis(direct, "inventory", "lines")
    check(lines.get("outsideWindow") == 10, "the log read directly: outside the window %r" % lines)

    summary = agent_store(env, far, os.path.join(work, "far-store"))
    stored = report_of(env, summary, yesterday, "the agent's summary")
    expect_yesterday(stored, "the agent's summary", False)
    lines = analysis(stored, "inventory", "lines")
    check(lines.get("farDayErrorLines") == 10 and "farDayRequests" not in lines,
          "the agent's summary: lines left out %r" % lines)
    text = report_of(env, summary, yesterday, "the agent's summary as text", "text")
    check("10 HTTP.sys error-log lines left out: stamped more than a day ahead of the agent's clock" in text,
          "the text says what was left out and why: %r" % text[:800])

    # (c): the ten tomorrow, kept by the agent and cut by the window.
    near = os.path.join(work, "near")
    write_log(near, yesterday, tomorrow)
    summary = agent_store(env, near, os.path.join(work, "near-store"))
    stored = report_of(env, summary, yesterday, "the summary cut by the window")
    expect_yesterday(stored, "the summary cut by the window", True)
    check("farDayErrorLines" not in analysis(stored, "inventory", "lines"), "nothing was left out")
    text = report_of(env, summary, yesterday, "the cut summary as text", "text")
    check("(whole files)" in text, "the text marks the finding that covers the whole file: %r" % text[:800])
    table = report_of(env, summary, yesterday, "the cut summary as CSV", "csv", "--table", "errors.httpSysRejections")
    rows = list(csv.DictReader(io.StringIO(table)))
    check(rows and "wholeFile" not in rows[0] and rows[0].get("lines") == "1000"
          and rows[0].get("wholeFileMembers") == "reasons queues parseClients parseUrls",
          "the CSV row holds the window's lines and names the lists of the whole file: %r" % table[:400])
    table = report_of(env, summary, yesterday, "the cut summary's queues as CSV", "csv", "--table",
                      "errors.httpSysRejections.queues")
    rows = list(csv.DictReader(io.StringIO(table)))
    check(rows and rows[0].get("wholeFile") == "true" and rows[0].get("serviceUnavailable") == "1010",
          "the CSV rows of the queues cover the whole file and say so: %r" % table[:400])
    ahead = report_of(env, summary, tomorrow, "tomorrow alone")
    rejections = analysis(ahead, "errors", "httpSysRejections")
    check(rejections.get("lines") == 10 and "queues" in rejections.get("wholeFileMembers", []),
          "tomorrow alone: %r" % {k: rejections.get(k) for k in ("lines", "wholeFileMembers")})
    check(finding(ahead, "errors.httpSysServiceUnavailable").get("values", {}).get("requests") == 10,
          "tomorrow's finding: %r" % ahead.get("advice"))

    # A summary of the log says how many of its lines it holds.
    made = tarv(env, "--summary", os.path.join(near, "httperr1.log"), "--out", os.path.join(work, "s.tarvsum"))
    check(made.returncode == 0 and made.stderr.startswith("Tarv: summary of 1010 lines in "),
          "--summary of the error log: %d %r" % (made.returncode, made.stderr))
finally:
    shutil.rmtree(work, ignore_errors=True)

sys.exit(finish())
