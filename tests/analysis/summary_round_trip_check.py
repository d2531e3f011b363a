#!/usr/bin/env python3
"""Every summary the built tarv writes reads back and gives the report of its
log: generated logs of 2,000 to 200,000 lines over 1 to 60 days, each
reported directly and through `tarv --summary` (at one thread and at the
default), compared chapter by chapter; the independent reader walks every
summary too.

usage: summary_round_trip_check.py TARV MAKE_BENCH_LOGS
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from report_compare import comparable, first_difference  # noqa: E402

TARV, MAKE = sys.argv[1], sys.argv[2]

# Size and days of each generated log; 22M, 24M, 30M and 64M of five days
# once gave summaries that did not read back. Sixty days of 40M read back
# sparse day records, in the packed form, at size.
CASES = [("520K", 1), ("3M", 2), ("22M", 5), ("24M", 5), ("30M", 12), ("52M", 8), ("40M", 60)]
READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "summary_reader.py")


def run(args):
    return subprocess.run([TARV] + args, capture_output=True, text=True, timeout=600)


def report(path, out):
    result = run(["--report", path, "--format", "json", "--out", out])
    if result.returncode != 0:
        return None, result.stderr.strip()
    with open(out, encoding="utf-8") as f:
        return json.load(f), ""


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        # The program's data folders stay inside the work folder.
        os.environ["TARV_PLATFORM_ROOT"] = os.path.join(work, "platform")
        for size, days in CASES:
            log = os.path.join(work, f"u_ex{size}.log")
            subprocess.run([sys.executable, MAKE, log, size, "--days", str(days)], check=True,
                           stdout=subprocess.DEVNULL)
            with open(log, "rb") as f:
                lines = sum(1 for line in f if not line.startswith(b"#"))
            direct, error = report(log, os.path.join(work, "direct.json"))
            if direct is None:
                failures.append(f"{size}: the log gives no report: {error}")
                continue
            for threads in ("1", "0"):
                what = f"{size} of {days} days ({lines} lines) at --threads {threads}"
                summary = os.path.join(work, "x.tarvsum")
                made = run(["--summary", log, "--out", summary, "--threads", threads])
                if made.returncode != 0:
                    failures.append(f"{what}: --summary failed: {made.stderr.strip()}")
                    continue
                walked = subprocess.run([sys.executable, READER, summary], capture_output=True, text=True)
                if walked.returncode != 0:
                    failures.append(f"{what}: the independent reader refuses the summary: {walked.stderr.strip()}")
                back, error = report(summary, os.path.join(work, "back.json"))
                if back is None:
                    failures.append(f"{what}: the summary gives no report: {error}")
                    continue
                difference = first_difference(comparable(direct), comparable(back))
                if difference:
                    failures.append(f"{what}: the reports differ at {difference}")
            os.remove(log)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
