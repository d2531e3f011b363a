#!/usr/bin/env python3
"""Summaries as a user meets them through the built tarv: a summary written
into the folder it summarises is not read with its logs the next time (and
tarv says so), and a crafted summary of 2,000 empty days is written again
no larger than it came.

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


def main():
    with tempfile.TemporaryDirectory() as work:
        # The program's data folders stay inside the work folder.
        os.environ["TARV_PLATFORM_ROOT"] = os.path.join(work, "platform")
        check_summary_in_its_own_folder(work)
        check_empty_days_write_small(work)
    for failure in FAILURES:
        print("FAILED:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
