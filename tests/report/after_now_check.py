#!/usr/bin/env python3
"""A W3C log of 5 lines of yesterday, 30 of this morning, 20 of the last two
hours and 7 stamped an hour after now (a clock ahead), reported with the
built `tarv` over the log and over an agent's summary of it: a window that
ends now (--since 2h, --since 12h) counts the 7 apart as afterNow and says
in the text that a clock is wrong; a window of yesterday, which ends before
now, does not count them apart. A summary of a log stamped wholly after now
is left out of a window that ends now, its lines counted as afterNow.

usage: after_now_check.py <tarv>
"""
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish, pinned_noon  # noqa: E402

TARV = sys.argv[1]


def tarv(env, *args):
    return subprocess.run([TARV, *args], env=env, capture_output=True, text=True, timeout=300)


def stamp(t):
    return t.strftime("%Y-%m-%d %H:%M:%S")


def write_log(folder, noon):
    os.makedirs(folder)
    stamps = [noon - datetime.timedelta(days=1, minutes=i) for i in range(5)]
    stamps += [noon - datetime.timedelta(hours=3, minutes=i) for i in range(30)]
    stamps += [noon - datetime.timedelta(minutes=90 - i) for i in range(20)]
    stamps += [noon + datetime.timedelta(hours=1, minutes=i) for i in range(7)]
    lines = ["#Fields: date time c-ip cs-method cs-uri-stem sc-status time-taken"]
    lines += ["%s 192.0.2.%d GET /p%d 200 15" % (stamp(t), 1 + i % 9, i % 4) for i, t in enumerate(sorted(stamps))]
    with open(os.path.join(folder, "u_ex.log"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return stamps


def lines_of(report):
    for c in report.get("chapters", []):
        if c.get("id") == "inventory":
            return c.get("analyses", {}).get("lines", {})
    return {}


work = tempfile.mkdtemp(prefix="tarv-after-now-")
try:
    noon = pinned_noon()
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"),
               TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"), TARV_TEST_CLOCK=str(int(noon.timestamp())))
    logs = os.path.join(work, "logs")
    stamps = write_log(logs, noon)
    store = os.path.join(work, "store")
    done = tarv(env, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0", "--machine", "web01",
                "--keep-days", "7", "--agent-path", "web=" + logs)
    check(done.returncode == 0, "agent round: %d %r" % (done.returncode, done.stderr[-300:]))
    summary = os.path.join(store, "web", "u_ex.log.tarvsum")
    check(os.path.exists(summary), "no summary: %r" % os.listdir(os.path.join(store, "web")) if os.path.isdir(
        os.path.join(store, "web")) else "no store folder")

    yesterday = (noon - datetime.timedelta(days=1)).date()
    windows = [
        ("since 2h", ["--since", "2h"], noon - datetime.timedelta(hours=2), noon, True),
        ("since 12h", ["--since", "12h"], noon - datetime.timedelta(hours=12), noon, True),
        ("yesterday", ["--from", "%sT00:00:00" % yesterday, "--to", "%sT23:59:59" % yesterday],
         datetime.datetime.combine(yesterday, datetime.time(), datetime.timezone.utc),
         datetime.datetime.combine(yesterday, datetime.time(23, 59, 59), datetime.timezone.utc), False),
    ]
    for source, path in (("the log", os.path.join(logs, "u_ex.log")), ("the summary", summary)):
        for name, args, start, end, ends_now in windows:
            what = "%s, %s" % (source, name)
            inside = sum(1 for t in stamps if start <= t <= end)
            later = sum(1 for t in stamps if t > end)
            done = tarv(env, "--report", path, "--format", "json", *args)
            check(done.returncode == 0, "%s: %d %r" % (what, done.returncode, done.stderr[-300:]))
            lines = lines_of(json.loads(done.stdout)) if done.returncode == 0 else {}
            # A summary the window cuts counts its whole file's lines, and says so.
            total = len(stamps) if source == "the summary" else inside
            check(lines.get("total") == total, "%s: %r lines, expected %d" % (what, lines.get("total"), total))
            check(lines.get("outsideWindow") == len(stamps) - inside, "%s: outside %r" % (what, lines))
            check(lines.get("afterNow") == (later if ends_now else None),
                  "%s: afterNow %r, expected %r" % (what, lines.get("afterNow"), later if ends_now else None))
            text = tarv(env, "--report", path, "--format", "text", *args).stdout
            note = "%d requests stamped after the report's moment" % later
            check((note in text) == ends_now, "%s: the note in the text: %r" % (what, text[:1500]))

    # A clock ahead on a second site: every line of its log lies after now.
    late_logs = os.path.join(work, "late")
    os.makedirs(late_logs)
    late = [noon + datetime.timedelta(hours=2, minutes=i) for i in range(4)]
    with open(os.path.join(late_logs, "u_ex_late.log"), "w") as f:
        f.write("#Fields: date time c-ip cs-method cs-uri-stem sc-status time-taken\n")
        f.write("".join("%s 192.0.2.7 GET /late 200 15\n" % stamp(t) for t in late))
    done = tarv(env, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0", "--machine", "web01",
                "--keep-days", "7", "--agent-path", "web=" + logs, "--agent-path", "late=" + late_logs)
    check(done.returncode == 0, "agent round with the late site: %d %r" % (done.returncode, done.stderr[-300:]))
    for name, path, outside, later in (
            ("the late summary", os.path.join(store, "late", "u_ex_late.log.tarvsum"), len(late), len(late)),
            ("the store", store, len(late) + len(stamps) - 20, len(late) + 7)):
        done = tarv(env, "--report", path, "--format", "json", "--since", "2h")
        check(done.returncode == 0, "%s: %d %r" % (name, done.returncode, done.stderr[-300:]))
        lines = lines_of(json.loads(done.stdout)) if done.returncode == 0 else {}
        check(lines.get("outsideWindow") == outside and lines.get("afterNow") == later,
              "%s, since 2h: outside %r and afterNow %r, expected %d and %d" % (
                  name, lines.get("outsideWindow"), lines.get("afterNow"), outside, later))
finally:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(finish())
