#!/usr/bin/env python3
"""Compressed logs through the built tarv: a gzip member or zip entry with a
line longer than 16 MiB loses that line alone (one bad line, as in a plain
file), two entries of one name in one archive are both read, also when
another path is given beside the archive, and a gzip log whose sample lines
pass their 8 MiB budget keeps the same sample lines on one thread and on
several.

usage: compressed_sources_check.py TARV
"""
import gzip
import json
import os
import subprocess
import sys
import tempfile
import warnings
import zipfile

TARV = sys.argv[1]
FAILURES = []

HEAD = ("#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n"
        "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
        "cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken\r\n")


def lines(count, minute):
    return "".join(f"2026-12-01 10:{minute:02d}:{i % 60:02d} 10.0.0.5 GET /p/{i} - 443 - 203.0.113.{i % 200} "
                   f"Mozilla/5.0 - 200 0 0 {i % 90}\r\n" for i in range(count))


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def report(paths, work):
    out = os.path.join(work, "r.json")
    given = [part for path in paths for part in ("--report", path)]
    result = subprocess.run([TARV, *given, "--format", "json", "--out", out], capture_output=True, text=True,
                            timeout=300)
    if result.returncode != 0:
        return None, result.stderr.strip()
    with open(out, encoding="utf-8") as f:
        inventory = next(c for c in json.load(f)["chapters"] if c["id"] == "inventory")
    return inventory["analyses"]["lines"], ""


def check_long_lines(work):
    long_line = "2026-12-01 10:30:00 10.0.0.5 GET /" + "x" * (17 * 1024 * 1024) + " - 443 - 1.2.3.4 - - 200 0 0 1\r\n"
    text = HEAD + lines(500, 10) + long_line + lines(700, 40)
    gz = os.path.join(work, "u_ex.log.gz")
    with gzip.open(gz, "wb") as f:
        f.write(text.encode())
    archive = os.path.join(work, "logs.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("u_ex.log", text)
    for path in (gz, archive):
        counted, error = report([path], work)
        check(counted is not None, f"{os.path.basename(path)} with a 17 MiB line: {error}")
        if counted is not None:
            check((counted["total"], counted["bad"]) == (1201, 1),
                  f"{os.path.basename(path)} with a 17 MiB line counts {counted['total']} lines, "
                  f"{counted['bad']} bad")


def check_entries_of_one_name(work):
    archive = os.path.join(work, "twice.zip")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # zipfile warns of the duplicate name it writes
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("u_ex.log", HEAD + lines(300, 10))
            z.writestr("u_ex.log", HEAD + lines(200, 20))
    other = os.path.join(work, "other.log")
    with open(other, "w", newline="") as f:
        f.write(HEAD + lines(50, 30))
    for paths, expected in (([archive], 500), ([archive, other], 550), ([other, archive, archive], 550)):
        counted, error = report(paths, work)
        names = " ".join(os.path.basename(p) for p in paths)
        check(counted is not None and counted["total"] == expected,
              f"{names}: {error or counted['total']} lines, expected {expected}")


def samples_of(path, threads, work):
    """Every sample of a report: where it stands, its count and its lines."""
    out = os.path.join(work, f"samples{threads}.json")
    result = subprocess.run([TARV, "--report", path, "--threads", str(threads), "--format", "json", "--out", out],
                            capture_output=True, text=True, timeout=300)
    check(result.returncode == 0, f"samples on {threads} threads: {result.stderr.strip()}")
    found = []

    def walk(value, where):
        if isinstance(value, dict):
            if "linesSeen" in value:
                found.append((where, value["linesSeen"], json.dumps(value.get("lines"))))
            for key, inner in value.items():
                walk(inner, where + "/" + key)
        elif isinstance(value, list):
            for i, inner in enumerate(value):
                walk(inner, f"{where}/{i}")

    if result.returncode == 0:
        with open(out, encoding="utf-8") as f:
            walk(json.load(f)["chapters"], "")
    return found


def check_samples_past_the_budget(work):
    # Slow failing requests to endpoints never met twice, with long queries:
    # their sample lines pass the budget many times over.
    gz = os.path.join(work, "u_ex_samples.log.gz")
    with gzip.open(gz, "wt", newline="") as f:
        f.write(HEAD)
        for i in range(60000):
            f.write(f"2026-12-01 {i // 3600 % 24:02d}:{i // 60 % 60:02d}:{i % 60:02d} 10.0.0.5 GET /item/{i} "
                    f"q={'abcdefgh' * 40}{i} 443 - 198.51.{i % 250}.{i % 199} Mozilla/5.0 - {500 + i % 4} 0 0 "
                    f"{1000 + i % 3000}\r\n")
    one = samples_of(gz, 1, work)
    check(len(one) > 0, "no samples on one thread")
    for threads in (3, 6):
        many = samples_of(gz, threads, work)
        differing = [a for a, b in zip(one, many) if a != b]
        check(len(many) == len(one) and not differing,
              f"{threads} threads: {len(many)} samples against {len(one)} on one, "
              f"first that differs {differing[:1]}")


def main():
    with tempfile.TemporaryDirectory() as work:
        # The program's data folders stay inside the work folder.
        os.environ["TARV_PLATFORM_ROOT"] = os.path.join(work, "platform")
        check_long_lines(work)
        check_entries_of_one_name(work)
        check_samples_past_the_budget(work)
    for failure in FAILURES:
        print("FAILED:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
