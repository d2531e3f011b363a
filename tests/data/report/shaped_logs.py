#!/usr/bin/env python3
"""Logs of known shapes for the report's chapter tests, and the check of a
report made from them.

  shaped_logs.py write FOLDER
      Writes FOLDER/week/u_ex<date>.log (eight days of IIS traffic from a
      Sunday on), FOLDER/daily/u_ex<date>.log (one daily file that spans two
      UTC dates) and FOLDER/<shape>/expected.json beside each.
  shaped_logs.py check FOLDER
      Reads FOLDER/<shape>/report.json of every shape with Python's json and
      compares every figure its expected.json names; exit status 0 when all
      hold, 1 with the differences on stderr.

The expected figures are counted here from the lines as they are written,
with Python's own calendar (datetime.weekday(): Monday is 0), never taken
from the program.

Shapes of "week":
- every minute of every day has 2 to 4 requests, except a planned silence of
  20 minutes on the third day;
- five minutes in a row on the fourth day answer 6 of their 8 requests with
  a 5xx, and one minute of the sixth day answers all 5 with a 5xx: both are
  bad minutes (at least 5 server errors, more than 2% of the minute); a
  minute of the fifth day has 4 server errors and is not bad;
- cs-host is declared and always "-";
- 20,000 client addresses at most, so that the distinct-client estimate can
  be held against the exact count.
"""

import datetime
import json
import math
import os
import sys

FIELDS = ("date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
          "cs(Referer) cs-host sc-status sc-substatus sc-win32-status time-taken")
AGENTS = ["Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+Chrome/120.0", "curl/8.4.0",
          "Mozilla/5.0+(iPhone;+CPU+iPhone+OS+17_2+like+Mac+OS+X)+Safari/604.1"]
CLIENTS = 20000
# The relative standard error of a 16,384-register distinct-count sketch.
SKETCH_ERROR = 1.04 / math.sqrt(16384)
EPOCH = datetime.datetime(1970, 1, 1)


def iso(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


class Log:
    """The lines of one file and the tallies the checks are made from."""

    def __init__(self):
        self.lines = []
        self.serial = 0
        self.per_minute = {}   # datetime of the minute -> [requests, 4xx, 5xx]
        self.status = {}       # status class -> count
        self.methods = {}
        self.ports = {}
        self.clients = set()
        self.sessions = set()

    def request(self, minute, second, status, method=None):
        self.serial += 1
        n = self.serial
        method = method or ("POST" if n % 10 == 0 else "GET")
        port = 80 if n % 7 == 0 else 443
        client = "10.%d.%d.%d" % (n % CLIENTS // 65536, n % CLIENTS // 256 % 256, n % CLIENTS % 256)
        agent = AGENTS[n % len(AGENTS)]
        self.lines.append("%04d-%02d-%02d %02d:%02d:%02d 10.0.0.5 %s /shop/item/%d - %d - %s %s - - %d 0 0 %d" % (
            minute.year, minute.month, minute.day, minute.hour, minute.minute, second, method, n % 50, port,
            client, agent, status, 15 + n % 20))
        tally = self.per_minute.setdefault(minute, [0, 0, 0])
        tally[0] += 1
        if status // 100 == 4:
            tally[1] += 1
        if status // 100 == 5:
            tally[2] += 1
        self.status[status // 100] = self.status.get(status // 100, 0) + 1
        self.methods[method] = self.methods.get(method, 0) + 1
        self.ports[port] = self.ports.get(port, 0) + 1
        self.clients.add(client)
        unix = (minute - EPOCH).total_seconds() + second
        self.sessions.add((client, agent, unix // 1800))

    def text(self, first):
        header = ["#Software: Microsoft Internet Information Services 10.0", "#Version: 1.0",
                  "#Date: " + first.strftime("%Y-%m-%d %H:%M:%S"), "#Fields: " + FIELDS]
        return "\r\n".join(header + self.lines) + "\r\n"


def first_sunday(year, month):
    day = datetime.datetime(year, month, 1)
    while day.weekday() != 6:
        day += datetime.timedelta(days=1)
    return day


def week_log():
    log = Log()
    start = first_sunday(2026, 3)
    gap_start = start + datetime.timedelta(days=2, hours=10)
    gap = [gap_start + datetime.timedelta(minutes=i) for i in range(20)]
    bad_start = start + datetime.timedelta(days=3, hours=14)
    bad = [bad_start + datetime.timedelta(minutes=i) for i in range(5)]
    lone_bad = start + datetime.timedelta(days=5, hours=3)
    almost = start + datetime.timedelta(days=4, hours=6)
    for day in range(8):
        for m in range(1440):
            minute = start + datetime.timedelta(days=day, minutes=m)
            if minute in gap:
                continue
            if minute in bad:
                for i in range(8):
                    log.request(minute, i, 503 if i < 6 else 200)
            elif minute == lone_bad:
                for i in range(5):
                    log.request(minute, i, 500)
            elif minute == almost:
                for i in range(100):
                    log.request(minute, i % 60, 500 if i < 4 else 200)
            else:
                for i in range(2 + (m * 7 + day * 3) % 3):
                    log.request(minute, i * 11, 404 if (log.serial + 1) % 13 == 0 else 200)
    return log, start, gap, bad, lone_bad


def overtime_days(log):
    days = {}
    for minute, (requests, client_errors, server_errors) in log.per_minute.items():
        key = minute.strftime("%Y-%m-%d")
        series = days.setdefault(key, [[0] * 1440, [0] * 1440, [0] * 1440])
        index = minute.hour * 60 + minute.minute
        series[0][index] = requests
        series[1][index] = client_errors
        series[2][index] = server_errors
    return days


def estimate(path, exact):
    return {"path": path, "near": exact, "within": 3 * SKETCH_ERROR * exact}


def week_checks(log, start, gap, bad, lone_bad):
    total = len(log.lines)
    checks = []

    def equal(path, value):
        checks.append({"path": path, "equal": value})

    minutes = sorted(log.per_minute)
    first, last = minutes[0], minutes[-1]
    equal("inventory/period/from", iso(first))
    equal("inventory/period/to", iso(last + datetime.timedelta(seconds=59)))
    equal("inventory/period/days", 8)
    equal("inventory/period/minutesWithTraffic", len(minutes))
    equal("inventory/lines/total", total)
    equal("inventory/lines/valid", total)
    equal("inventory/fields/items/14", {"field": "cs-host", "column": "cs-host", "inSchema": True,
                                        "linesWithValue": 0, "share": 0})
    checks.append(estimate("inventory/counts/uniqueClientsEstimate", len(log.clients)))

    equal("overview/keyNumbers/requests", total)
    equal("overview/keyNumbers/errorShare5xx", round(log.status.get(5, 0) / total, 6))
    checks.append(estimate("overview/keyNumbers/uniqueClientsEstimate", len(log.clients)))
    checks.append(estimate("overview/keyNumbers/sessionsEstimate", len(log.sessions)))
    bad_minutes = [m for m, (r, _, e) in log.per_minute.items() if e >= 5 and e * 50 > r]
    equal("overview/availability/activeMinutes", len(minutes))
    equal("overview/availability/badMinutes", len(bad_minutes))
    equal("overview/availability/badMinutes", len(bad) + 1)
    equal("overview/availability/availability", round(1 - len(bad_minutes) / len(minutes), 6))
    equal("overview/availability/stretches", 2)
    equal("overview/availability/worstStretches/0/from", iso(bad[0]))
    equal("overview/availability/worstStretches/0/to", iso(bad[-1]))
    equal("overview/availability/worstStretches/0/minutes", 5)
    equal("overview/availability/worstStretches/0/requests", 40)
    equal("overview/availability/worstStretches/0/errors5xx", 30)
    equal("overview/availability/worstStretches/1/from", iso(lone_bad))
    equal("overview/fiveQuestions/since", iso(bad[0]))
    equal("overview/fiveQuestions/durationMinutes", 5)
    equal("overview/fiveQuestions/ongoing", False)
    equal("overview/fiveQuestions/whoNotices/failedRequests", log.status.get(5, 0))

    days = overtime_days(log)
    for index, date in enumerate(sorted(days)):
        equal("traffic/overTime/days/%d/date" % index, date)
        equal("traffic/overTime/days/%d/requests" % index, days[date][0])
        equal("traffic/overTime/days/%d/errors4xx" % index, days[date][1])
        equal("traffic/overTime/days/%d/errors5xx" % index, days[date][2])
    per_weekday = [0] * 7
    hour_sums = [[0] * 24 for _ in range(7)]
    for date in days:
        weekday = datetime.date.fromisoformat(date).weekday()
        per_weekday[weekday] += 1
    for minute, (requests, _, _) in log.per_minute.items():
        hour_sums[minute.weekday()][minute.hour] += requests
    equal("traffic/weekPattern/daysPerWeekday", per_weekday)
    equal("traffic/weekPattern/daysPerWeekday/6", 2)
    equal("traffic/weekPattern/avgRequestsPerHour",
          [[s // per_weekday[d] if per_weekday[d] else 0 for s in hour_sums[d]] for d in range(7)])
    busiest = max(minutes, key=lambda m: (log.per_minute[m][0], -m.timestamp()))
    equal("traffic/peak/peakPerMinute", log.per_minute[busiest][0])
    equal("traffic/peak/peakMinuteAt", iso(busiest))
    equal("traffic/methods/requests", {name: log.methods[name] for name in ("GET", "POST")})
    ports = sorted(log.ports.items(), key=lambda item: (-item[1], item[0] & 255, item[0] >> 8))
    equal("traffic/ports/items", [{"port": p, "requests": n, "share": round(n / total, 6)} for p, n in ports])
    equal("traffic/hosts", {"status": "skipped", "reason": "fieldEmpty", "field": "cs-host"})

    span = (last - first).total_seconds() / 60 + 1
    equal("logging/periodAndGaps/avgPerMinute", round(total / span, 2))
    equal("logging/periodAndGaps/gapsChecked", True)
    equal("logging/periodAndGaps/gaps", 1)
    equal("logging/periodAndGaps/items", [{"from": iso(gap[0]), "to": iso(gap[-1]), "minutes": 20}])
    equal("logging/periodAndGaps/hoursWithoutTraffic", 0)
    equal("logging/fields/missingOptional", ["s-sitename", "s-computername", "cs-version", "sc-bytes", "cs-bytes",
                                             "X-Forwarded-For"])
    equal("logging/timezoneRollover/datesInFile", 8)
    equal("logging/timezoneRollover/localTimeRolloverLikely", False)
    assert start.weekday() == 6
    return checks


def daily_log():
    log = Log()
    first = datetime.datetime(2026, 3, 2, 12, 0)
    for m in range(1440):
        log.request(first + datetime.timedelta(minutes=m), 30, 200)
    return log, first


def daily_checks(log, first, size):
    total = len(log.lines)
    checks = [
        {"path": "inventory/files/count", "equal": 1},
        {"path": "inventory/files/folder", "equal": False},
        {"path": "inventory/files/items/0/lines", "equal": total},
        {"path": "inventory/files/items/0/pattern", "equal": "u_exYYMMDD"},
        {"path": "inventory/period/from", "equal": iso(first)},
        {"path": "inventory/period/days", "equal": 2},
        {"path": "logging/timezoneRollover/rollover", "equal": "daily"},
        {"path": "logging/timezoneRollover/datesInFile", "equal": 2},
        {"path": "logging/timezoneRollover/localTimeRolloverLikely", "equal": True},
        {"path": "logging/volume/coveredDays", "equal": 1},
        {"path": "logging/volume/extrapolated", "equal": False},
        {"path": "logging/volume/bytesPerDay", "equal": size},
        {"path": "logging/volume/linesPerDay", "equal": total},
        {"path": "logging/volume/avgLineBytes", "equal": size // total},
        {"path": "logging/periodAndGaps/gapsChecked", "equal": False},
        {"path": "traffic/weekPattern", "equal": {"status": "skipped", "reason": "needsDays", "minDays": 7,
                                                  "haveDays": 2}},
    ]
    return checks


def write_shape(folder, shape, log, first, checks_of):
    os.makedirs(os.path.join(folder, shape), exist_ok=True)
    name = os.path.join(folder, shape, "u_ex%s.log" % first.strftime("%y%m%d"))
    with open(name, "w", newline="") as out:
        out.write(log.text(first))
    checks = checks_of(os.path.getsize(name))
    with open(os.path.join(folder, shape, "expected.json"), "w") as out:
        out.write(json.dumps(checks))


def write(folder):
    log, start, gap, bad, lone_bad = week_log()
    write_shape(folder, "week", log, start, lambda size: week_checks(log, start, gap, bad, lone_bad))
    log, first = daily_log()
    write_shape(folder, "daily", log, first, lambda size: daily_checks(log, first, size))


def resolve(report, path):
    parts = path.split("/")
    chapter = next((c for c in report["chapters"] if c["id"] == parts[0]), None)
    if chapter is None:
        raise KeyError(parts[0])
    value = chapter["analyses"]
    for part in parts[1:]:
        value = value[int(part)] if isinstance(value, list) else value[part]
    return value


def same(found, wanted):
    if isinstance(wanted, bool) or isinstance(found, bool):
        return found is wanted
    if isinstance(wanted, (int, float)) and isinstance(found, (int, float)):
        # Shares are written with six decimals at most.
        return abs(found - wanted) <= 1e-6
    if isinstance(wanted, list) and isinstance(found, list):
        return len(found) == len(wanted) and all(same(f, w) for f, w in zip(found, wanted))
    if isinstance(wanted, dict) and isinstance(found, dict):
        return list(found) == list(wanted) and all(same(found[k], wanted[k]) for k in wanted)
    return found == wanted


def check_shape(folder, shape):
    with open(os.path.join(folder, shape, "expected.json")) as f:
        checks = json.load(f)
    with open(os.path.join(folder, shape, "report.json")) as f:
        report = json.load(f)
    failures = []
    for item in checks:
        where = shape + ": " + item["path"]
        try:
            found = resolve(report, item["path"])
        except (KeyError, IndexError, TypeError) as missing:
            failures.append("%s: missing (%s)" % (where, missing))
            continue
        if "near" in item:
            if not isinstance(found, int) or abs(found - item["near"]) > item["within"]:
                failures.append("%s: %r is not within %.1f of %d" % (where, found, item["within"], item["near"]))
        elif not same(found, item["equal"]):
            failures.append("%s: %s, expected %s" % (where, json.dumps(found)[:300],
                                                     json.dumps(item["equal"])[:300]))
    return failures


def check(folder):
    failures = check_shape(folder, "week") + check_shape(folder, "daily")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "write":
        write(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "check":
        return check(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
