#!/usr/bin/env python3
"""A log of yesterday's 1,000 clean lines and ten stamped three days ahead
(client 10.0.0.66, 500s on /far-ahead) goes through `tarv --agent --once
--keep-days 7`. The review of yesterday made from that store with `tarv
--review` holds 1,000 requests and no finding that covers whole files; the
report of yesterday from the summary holds nothing of the ten (no 1,010
anywhere, no client or URL of theirs, nothing marked as covering whole
files), says that ten requests were left out, and its text says why.

usage: far_days_check.py <tarv>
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


def nowhere(value, where="report"):
    """What in the value is a number 1010, names the ten lines' client or
    URL, or marks whole files."""
    found = []
    if isinstance(value, dict):
        for key, item in value.items():
            if key == "wholeFile" and item is True:
                found.append(where + ".wholeFile")
            found += nowhere(item, where + "." + key)
    elif isinstance(value, list):
        for item in value:
            found += nowhere(item, where + "[]")
    elif isinstance(value, str):
        if "10.0.0.66" in value or "/far-ahead" in value:
            found.append(where + ": " + value)
    elif isinstance(value, (int, float)) and not isinstance(value, bool) and value == 1010:
        found.append(where + " = 1010")
    return found


work = tempfile.mkdtemp(prefix="tarv-far-days-")
try:
    # The days follow the program's clock, pinned so that a run across
    # midnight keeps its yesterday.
    noon = pinned_noon()
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"),
               TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"), TARV_TEST_CLOCK=str(int(noon.timestamp())))
    logs = os.path.join(work, "logs")
    store = os.path.join(work, "store")
    os.makedirs(logs)
    today = noon.date()
    yesterday = today - datetime.timedelta(days=1)
    ahead = today + datetime.timedelta(days=3)
    lines = ["#Fields: date time c-ip cs-method cs-uri-stem sc-status time-taken"]
    for i in range(1000):
        lines.append("%s %02d:%02d:%02d 10.0.0.%d GET /a 200 5" % (yesterday, i // 60 % 24, i % 60, i * 7 % 60,
                                                                   1 + i % 9))
    lines += ["%s 10:00:0%d 10.0.0.66 GET /far-ahead 500 5" % (ahead, i) for i in range(10)]
    name = "u_ex%s.log" % yesterday.strftime("%y%m%d")
    with open(os.path.join(logs, name), "w") as f:
        f.write("\n".join(lines) + "\n")

    done = tarv(env, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0", "--machine", "web01",
                "--keep-days", "7", "--agent-path", "web=" + logs)
    check(done.returncode == 0, "agent round: %d %r" % (done.returncode, done.stderr[-300:]))
    summary = os.path.join(store, "web", name + ".tarvsum")

    made = tarv(env, "--review", "--store", store)
    review = json.loads(made.stdout) if made.returncode == 0 else {}
    check(review.get("day") == str(yesterday) and review.get("requests") == 1000,
          "the review of yesterday: %r" % (made.stdout[:300] + made.stderr))
    check(not review.get("wholeFileSummaries"), "the review's summaries follow its day: %r" % made.stdout[:300])
    check(not [f for f in review.get("findings", []) if f.get("wholeFile")],
          "findings of the review that cover whole files: %r" % review.get("findings"))

    window = ["--from", "%sT00:00:00" % yesterday, "--to", "%sT23:59:59" % yesterday]
    done = tarv(env, "--report", summary, "--format", "json", *window)
    check(done.returncode == 0, "report: %d %r" % (done.returncode, done.stderr[-300:]))
    report = json.loads(done.stdout) if done.returncode == 0 else {}
    check(report.get("summary", {}).get("requests") == 1000, "requests: %r" % report.get("summary"))
    found = nowhere(report)
    check(not found, "the ten lines in the report: %r" % found[:10])
    far = [c.get("analyses", {}).get("lines", {}).get("farDayRequests") for c in report.get("chapters", [])
           if c.get("id") == "inventory"]
    check(far == [10], "farDayRequests: %r" % far)
    text = tarv(env, "--report", summary, "--format", "text", *window)
    check("10 requests left out: stamped more than a day ahead of the agent's clock" in text.stdout,
          "the text report says what was left out and why: %r" % text.stdout[:600])
finally:
    shutil.rmtree(work, ignore_errors=True)

sys.exit(finish())
