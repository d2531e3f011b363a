#!/usr/bin/env python3
"""Runs the built tarv's text renderings, CSV tables, search and explain modes
as a user would and reads what they write with independent readers: Python's
csv and json modules and grep.

usage: texts_check.py <tarv> <samples folder> <tests/data>
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

TARV, SAMPLES, DATA = sys.argv[1], sys.argv[2], sys.argv[3]
SEARCH = os.path.join(DATA, "search")
FAILURES = []


def run(args):
    return subprocess.run([TARV] + args, capture_output=True, text=True, timeout=300)


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def read_csv(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.reader(f))


def check_report_tables(work):
    listed = run(["--report", SAMPLES, "--tables"])
    check(listed.returncode == 0, f"--tables exit {listed.returncode}: {listed.stderr}")
    tables = [line.split("\t") for line in listed.stdout.splitlines()]
    check(len(tables) > 10 and tables[0][0] == "advice", f"--tables lists {tables[:3]}")
    for name, rows in tables:
        path = os.path.join(work, name + ".csv")
        result = run(["--report", SAMPLES, "--format", "csv", "--table", name, "--out", path])
        check(result.returncode == 0, f"--table {name}: exit {result.returncode} {result.stderr}")
        with open(path, "rb") as f:
            raw = f.read()
        check(raw.startswith(b"\xef\xbb\xbf"), f"{name}.csv has no byte order mark")
        check(raw.endswith(b"\r\n") and b"\n" not in raw.replace(b"\r\n", b""), f"{name}.csv rows do not end in CR LF")
        parsed = read_csv(path)
        # Every row counted is written, a list of plain values as a table of
        # one column.
        expected = int(rows)
        check(len(parsed) == expected + 1 or (expected == 0 and len(parsed) == 0),
              f"{name}.csv has {len(parsed)} lines for {expected} rows")
        check(all(len(row) == len(parsed[0]) for row in parsed[1:]), f"{name}.csv rows differ in width")
    advice = read_csv(os.path.join(work, "advice.csv"))
    check(advice[0][:2] == ["code", "severity"] and "title" in advice[0] and "do" in advice[0],
          f"advice columns {advice[0]}")
    titles = [row[advice[0].index("title")] for row in advice[1:]]
    check(all(titles) and all("{" not in t for t in titles), f"advice titles {titles}")
    stdout = run(["--report", SAMPLES, "--format", "csv", "--csv-sep", ";"])
    check(not stdout.stdout.startswith("\ufeff") and stdout.stdout.startswith('"code";"severity"'),
          f"advice on standard output: {stdout.stdout[:40]!r}")
    skipped = run(["--report", SAMPLES, "--format", "csv", "--table", "nosuch.table"])
    check(skipped.returncode == 2 and skipped.stderr ==
          "unknown table: nosuch.table (--tables lists the tables in this report)\n",
          f"unknown table: {skipped.returncode} {skipped.stderr}")


def check_text_and_json():
    text = run(["--report", SAMPLES, "--format", "text"])
    lines = text.stdout.splitlines()
    check(text.returncode == 0 and lines[0].startswith("Tarv ") and " report of " in lines[0], f"text: {lines[:2]}")
    check(any(line.startswith("Findings: ") for line in lines), "text report without findings line")
    with_text = run(["--report", SAMPLES, "--with-text"])
    check(with_text.stdout.count("\n") == 1, "--with-text is not one line")
    report = json.loads(with_text.stdout)
    check(all("title" in item and "do" in item for item in report["advice"]), "--with-text advice without texts")


def check_counts_in_their_form(work):
    """One bad minute among 100 requests: each count of the finding in its own form."""
    log = os.path.join(work, "one_bad_minute.log")
    with open(log, "w", encoding="ascii") as f:
        f.write("#Software: Microsoft Internet Information Services 10.0\n"
                "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
                "cs(User-Agent) sc-status sc-substatus sc-win32-status time-taken\n")
        for i in range(100):
            status = 500 if i < 5 else 200
            f.write(f"2024-03-01 10:{i // 20:02d}:{i % 20:02d} 10.0.0.1 GET /p{i} - 80 - 10.0.0.{i % 7 + 2} "
                    f"Mozilla/5.0 {status} 0 0 12\n")
    text = run(["--report", log, "--format", "text"])
    check(text.returncode == 0, f"one bad minute: exit {text.returncode} {text.stderr}")
    check("1 bad minute, the longest stretch 1 minute\n" in text.stdout, f"one bad minute reads: {text.stdout}")
    report = json.loads(run(["--report", log, "--with-text"]).stdout)
    bodies = {item["code"]: item.get("body") for item in report["advice"]}
    check(bodies.get("errors.serverErrorRate") == "5 of 100 requests ended in a 5xx status.",
          f"server error rate body {bodies.get('errors.serverErrorRate')}")


def hits_as_text(stdout):
    hits = []
    for line in stdout.splitlines():
        name, number, text = line.split(":", 2)
        hits.append((name.split("/")[-1], int(number), text[1:]))
    return sorted(hits)


def grep(term):
    found = []
    for name in sorted(os.listdir(SEARCH)):
        result = subprocess.run(["grep", "-n", "-i", "-F", term, os.path.join(SEARCH, name)], capture_output=True,
                                text=True)
        for line in result.stdout.splitlines():
            number, text = line.split(":", 1)
            if not text.startswith("#"):
                found.append((name, int(number), text.rstrip("\r")))
    return sorted(found)


def check_search(work):
    for term in ["guard", "mozilla", "cart", "203.0.113.7", "nothing-like-this"]:
        result = run(["--search", SEARCH, term])
        check(result.returncode == 0, f"search {term}: exit {result.returncode}")
        check(hits_as_text(result.stdout) == grep(term), f"search {term}: {result.stdout!r} against grep {grep(term)}")
        expected = len(grep(term))
        noun = "line" if expected == 1 else "lines"
        check(result.stderr.startswith(f"Tarv: {expected} of {expected} matching {noun}, in "),
              f"search {term} closing line {result.stderr!r}")

    path = os.path.join(work, "hits.csv")
    result = run(["--search", SEARCH, "-status:401", "--out", path])
    check(result.returncode == 0, f"search csv: {result.stderr}")
    rows = read_csv(path)
    header = rows[0]
    check(header[:2] == ["file", "line"] and "cs-uri-query" in header and len(set(header)) == len(header),
          f"search csv header {header}")
    nginx = [name for name in header if name not in ("file", "line") and "-" not in name and "(" not in name]
    check(nginx, f"search csv without the access-log columns: {header}")
    cells = {cell for row in rows[1:] for cell in row}
    for guarded in ["'=SUM(A1)", "'+1", "'@x", "'-5", "'\tagent"]:
        check(guarded in cells, f"search csv lacks the guarded cell {guarded!r}")
    access = [row for row in rows[1:] if row[0].endswith("access.log")]
    check(len(access) == 1 and access[0][header.index("cs-uri-query")] == "", f"access-log row {access}")

    for args, kind in [(["--out", os.path.join(work, "hits.json")], "json"),
                       (["--out", os.path.join(work, "HITS.JSON")], "text"),
                       (["--out", os.path.join(work, "hits.txt")], "text"),
                       (["--format", "log"], "text"), (["--format", "JSON"], "json")]:
        result = run(["--search", SEARCH, "status:5xx"] + args)
        out = result.stdout
        if "--out" in args:
            with open(args[1], encoding="utf-8") as f:
                out = f.read()
        if kind == "json":
            answer = json.loads(out)
            check(answer["total"] == 3 and len(answer["lines"]) == 3, f"search json {answer}")
        else:
            check(out.count("\n") == 3 and ":6: " in out, f"search text {args}: {out!r}")

    paged = run(["--search", SEARCH, "status:5xx", "--limit", "1", "--skip", "1"])
    check(paged.stdout.count("\n") == 1 and paged.stderr.startswith("Tarv: 1 of 3 matching lines (after --skip), in "),
          f"paged search {paged.stdout!r} {paged.stderr!r}")

    for mask in [[], ["--mask"]]:
        for form in ["text", "json", "csv"]:
            out = run(["--search", SEARCH, "login", "--format", form] + mask).stdout
            check("login" in out and "hunter2" not in out and "4111111111111111" not in out,
                  f"secret in {form} search {mask}: {out}")
            check(("198.51.100.23" in out) == (not mask) and ("bob" in out) == (not mask),
                  f"personal data in {form} search {mask}: {out}")

    refused = [
        ([SEARCH], 2, '--search needs a query, for example: tarv --search /var/log/nginx/access.log "status:5xx url:/api/*"\n'),
        ([SEARCH, "--query", ""], 2, None),
        ([SEARCH, "status:abc"], 2, "search: "),
        ([SEARCH, "x", "--format", "xml"], 2, "--format for --search takes text, json or csv, not: xml\n"),
        ([SEARCH, "x", "--compare", SEARCH], 2, "--search cannot be combined with"),
        ([SEARCH, "x", "--fail-on", "warning"], 2, "--search cannot be combined with"),
        ([SEARCH, "x", "--open", SEARCH], 2, "--search cannot be combined with"),
    ]
    for args, code, message in refused:
        result = run(["--search"] + args)
        check(result.returncode == code and result.stdout == "", f"search {args}: exit {result.returncode}")
        if message is not None:
            check(result.stderr.startswith(message), f"search {args}: {result.stderr!r}")


def check_explain():
    cases = [
        ("404.13", 0, [("substatus", "404.13", "request body too large"), ("status", "404", "Not found")]),
        ("0x80070005", 0, [("win32", "5", "Access denied")]),
        ("500.19", 0, [("substatus", "500.19", "configuration data is invalid"), ("status", "500", "Internal")]),
        ("1236", 0, [("win32", "1236", "closed by the server itself")]),
        ("Timer_ConnectionIdle", 0, [("httperr", "Timer_ConnectionIdle", "idle connection was closed")]),
        ("zzz", 1, []),
    ]
    for code, exit_code, expected in cases:
        result = run(["--explain", code, "--format", "json"])
        check(result.returncode == exit_code, f"explain {code}: exit {result.returncode}")
        explanation = json.loads(result.stdout)
        got = [(m["kind"], m["code"]) for m in explanation["matches"]]
        check(got == [(k, c) for k, c, _ in expected], f"explain {code}: {got}")
        for match, (_, _, meaning) in zip(explanation["matches"], expected):
            check(meaning in match["meaning"], f"explain {code}: {match['meaning']}")
        text = run(["--explain", code])
        check(text.returncode == exit_code and text.stdout.endswith("\n"), f"explain {code} as text")
    idle = json.loads(run(["--explain", "Timer_ConnectionIdle", "--format", "json"]).stdout)["matches"][0]
    check(idle["category"] == "idle", f"Timer_ConnectionIdle category {idle}")
    for args, message in [(["--explain", "500", "--format", "xml"], "--explain takes --format text or json, not: xml\n"),
                          (["--kind", "status"], "--kind belongs to: --explain\n"),
                          (["--explain", "win32:64", "--kind", "httperr"],
                           "the code says win32 but kind is httperr: win32:64\n")]:
        result = run(args)
        check(result.returncode == 2 and result.stderr == message, f"{args}: {result.returncode} {result.stderr!r}")


def main():
    with tempfile.TemporaryDirectory() as work:
        check_report_tables(work)
        check_text_and_json()
        check_counts_in_their_form(work)
        check_search(work)
        check_explain()
    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
