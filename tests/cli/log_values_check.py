#!/usr/bin/env python3
"""Runs the built tarv on logs whose values an attacker wrote (escape
sequences in URLs, file and zip entry names), on logs where a search finds
nothing, and on a log with a very wide format, and reads what reaches the
terminal byte by byte.

usage: log_values_check.py <tarv> <samples folder>
"""
import gzip
import os
import re
import resource
import subprocess
import sys
import tempfile
import zipfile

TARV, SAMPLES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
FAILURES = []

# What a value carries to retitle and clear a terminal: OSC, CSI, DEL, and C1
# CSI as a UTF-8 character.
HOSTILE = "/shop\x1b]0;owned\x07\x1b[2J\x7f\u009b31m"
# Bytes that must never reach the terminal: C0 but line feed and tab, DEL, C1
# as UTF-8 (C2 80 to C2 9F).
CONTROL = re.compile(rb"[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]")


def run(args, cwd=None):
    return subprocess.run([TARV] + args, capture_output=True, timeout=300, cwd=cwd)


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def w3c_lines(stem, count):
    lines = ["#Software: Microsoft Internet Information Services 10.0",
             "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port c-ip cs(User-Agent) sc-status "
             "sc-substatus sc-win32-status time-taken"]
    for i in range(count):
        status = 500 if i % 2 == 0 else 200
        lines.append(f"2026-12-01 10:{i // 60 % 60:02d}:{i % 60:02d} 10.0.0.1 GET {stem} - 443 198.51.100.{i % 200} "
                     f"Mozilla/5.0 {status} 0 0 {20 + i % 50}")
    return "\r\n".join(lines) + "\r\n"


def visible(what, raw):
    found = CONTROL.search(raw)
    check(found is None, f"{what} sends the control bytes {found.group(0) if found else b''!r} to the terminal")


def check_text_and_csv(work):
    name = os.path.join(work, "u_ex261201\x1b[2J.log")
    with open(name, "w", encoding="utf-8", newline="") as f:
        f.write(w3c_lines(HOSTILE, 400))
    text = run(["--report", name, "--format", "text"])
    check(text.returncode == 0, f"text report: exit {text.returncode} {text.stderr!r}")
    visible("--format text", text.stdout)
    check(b"\\x1B[2J" in text.stdout, f"--format text does not show the escaped value: {text.stdout[:300]!r}")

    tables = run(["--report", name, "--tables"]).stdout.decode().splitlines()
    shown = 0
    for table, rows in (line.split("\t") for line in tables):
        if rows == "0":
            continue
        csv = run(["--report", name, "--format", "csv", "--table", table])
        check(csv.returncode == 0, f"--table {table}: exit {csv.returncode} {csv.stderr!r}")
        visible(f"--table {table}", csv.stdout.replace(b"\r\n", b"\n"))
        shown += b"\\x1B]0;owned\\x07" in csv.stdout
    check(shown > 0, "no CSV table shows the hostile URL")


def check_search(work):
    # A zip whose entry names climb out of it and carry escapes, beside a
    # plain log: every hit names the archive, and nothing raw reaches the
    # terminal.
    archive = os.path.join(work, "evil.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("../../x\x1b[31m.log", w3c_lines(HOSTILE, 6))
    plain = os.path.join(work, "plain.log")
    with open(plain, "w", encoding="utf-8", newline="") as f:
        f.write(w3c_lines("/ok", 6))
    for paths in [[archive], [archive, plain]]:
        result = run([arg for path in paths for arg in ("--search", path)] + ["--query", "status:500", "--format", "text"])
        check(result.returncode == 0, f"search {paths}: exit {result.returncode} {result.stderr!r}")
        visible(f"search of {len(paths)} paths", result.stdout)
        names = {line.split(b":", 1)[0] for line in result.stdout.splitlines()}
        expected = {b"evil.zip/x\\x1B[31m.log"} | ({b"work/plain.log"} if len(paths) > 1 else set())
        check(names == expected, f"search of {len(paths)} paths names its files {names}")
        check(b"\\x1B]0;owned\\x07" in result.stdout, f"search lines do not show the escaped value: {result.stdout!r}")


def check_search_without_match(work):
    # An access log, a JSON-lines log, their gzip forms: no match is a search
    # that found nothing, not a file that cannot be read.
    nginx = os.path.join(SAMPLES, "nginx", "access.log")
    json_lines = os.path.join(work, "access.json")
    with open(json_lines, "w") as f:
        for i in range(20):
            f.write('{"time_local":"14/Dec/2026:01:31:%02d -0500","remote_addr":"10.0.0.%d","remote_user":"",'
                    '"request":"GET /a HTTP/1.1","status":"200","body_bytes_sent":"50","request_time":"0.000",'
                    '"http_referer":"","http_user_agent":"Mozilla/5.0"}\n' % (i, i))
    logs = [nginx, json_lines, os.path.join(SAMPLES, "iis", "u_ex261201.log")]
    for path in list(logs[:2]):
        packed = os.path.join(work, os.path.basename(path) + ".gz")
        with open(path, "rb") as source, gzip.open(packed, "wb") as target:
            target.write(source.read())
        logs.append(packed)
    for path in logs:
        for query in ["no-such-text-anywhere", "status:200 no-such-text-anywhere"]:
            result = run(["--search", path, query])
            check(result.returncode == 0 and result.stdout == b"" and
                  result.stderr.startswith(b"Tarv: 0 of 0 matching lines"),
                  f"search {os.path.basename(path)} {query!r}: exit {result.returncode} {result.stderr!r}")
        found = run(["--search", path, "GET"])
        check(found.returncode == 0 and found.stdout.count(b"\n") > 0, f"search {os.path.basename(path)} GET finds nothing")
    garbage = os.path.join(work, "garbage.log")
    with open(garbage, "w") as f:
        f.write("not a log line\n" * 10)
    result = run(["--search", garbage, "zzz"])
    check(result.returncode == 1 and b"unrecognized format" in result.stderr,
          f"search of a file that is no log: exit {result.returncode} {result.stderr!r}")


def check_wide_format(work):
    # 100,000 columns and the default 100 hits: the hits share their format's
    # list of names (a list per hit took some 320 MB here).
    columns = 100_000
    path = os.path.join(work, "wide.log")
    names = " ".join(f"x-c{i}" for i in range(columns))
    values = " ".join("-" for _ in range(columns))
    with open(path, "w", newline="") as f:
        f.write("#Fields: date time cs-uri-stem sc-status " + names + "\n")
        for i in range(150):
            f.write(f"2026-12-01 10:00:{i % 60:02d} /wide 500 {values}\n")
    for form in ["text", "json", "csv"]:
        try:
            result = subprocess.run(["sh", "-c", 'exec "$0" "$@" > /dev/null', TARV, "--search", path, "wide",
                                     "--format", form, "--threads", "1"], capture_output=True, timeout=300)
        except subprocess.TimeoutExpired:
            check(False, f"wide search ({form}) did not end")
            continue
        peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
        check(result.returncode == 0 and result.stderr.startswith(b"Tarv: 100 of 150 matching lines"),
              f"wide search ({form}): exit {result.returncode} {result.stderr[:200]!r}")
        # The largest any child of this script reached so far.
        check(peak_mb < 160, f"wide search ({form}) peaked at {peak_mb:.0f} MB")


def main():
    with tempfile.TemporaryDirectory() as scratch:
        os.environ["TARV_PLATFORM_ROOT"] = os.path.join(scratch, "root")
        for step in [check_text_and_csv, check_search, check_search_without_match, check_wide_format]:
            work = os.path.join(scratch, step.__name__, "work")
            os.makedirs(work)
            step(work)
    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
