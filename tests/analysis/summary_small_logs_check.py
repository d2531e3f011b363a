#!/usr/bin/env python3
"""Small and sparse logs give summaries smaller than the log that read back
to the log's report: three lines, a request every 11 minutes over 30 days,
one an hour on each of seven servers, one an hour for five years. Each is reported directly and through
`tarv --summary`, compared chapter by chapter, and the independent reader
walks the summary.

usage: summary_small_logs_check.py TARV
"""
import datetime
import json
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from report_compare import comparable, first_difference  # noqa: E402

TARV = sys.argv[1]
READER = os.path.join(HERE, "summary_reader.py")
START = datetime.datetime(2026, 10, 1, 8, 0, 0)  # the 30 days end before the summary is made
IIS_FIELDS = ("date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
              "cs(Referer) sc-status sc-substatus sc-win32-status time-taken")
BROWSER = "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)"


def iis_header(t, fields=IIS_FIELDS):
    return ("#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n"
            f"#Date: {t:%Y-%m-%d %H:%M:%S}\r\n#Fields: {fields}\r\n")


def iis_line(t, server, client, path, status, taken, agent=BROWSER, computer=None):
    named = f" {computer}" if computer else ""
    return f"{t:%Y-%m-%d %H:%M:%S}{named} {server} GET {path} - 443 - {client} {agent} - {status} 0 0 {taken}\r\n"


def three_lines():
    return (iis_header(START) + iis_line(START, "10.0.0.1", "203.0.113.7", "/index.html", 200, 31)
            + iis_line(START + datetime.timedelta(seconds=41), "10.0.0.1", "203.0.113.7", "/app.css", 200, 12)
            + iis_line(START + datetime.timedelta(minutes=3), "10.0.0.1", "198.51.100.23", "/login", 401, 4,
                       "curl/8.0"))


def every_eleven_minutes():
    """30 days, a new header each day, a new client for nearly every request."""
    r = random.Random(1)
    out, t, day = [], START, None
    while t < START + datetime.timedelta(days=30):
        if t.date() != day:
            out.append(iis_header(t))
            day = t.date()
        out.append(iis_line(t, "10.0.0.1", f"198.51.{r.randrange(256)}.{r.randrange(256)}",
                            r.choice(["/", "/index.html", "/api/orders", "/app.css", "/login"]),
                            r.choice([200, 200, 200, 304, 404]), r.randrange(1, 400), "curl/8.0"))
        t += datetime.timedelta(minutes=11)
    return "".join(out)


def hourly_on_seven_servers():
    r = random.Random(2)
    out = [iis_header(START, "date time s-computername " + IIS_FIELDS[10:])]
    for hour in range(72):
        for s in range(7):
            t = START + datetime.timedelta(hours=hour, seconds=7 * s)
            out.append(iis_line(t, f"10.0.0.{s + 1}", f"192.0.2.{r.randrange(1, 40)}",
                                r.choice(["/health", "/", "/api/status"]), 200, r.randrange(1, 50),
                                computer=f"web{s + 1}"))
    return "".join(out)


def hourly_for_five_years():
    """1,826 days of one combined-format line an hour: every day of the log,
    minute by minute, and every request in the totals."""
    first = START - datetime.timedelta(days=5 * 365 + 1)
    out = []
    for hour in range(24 * (5 * 365 + 1)):
        t = first + datetime.timedelta(hours=hour, minutes=30)
        out.append(f"10.0.{hour % 7}.{hour % 200} - - [{t:%d/%b/%Y:%H:%M:%S} +0000] \"GET /page{hour % 50} HTTP/1.1\" "
                   f"{404 if hour % 97 == 0 else 200} {1000 + hour % 300} \"-\" \"{BROWSER}\"\n")
    return "".join(out)


CASES = [
    ("three lines", "u_ex261001.log", three_lines),
    ("a request every 11 minutes for 30 days", "u_ex261002.log", every_eleven_minutes),
    ("one an hour on seven servers", "u_ex261003.log", hourly_on_seven_servers),
    ("one an hour for five years", "access.log", hourly_for_five_years),
]


def report(path, out):
    done = subprocess.run([TARV, "--report", path, "--format", "json", "--out", out], capture_output=True,
                          text=True, timeout=300)
    if done.returncode != 0:
        return None, done.stderr.strip()
    with open(out, encoding="utf-8") as f:
        return json.load(f), ""


def check(work, name, file_name, make):
    log = os.path.join(work, file_name)
    with open(log, "w", newline="") as f:
        f.write(make())
    summary = log + ".tarvsum"
    made = subprocess.run([TARV, "--summary", log, "--out", summary], capture_output=True, text=True, timeout=300)
    if made.returncode != 0:
        return f"{name}: --summary failed: {made.stderr.strip()}"
    log_bytes, summary_bytes = os.path.getsize(log), os.path.getsize(summary)
    print(f"{name}: log {log_bytes} B, summary {summary_bytes} B")
    if summary_bytes >= log_bytes:
        return f"{name}: the summary of {summary_bytes} B is not smaller than the log of {log_bytes} B"
    walked = subprocess.run([sys.executable, READER, summary], capture_output=True, text=True)
    if walked.returncode != 0:
        return f"{name}: the independent reader refuses the summary: {walked.stderr.strip()}"
    direct, error = report(log, os.path.join(work, "direct.json"))
    if direct is None:
        return f"{name}: the log gives no report: {error}"
    back, error = report(summary, os.path.join(work, "back.json"))
    if back is None:
        return f"{name}: the summary gives no report: {error}"
    difference = first_difference(comparable(direct), comparable(back))
    return f"{name}: the reports differ at {difference}" if difference else None


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        os.environ["TARV_PLATFORM_ROOT"] = os.path.join(work, "platform")
        for name, file_name, make in CASES:
            failure = check(work, name, file_name, make)
            if failure:
                failures.append(failure)
    for failure in failures:
        print(failure)
    print(f"{len(CASES) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
