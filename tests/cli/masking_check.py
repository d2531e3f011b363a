#!/usr/bin/env python3
"""Runs the built tarv on small crafted logs as a user would and reads every
output for secrets and card numbers: the JSON report, the page, the text
findings, CSV tables, the summary file and search hits; and checks the
server-node and slow-request numbers those logs give.

usage: masking_check.py <tarv>
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

TARV = sys.argv[1]
FAILURES = []

CARD = "4111111111111111"
GROUPED = ["4111 1111 1111 1111", "4111-1111-1111-1111", "4111+1111+1111+1111", "4111%201111%201111%201111"]
SECRETS = ["Hunter2secret", "0AF3C2B1D4E5", "K3yV4lue", "p\\xC3\\xA4ssw0rd", "ssw0rd", "00e4ss", "Tail9Q"]

W3C_FIELDS = ("#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
              "cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken")


def run(args):
    return subprocess.run([TARV] + args, capture_output=True, timeout=300)


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def leaks(data):
    """The secrets and card numbers found in bytes a run wrote."""
    text = data.decode("utf-8", errors="replace") if isinstance(data, bytes) else data
    found = [s for s in SECRETS + GROUPED + [CARD] if s in text]
    # A grouped number with its separators JSON- or CSV-escaped still counts.
    found += re.findall(r"4111\D{1,3}1111\D{1,3}1111\D{1,3}1111", text)
    return found


def write(path, lines, encoding="utf-8"):
    with open(path, "w", encoding=encoding, newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def iis_line(minute, stem, query, status=200, win32=0, taken=20, referer="-", server="10.0.0.5"):
    return (f"2026-12-01 09:{minute:02d}:00 {server} GET {stem} {query} 443 - 203.0.113.9 "
            f"Mozilla/5.0 {referer} {status} 0 {win32} {taken}")


def secret_logs(folder):
    """An IIS log, an nginx log and an HTTP.sys error log, each carrying
    secrets in path parameters, escapes, encoded names and grouped cards."""
    os.mkdir(folder)
    iis = ["#Software: Microsoft Internet Information Services 10.0", W3C_FIELDS]
    for minute in range(20):
        iis.append(iis_line(minute, "/shop;jsessionid=0AF3C2B1D4E5", "a=1", status=500))
        iis.append(iis_line(minute, f"/pay/{GROUPED[1]}", f"card={GROUPED[2]}&api%5Fkey=K3yV4lue"))
        iis.append(iis_line(minute, "/a;token=Hunter2secret/b", "-", referer=f"https://r.example/?c={GROUPED[3]}"))
    write(os.path.join(folder, "u_ex261201.log"), iis)
    nginx = []
    for second in range(20):
        nginx.append(f'203.0.113.9 - - [01/Dec/2026:10:00:{second:02d} +0000] '
                     f'"GET /login?password=p\\xC3\\xA4ssw0rd&x=1 HTTP/1.1" 401 5 '
                     f'"https://r.example/?token=a\\"Tail9Q" "Mozilla/5.0 card {GROUPED[0]}"')
    write(os.path.join(folder, "access.log"), nginx)
    httperr = ["#Software: Microsoft HTTP API 2.0", "#Version: 1.0", "#Date: 2026-12-01 10:00:00",
               "#Fields: date time c-ip c-port s-ip s-port cs-version cs-method cs-uri streamid sc-status "
               "s-siteid s-reason s-queuename"]
    for second in range(10):
        httperr.append(f"2026-12-01 10:00:{second:02d} 203.0.113.9 5000 10.0.0.5 80 HTTP/1.1 GET "
                       f"/pay?card={CARD}&password=Hunter2secret - 400 - BadRequest -")
        httperr.append(f"2026-12-01 10:01:{second:02d} 203.0.113.9 5001 10.0.0.5 80 HTTP/1.1 GET "
                       f"/shop;jsessionid=0AF3C2B1D4E5/{GROUPED[3]} - 400 - Verb -")
    write(os.path.join(folder, "httperr1.log"), httperr)


def check_no_secret_leaves(work):
    folder = os.path.join(work, "secrets")
    secret_logs(folder)
    for mask in ([], ["--mask"]):
        for extension in ("json", "html", "txt"):
            out = os.path.join(work, "r." + extension)
            result = run(["--report", folder, "--out", out] + mask)
            check(result.returncode == 0, f"report {extension} {mask}: {result.stderr!r}")
            with open(out, "rb") as f:
                check(leaks(f.read()) == [], f"the {extension} report {mask} holds {leaks(open(out, 'rb').read())}")
        result = run(["--report", folder, "--format", "csv", "--table", "errors.httpSysRejections.parseUrls"] + mask)
        check(result.returncode == 0, f"parseUrls table {mask}: {result.stderr!r}")
        check(b"/pay?card=411111******1111&password=********" in result.stdout,
              f"parseUrls table {mask}: {result.stdout[:400]!r}")
        check(leaks(result.stdout) == [], f"parseUrls table {mask} holds {leaks(result.stdout)}")
        # Every table the report lists.
        listed = run(["--report", folder, "--tables"] + mask)
        check(listed.returncode == 0, f"--tables {mask}: {listed.stderr!r}")
        for name in re.findall(rb"^(\S+)", listed.stdout, re.M):
            table = run(["--report", folder, "--format", "csv", "--table", name.decode()] + mask)
            check(leaks(table.stdout) == [], f"table {name!r} {mask} holds {leaks(table.stdout)}")
        # Search hits show the lines masked.
        result = run(["--search", folder, "status>=400", "--format", "json"] + mask)
        check(result.returncode == 0 and json.loads(result.stdout)["returned"] > 0, f"search {mask}: {result.stderr!r}")
        check(leaks(result.stdout) == [], f"search hits {mask} hold {leaks(result.stdout)}")
        # A search matches what it shows: a guessed secret is never confirmed.
        for guess in ["Hunter2secret", "query:*K3yV4lue*", "url:*0AF3C2B1D4E5*", "4111-1111-1111-1111", "ssw0rd"]:
            result = run(["--search", folder, guess, "--format", "json"] + mask)
            total = json.loads(result.stdout)["total"] if result.returncode == 0 else None
            check(total == 0, f"the search {guess!r} {mask} confirms a secret: {total} {result.stderr!r}")
        result = run(["--search", folder, "jsessionid", "--format", "json"] + mask)
        check(result.returncode == 0 and json.loads(result.stdout)["total"] > 0, f"search jsessionid {mask}")

    summary = os.path.join(work, "s.tarvsum")
    result = run(["--summary", folder, "--out", summary])
    check(result.returncode == 0, f"--summary: {result.stderr!r}")
    with open(summary, "rb") as f:
        data = f.read()
    check(leaks(data) == [], f"the summary holds {leaks(data)}")
    result = run(["--report", summary])
    check(result.returncode == 0 and leaks(result.stdout) == [], f"the report of the summary: {leaks(result.stdout)}")


COOKIE_FIELDS = W3C_FIELDS.replace("cs(Referer)", "cs(Cookie) cs(Referer)")
SIGNED = ["SessV4lue9", "S1gV4lue9", "AmzS1g9", "S1gnat9", "C0reSess9", "L0gin9", "Antif0rg9", "0authC0de9",
          "G00gS1g9"]
COOKIES = (f"ASP.NET_SessionId={SIGNED[0]};+.AspNetCore.Session={SIGNED[4]};+.ASPXAUTH={SIGNED[5]};+"
           f"__RequestVerificationToken={SIGNED[6]};+theme=dark")


def check_masked_search(work):
    """Under --mask a search matches what its hits show: a guessed client
    address or user name is never confirmed; session cookies and signature
    parameters are masked like the other secrets."""
    folder = os.path.join(work, "personal")
    os.mkdir(folder)
    lines = ["#Software: Microsoft Internet Information Services 10.0", COOKIE_FIELDS]
    lines += [f"2026-12-01 09:{m:02d}:00 10.0.0.5 GET /dl sig={SIGNED[1]}&X-Amz-Signature={SIGNED[2]} 443 alice "
              f"203.0.113.7 Mozilla/5.0 {COOKIES} https://r.example/cb?signature={SIGNED[3]}&code={SIGNED[7]}"
              f"&X-Goog-Signature={SIGNED[8]}&state=1 200 0 0 20" for m in range(3)]
    write(os.path.join(folder, "u_ex261201.log"), lines)

    def search(query, mask):
        result = run(["--search", folder, query, "--format", "json"] + mask)
        check(result.returncode == 0, f"search {query} {mask}: {result.stderr!r}")
        return json.loads(result.stdout) if result.returncode == 0 else {"total": None, "lines": []}

    for mask in ([], ["--mask"]):
        hits = search("status:200", mask)
        shown = json.dumps(hits["lines"])
        check(hits["total"] == 3 and not any(s in shown for s in SIGNED), f"signed values shown {mask}: {shown[:600]}")
        for guess in SIGNED:
            check(search(guess, mask)["total"] == 0, f"the search {guess} {mask} confirms a secret")
    masked = search("status:200", ["--mask"])["lines"][0]["fields"]
    # Every cookie keeps its name and loses its value.
    check(masked["cs(Cookie)"] == "ASP.NET_SessionId=********;+.AspNetCore.Session=********;+.ASPXAUTH=********;+"
          "__RequestVerificationToken=********;+theme=********", f"masked cookies: {masked}")
    check(masked["cs(Referer)"] == "https://r.example/cb?signature=********&code=********"
          "&X-Goog-Signature=********&state=1", f"masked referrer: {masked}")
    pseudonym = masked["cs-username"]
    check(masked["c-ip"] == "203.0.113.x" and pseudonym.startswith("user-"), f"masked fields: {masked}")
    for query, total in (("ip:203.0.113.7", 0), ("ip:203.0.113.7/32", 0), ("ip:203.0.113.0/25", 0),
                         ("ip:203.0.113.6/31", 0), ("-ip:203.0.113.7", 3), ("ip:203.0.113.x", 3),
                         ("ip:203.0.113.*", 3), ("ip:203.0.113.0/24", 3), ("user:alice", 0), ("user:a*", 0),
                         ("user:" + pseudonym, 3), ("203.0.113.7", 0), ("text:113.7", 0), ("alice", 0),
                         ("203.0.113", 3)):
        check(search(query, ["--mask"])["total"] == total, f"--mask {query}: not {total}")
    for query in ("ip:203.0.113.7", "ip:203.0.113.7/32", "user:alice", "203.0.113.7", "alice"):
        check(search(query, [])["total"] == 3, f"{query} without --mask")


HANDED = {"SAMLResponse": "PHNhbWw6U2FtbA9", "jwt": "eyJhbGciOiJIUzI1NiJ9x9", "session": "S3ssV4l9",
          "sid": "S1dV4l9", "oauth_token": "0aTok3n9", "oauth_signature": "0aS1gn9", "code_verifier": "V3r1f1er9"}


def check_sign_in_parameters(work):
    """The values of sign-in hand-overs and session parameters are hidden in
    search hits and in the report, in the query and in a referrer, with and
    without --mask, and a search cannot confirm one."""
    folder = os.path.join(work, "handed")
    os.mkdir(folder)
    query = "&".join(f"{name}={value}" for name, value in HANDED.items())
    lines = ["#Software: Microsoft Internet Information Services 10.0", W3C_FIELDS]
    lines += [iis_line(m, "/acs", query + "&state=1", status=500, referer="https://idp.example/?" + query)
              for m in range(10)]
    write(os.path.join(folder, "u_ex261201.log"), lines)
    values = list(HANDED.values())
    for mask in ([], ["--mask"]):
        result = run(["--search", folder, "status:500", "--format", "json"] + mask)
        shown = result.stdout.decode()
        check(result.returncode == 0 and json.loads(shown)["total"] == 10, f"search {mask}: {result.stderr!r}")
        check([v for v in values if v in shown] == [], f"search hits {mask} show {[v for v in values if v in shown]}")
        check("state=1" in shown, f"other parameters stay readable {mask}: {shown[:400]}")
        for guess in values:
            result = run(["--search", folder, guess, "--format", "json"] + mask)
            check(result.returncode == 0 and json.loads(result.stdout)["total"] == 0,
                  f"the search {guess} {mask} confirms a secret")
        out = os.path.join(work, "handed.json")
        result = run(["--report", folder, "--out", out] + mask)
        with open(out, encoding="utf-8") as f:
            report = f.read()
        check(result.returncode == 0 and [v for v in values if v in report] == [],
              f"the report {mask} shows {[v for v in values if v in report]}")


def analysis(report, chapter, name):
    for c in report["chapters"]:
        if c["id"] == chapter:
            return c["analyses"][name]
    raise KeyError(chapter)


def report_of(folder):
    result = run(["--report", folder])
    check(result.returncode == 0, f"report of {folder}: {result.stderr!r}")
    return json.loads(result.stdout)


def check_nodes_and_where(work):
    """Behind a local proxy, one server logs on 127.0.0.1 and all its 5xx are
    there; the other server logs on its own address."""
    folder = os.path.join(work, "nodes")
    os.mkdir(folder)
    web1 = ["#Software: Microsoft Internet Information Services 10.0", W3C_FIELDS]
    web1 += [iis_line(m, "/api/fail", "-", status=503, server="127.0.0.1") for m in range(10)]
    web1 += [iis_line(m, "/api/ok", "-", server="10.0.0.5") for m in range(2)]
    web2 = ["#Software: Microsoft Internet Information Services 10.0", W3C_FIELDS]
    web2 += [iis_line(m, "/api/ok", "-", server="10.0.0.6") for m in range(30)]
    os.mkdir(os.path.join(folder, "web1"))
    os.mkdir(os.path.join(folder, "web2"))
    write(os.path.join(folder, "web1", "u_ex261201.log"), web1)
    write(os.path.join(folder, "web2", "u_ex261201.log"), web2)
    report = report_of(folder)
    where = analysis(report, "overview", "fiveQuestions")["where"]
    check(where.get("server") == "10.0.0.5" and where.get("serverShareOf5xx") == 1,
          f"where names {where}")
    per_server = analysis(report, "performance", "perServer")
    text = json.dumps(per_server)
    check("10.0.0.5" in text and "12" in text, f"perServer leaves the loopback requests out: {text[:400]}")

    # 5xx lines without a URI stem name no URL.
    folder = os.path.join(work, "nostem")
    os.mkdir(folder)
    lines = ["#Software: Microsoft Internet Information Services 10.0",
             "#Fields: date time s-ip cs-method cs-uri-stem sc-status time-taken"]
    lines += [f"2026-12-01 09:{m:02d}:00 10.0.0.5 GET - 500 10" for m in range(5)]
    lines += [f"2026-12-01 09:{m:02d}:30 10.0.0.5 GET /fine 200 10" for m in range(5)]
    write(os.path.join(folder, "u_ex261201.log"), lines)
    where = analysis(report_of(folder), "overview", "fiveQuestions")["where"]
    check("url" not in where, f"where names a URL without 5xx: {where}")


def check_slow_share(work):
    """Aborted requests of 1,000 to 1,007 ms: the share of slow requests with
    a client disconnect stays at most 1."""
    folder = os.path.join(work, "slow")
    os.mkdir(folder)
    lines = ["#Software: Microsoft Internet Information Services 10.0", W3C_FIELDS]
    lines += [iis_line(m, "/api/x", "-", win32=64, taken=1000 + m % 8) for m in range(40)]
    lines += [iis_line(m, "/api/y", "-", win32=64, taken=1500) for m in range(5)]
    write(os.path.join(folder, "u_ex261201.log"), lines)
    slow = analysis(report_of(folder), "performance", "slowByClient")
    check(slow.get("share", 0) <= 1 and slow.get("slowWithClientDisconnect") == 5,
          f"slowByClient: {slow}")


def main():
    work = tempfile.mkdtemp(prefix="tarv-masking-")
    try:
        check_no_secret_leaves(work)
        check_masked_search(work)
        check_sign_in_parameters(work)
        check_nodes_and_where(work)
        check_slow_share(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
