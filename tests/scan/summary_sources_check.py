#!/usr/bin/env python3
"""Summaries as a user meets them through the built tarv: a summary written
into the folder it summarises is not read with its logs the next time (and
tarv says so), a crafted summary of 2,000 empty days is written again no
larger than it came, and a day's report of a summary of three days gives the
day's requests, no share above 1, and says in JSON, text and CSV which
figures cover the whole file.

usage: summary_sources_check.py TARV MAKE_BENCH_LOGS
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import time

TARV, MAKE = sys.argv[1], sys.argv[2]
FAILURES = []


def run(args):
    return subprocess.run([TARV] + args, capture_output=True, text=True, timeout=300)


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def lines_of(path, work):
    """The lines total of the report of a path, and tarv's own messages."""
    out = os.path.join(work, "r.json")
    result = run(["--report", path, "--format", "json", "--out", out])
    if result.returncode != 0:
        return None, result.stderr
    with open(out, encoding="utf-8") as f:
        report = json.load(f)
    inventory = next(c for c in report["chapters"] if c["id"] == "inventory")
    return inventory["analyses"]["lines"]["total"], result.stderr


def check_summary_in_its_own_folder(work):
    folder = os.path.join(work, "logs")
    os.makedirs(folder)
    subprocess.run([sys.executable, MAKE, os.path.join(folder, "u_ex.log"), "600K", "--days", "2"], check=True,
                   stdout=subprocess.DEVNULL)
    alone, _ = lines_of(folder, work)
    summary = os.path.join(folder, "logs.tarvsum")
    for attempt in ("first", "second"):
        made = run(["--summary", folder, "--out", summary])
        check(made.returncode == 0, f"{attempt} --summary into the folder: {made.stderr}")
        check(f"summary of {alone} lines" in made.stderr,
              f"{attempt} --summary into the folder counts other than {alone} lines: {made.stderr.strip()}")
    total, messages = lines_of(folder, work)
    check(total == alone, f"the folder with its own summary reports {total} lines, alone {alone}")
    check(f"{summary} is not read" in messages, f"the skipped summary is not named: {messages.strip()}")
    # The summary alone, or beside logs it does not summarise, is read.
    check(lines_of(summary, work)[0] == alone, "the summary alone does not give its lines")
    other = os.path.join(work, "other")
    os.makedirs(other)
    subprocess.run([sys.executable, MAKE, os.path.join(other, "u_ex.log"), "100K", "--days", "1", "--seed", "5"],
                   check=True, stdout=subprocess.DEVNULL)
    other_lines, _ = lines_of(other, work)
    os.rename(summary, os.path.join(other, "logs.tarvsum"))
    both, _ = lines_of(other, work)
    check(both == alone + other_lines, f"a summary beside other logs gives {both}, not {alone} + {other_lines}")


def string(text):
    data = text.encode()
    return struct.pack("<I", len(data)) + data


def crafted_summary(days):
    """A summary of `days` day records that hold nothing, every counted array
    empty as the format allows, each padded to 180 bytes by a run of zero
    requests (so that reading them takes no more memory than a file of
    their size may)."""
    out = b"TARVSUM\0" + struct.pack("<I", 4)
    out += string("crafted") + string("/nowhere") + string("") + string("crafted.log")
    out += struct.pack("<qqq", 0, 0, 1700000000) + struct.pack("<QQQ", 0, 0, 0) + struct.pack("<I", 0)
    out += struct.pack("<18Q", *([0] * 18))
    out += struct.pack("<I", 0) * 5  # attack categories, fields, methods, statuses, response times
    out += struct.pack("<Q", days)
    for i in range(days):
        date = 20000000 + i // 336 * 10000 + (i // 28 % 12 + 1) * 100 + i % 28 + 1
        out += struct.pack("<I", date) + struct.pack("<I", 0) * 4
        out += struct.pack("<IIII", 86400, 1, 0, 30) + b"\0" * 120 + struct.pack("<II", 86401, 0)
        out += struct.pack("<II", 0, 0) + struct.pack("<Q", 0)
    out += struct.pack("<Q", 0) * 23  # tables
    out += struct.pack("<I", 0) * 2  # sketches
    out += struct.pack("<4Q", 0, 0, 0, 0) + struct.pack("<I", 0) + struct.pack("<Q", 0) * 4
    out += struct.pack("<Q", 0) + struct.pack("<Q", 0)  # error-log days, file nodes
    return out


def check_empty_days_write_small(work):
    crafted = os.path.join(work, "crafted.tarvsum")
    with open(crafted, "wb") as f:
        f.write(crafted_summary(2000))
    again = os.path.join(work, "again.tarvsum")
    started = time.monotonic()
    made = run(["--summary", crafted, "--out", again])
    seconds = time.monotonic() - started
    check(made.returncode == 0, f"--summary of the crafted summary: {made.stderr.strip()}")
    size = os.path.getsize(again) if os.path.exists(again) else 0
    check(0 < size <= os.path.getsize(crafted) + 1048576,
          f"2,000 empty days of {os.path.getsize(crafted)} bytes were written as {size} bytes in {seconds:.1f} s")


def shares(node, where=""):
    if isinstance(node, dict):
        for key, value in node.items():
            if "share" in key.lower() and isinstance(value, (int, float)):
                yield f"{where}.{key}", value
            yield from shares(value, f"{where}.{key}")
    elif isinstance(node, list):
        for i, value in enumerate(node):
            yield from shares(value, f"{where}[{i}]")


def report_of(path, work, *args):
    out = os.path.join(work, "w.out")
    result = run(["--report", path, "--out", out, *args])
    check(result.returncode == 0, f"--report {path} {' '.join(args)}: {result.stderr.strip()}")
    with open(out, encoding="utf-8") as f:
        return f.read()


def check_a_day_of_a_summary(work):
    log = os.path.join(work, "three", "u_ex.log")
    os.makedirs(os.path.dirname(log))
    subprocess.run([sys.executable, MAKE, log, "900K", "--days", "3"], check=True, stdout=subprocess.DEVNULL)
    summary = os.path.join(work, "three.tarvsum")
    made = run(["--summary", log, "--out", summary])
    check(made.returncode == 0, f"--summary of three days: {made.stderr.strip()}")
    whole = json.loads(report_of(log, work, "--format", "json"))
    inventory = next(c for c in whole["chapters"] if c["id"] == "inventory")
    day = inventory["analyses"]["period"]["from"][:10]
    window = ["--from", day + "T12:00", "--to", day + "T23:59:59"]
    direct = json.loads(report_of(log, work, "--format", "json", *window))
    back = json.loads(report_of(summary, work, "--format", "json", *window))
    check(back["summary"]["requests"] == direct["summary"]["requests"],
          f"the summary's day has {back['summary']['requests']} requests, the log's {direct['summary']['requests']}")
    for where, share in shares(back):
        check(share <= 1, f"{where} is {share}")
    clients = next(c for c in back["chapters"] if c["id"] == "clients")["analyses"]["topClients"]
    check(clients.get("wholeFile") is True, "the clients of a cut summary are not marked as its whole file's")
    text = report_of(summary, work, "--format", "text", *window)
    check("summaries reach outside the window" in text, f"the text does not say so: {text}")
    csv = report_of(summary, work, "--format", "csv", "--table", "clients.topClients", *window)
    rows = csv.splitlines()
    check(len(rows) > 1 and rows[0].endswith('"wholeFile"') and rows[1].endswith("true"),
          f"the CSV table does not say so: {csv[:300]}")


def main():
    with tempfile.TemporaryDirectory() as work:
        # The program's data folders stay inside the work folder.
        os.environ["TARV_PLATFORM_ROOT"] = os.path.join(work, "platform")
        check_summary_in_its_own_folder(work)
        check_empty_days_write_small(work)
        check_a_day_of_a_summary(work)
    for failure in FAILURES:
        print("FAILED:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
