#!/usr/bin/env python3
"""Writes the logs the viewer's browser tests and benchmark make reports from.

usage: make_viewer_logs.py OUT_FOLDER
Each log is small and shaped to give one kind of report: a quiet site, eleven
clients, hostile text in URLs, agents and referrers, one scanner's URL of
2,000 characters, long periods of 31 and 400 days (the per-minute series of a
report are full-size whatever the traffic) and 367 days of two servers.
"""
import datetime
import pathlib
import sys

W3C_FIELDS = ("date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
              "cs(Referer) sc-status sc-substatus sc-win32-status time-taken")
AGENT = "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36+Chrome/120.0.0.0+Safari/537.36"
START = datetime.datetime(2026, 11, 2, 8, 0, 0)


def w3c(path, lines):
    head = ["#Software: Microsoft Internet Information Services 10.0", "#Version: 1.0",
            "#Date: 2026-11-02 08:00:00", "#Fields: " + W3C_FIELDS]
    path.write_text("\n".join(head + lines) + "\n", encoding="utf-8")


def line(at, url, client, status=200, win32=0, ms=40, port=443, query="-", agent=AGENT, referrer="-"):
    return (f"{at:%Y-%m-%d %H:%M:%S} 10.1.1.5 GET {url} {query} {port} - {client} {agent} {referrer} "
            f"{status} 0 {win32} {ms}")


FULL_FIELDS = ("date time s-sitename s-computername s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
               "cs-version cs(User-Agent) cs(Referer) cs-host sc-status sc-substatus sc-win32-status sc-bytes cs-bytes "
               "time-taken")


def quiet(folder):
    # A healthy site that logs every useful field: every answer fast and 200, so no advice at all.
    head = ["#Software: Microsoft Internet Information Services 10.0", "#Version: 1.0",
            "#Date: 2026-11-02 08:00:00", "#Fields: " + FULL_FIELDS]
    rows = []
    for i in range(120):
        at = START + datetime.timedelta(seconds=20 * i)
        rows.append(f"{at:%Y-%m-%d %H:%M:%S} W3SVC1 WEB1 10.1.1.5 GET /index.html - 443 - 192.0.2.{i % 5 + 1} HTTP/1.1 "
                    f"{AGENT} https://shop.example/ shop.example 200 0 0 5120 300 35")
    (folder / "quiet.log").write_text("\n".join(head + rows) + "\n", encoding="utf-8")


def info_only(folder):
    # The same site with the default fields only: the one advice is the info about missing fields.
    w3c(folder / "info.log", [line(START + datetime.timedelta(seconds=20 * i), "/index.html", f"192.0.2.{i % 5 + 1}")
                              for i in range(120)])


def no_valid_lines(folder):
    # Nothing readable: every chapter but the inventory is skipped.
    w3c(folder / "broken.log", ["this is not a log line", "nor is this one"])


def eleven_clients(folder):
    # Eleven clients with falling request counts, a 4-digit Win32 code and a 4-digit port.
    lines = []
    for client in range(11):
        for i in range(30 - client):
            at = START + datetime.timedelta(seconds=7 * len(lines))
            lines.append(line(at, f"/page/{client}", f"198.51.100.{client + 1}", win32=1236 if i == 0 else 0, port=8080))
    w3c(folder / "eleven.log", lines)


HOSTILE_URL = "/</script><img/src=x/onerror=window.__pwned=1>"
HOSTILE_TEXT = "<img src=x onerror=window.__pwned=1></script><b>bold</b>"


def hostile(folder):
    # The combined format keeps blanks inside quoted agents and referrers.
    rows = []
    for i in range(40):
        at = START + datetime.timedelta(seconds=30 * i)
        stamp = at.strftime("%d/%b/%Y:%H:%M:%S +0000")
        rows.append(f'203.0.113.{i % 3 + 1} - - [{stamp}] "GET {HOSTILE_URL} HTTP/1.1" {500 if i % 4 == 0 else 200} 512 '
                    f'"https://evil.example/{HOSTILE_TEXT}" "{HOSTILE_TEXT}"')
    (folder / "hostile.log").write_text("\n".join(rows) + "\n", encoding="utf-8")


def days(folder, count):
    # A few requests every day, some slow and some failing, over the whole period.
    lines = []
    for day in range(count):
        base = START + datetime.timedelta(days=day)
        for i in range(6):
            at = base + datetime.timedelta(minutes=97 * i)
            lines.append(line(at, f"/item/{i}", f"192.0.2.{(day + i) % 40 + 1}", status=500 if i == 5 else 200,
                              ms=3000 if i == 4 else 30 + i))
    w3c(folder / f"days{count}.log", lines)


LONG_URL = "/scan/" + "a1b2c3d4e5" * 199 + "xyz"


def long_url(folder):
    # A scanner's 2,000-character URL among ordinary pages, failing and slow, so it heads many tables.
    lines = []
    for i in range(60):
        at = START + datetime.timedelta(seconds=11 * i)
        url = LONG_URL if i % 2 == 0 else f"/page/{i % 5}"
        lines.append(line(at, url, f"198.51.100.{i % 4 + 1}", status=500 if i % 2 == 0 else 200, ms=4000 if i % 2 == 0 else 30,
                          query="id=" + "q" * 300 if i % 6 == 0 else "-"))
    w3c(folder / "longurl.log", lines)


def two_servers(folder, count):
    # Two machines logging every day of a year and two days, with client and server errors on each.
    head = ["#Software: Microsoft Internet Information Services 10.0", "#Version: 1.0",
            "#Date: 2026-11-02 08:00:00", "#Fields: " + FULL_FIELDS]
    rows = []
    for day in range(count):
        base = START + datetime.timedelta(days=day)
        for i in range(8):
            at = base + datetime.timedelta(minutes=83 * i)
            machine = "WEB1" if i % 2 == 0 else "WEB2"
            status = 500 if i == 6 else 404 if i == 5 else 200
            rows.append(f"{at:%Y-%m-%d %H:%M:%S} W3SVC1 {machine} 10.1.1.{5 + i % 2} GET /item/{i} - 443 - "
                        f"192.0.2.{(day + i) % 40 + 1} HTTP/1.1 {AGENT} - shop.example {status} 0 0 5120 300 {30 + i}")
    (folder / f"servers{count}.log").write_text("\n".join(head + rows) + "\n", encoding="utf-8")


def main():
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    quiet(folder)
    info_only(folder)
    no_valid_lines(folder)
    eleven_clients(folder)
    hostile(folder)
    days(folder, 31)
    days(folder, 400)
    long_url(folder)
    two_servers(folder, 367)


if __name__ == "__main__":
    main()
