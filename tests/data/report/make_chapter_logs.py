#!/usr/bin/env python3
"""Writes the logs the chapter tests read, and what the report must say of them.

    make_chapter_logs.py [folder]   (default: the folder of this script)

performance/  one IIS day of two servers (s-computername WEB1 and WEB2), and
              expected.json: the "histogram", "perServer" and "underLoad"
              analyses computed here independently, with the bucket rules of
              the two latency histograms, and the 4xx and 5xx per server.
              Every request takes an exact-bucket time (a time that is its
              bucket's reported value), so the 95th percentile of a minute is
              its nearest-rank percentile, and the correlation is that of
              statistics.correlation over those raw percentiles.
httpsys/      an HTTP.sys error log in the layout Windows writes beside an IIS
              log of the same hours.
compression/  a .js file answered 10 times 200 and 990 times 304 beside a
              .css file with 9 full answers and a large .png.
"""
import json
import math
import os
import statistics
import sys

MINUTE_CAP = 114688


def minute_bucket(ms):
    if ms < 4:
        return ms
    m = ms.bit_length() - 1
    return min(63, 4 * (m - 1) + ((ms >> (m - 2)) & 3))


def minute_value(b):
    if b < 4:
        return b
    g, s = divmod(b - 4, 4)
    return ((9 + 2 * s) << g) // 2


def small_quantile(counts, q):
    total = sum(counts)
    if total == 0:
        return 0
    target = max(1, math.ceil(total * q))
    running = 0
    for b, c in enumerate(counts):
        running += c
        if running >= target:
            return minute_value(b)
    return MINUTE_CAP


def minute_counts(times):
    counts = [0] * 64
    for t in times:
        counts[minute_bucket(t)] += 1
    return counts


def rt_bucket(ms):
    if ms < 64:
        return ms
    if ms >> 32:
        return 895
    m = ms.bit_length() - 1
    return 32 * (m - 4) + ((ms >> (m - 5)) & 31)


def rt_range(i):
    if i < 64:
        return i, i + 1
    g, s = divmod(i - 64, 32)
    return (32 + s) << (g + 1), (33 + s) << (g + 1)


def rt_quantile(counts, q):
    total = sum(counts)
    target = max(1, math.ceil(total * q))
    running = 0
    for i, c in enumerate(counts):
        running += c
        if running >= target:
            low, high = rt_range(i)
            return i if i < 64 else (low + high) // 2
    return 4227858432


def rounded_div(a, b):
    return (a + b // 2) // b if b else 0


def decimals(x, n):
    """A number as the report writes it with n decimals: zeros trimmed."""
    text = "%.*f" % (n, x)
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return json.loads(text)


# Exact-bucket times: every reported bucket value below 2 s.
EXACT = [minute_value(b) for b in range(44)]
assert all(minute_value(minute_bucket(t)) == t for t in EXACT)

PERF_FIELDS = ("date time s-computername cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
               "cs(User-Agent) sc-status sc-substatus sc-win32-status sc-bytes time-taken")


def performance(folder):
    os.makedirs(folder, exist_ok=True)
    lines = ["#Software: Microsoft Internet Information Services 10.0", "#Version: 1.0",
             "#Date: 2026-03-02 09:00:00", "#Fields: " + PERF_FIELDS]
    requests = []  # (minute, server, status, ms)
    for minute in range(45):
        n = 6 + (minute * 7) % 25  # 6 to 30 requests: some minutes too quiet to correlate
        for i in range(n):
            server = i % 2
            index = min(len(EXACT) - 1, 12 + n // 2 + (i * 7 + minute) % 9 + 4 * server)
            ms = EXACT[index]
            status = 500 if server == 1 and i % 11 == 3 else 404 if i % 13 == 5 else 200
            requests.append((minute, server, status, ms))
            lines.append("2026-03-02 09:%02d:%02d WEB%d GET /page/%d - 443 - 203.0.113.%d Mozilla/5.0 %d 0 0 %d %d"
                         % (minute, i * 59 // n, server + 1, i % 5, 10 + i % 40, status, 2000 + 37 * i, ms))
    with open(os.path.join(folder, "u_ex260302.log"), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")

    times = [r[3] for r in requests]
    rt = [0] * 896
    for t in times:
        rt[rt_bucket(t)] += 1
    top = max(i for i, c in enumerate(rt) if c)
    histogram = {
        "status": "ok", "timedRequests": len(times), "avgMs": rounded_div(sum(times), len(times)),
        "p50Ms": rt_quantile(rt, 0.5), "p90Ms": rt_quantile(rt, 0.9), "p95Ms": rt_quantile(rt, 0.95),
        "p99Ms": rt_quantile(rt, 0.99), "p999Ms": rt_quantile(rt, 0.999), "maxMsApprox": rt_range(top)[1] - 1,
        "bucketFormat": ["lowMs", "highMsExclusive", "count"],
        "buckets": [[*rt_range(i), c] for i, c in enumerate(rt) if c],
    }

    nodes = []
    for server in (0, 1):
        own = [r[3] for r in requests if r[1] == server]
        nodes.append(("WEB%d" % (server + 1), own))
    nodes.sort(key=lambda node: (-len(node[1]), node[0]))
    p95s = sorted(small_quantile(minute_counts(own), 0.95) for _, own in nodes)
    median = p95s[len(p95s) // 2]
    per_server = {"status": "ok", "medianP95Ms": median, "items": []}
    for name, own in nodes:
        p95 = small_quantile(minute_counts(own), 0.95)
        per_server["items"].append({"name": name, "requests": len(own), "avgMs": rounded_div(sum(own), len(own)),
                                    "p95Ms": p95, "p95VsMedian": decimals(p95 / median, 3)})

    xs, ys = [], []
    for minute in range(45):
        own = sorted(r[3] for r in requests if r[0] == minute)
        if len(own) < 10:
            continue
        nearest_rank = own[math.ceil(0.95 * len(own)) - 1]
        assert nearest_rank == small_quantile(minute_counts(own), 0.95)
        xs.append(len(own))
        ys.append(nearest_rank)
    by_hour = [{"hour": h, "requests": 0, "p95Ms": 0} for h in range(24)]
    by_hour[9] = {"hour": 9, "requests": len(times), "p95Ms": small_quantile(minute_counts(times), 0.95)}
    under_load = {"status": "ok", "minutes": len(xs),
                  "correlation": decimals(statistics.correlation(xs, ys), 3), "byHour": by_hour}

    errors = {}
    for server in (0, 1):
        statuses = [r[2] for r in requests if r[1] == server]
        errors["WEB%d" % (server + 1)] = [sum(s // 100 == 4 for s in statuses), sum(s // 100 == 5 for s in statuses)]
    expected = {"histogram": histogram, "perServer": per_server, "underLoad": under_load, "errorsPerServer": errors}
    with open(os.path.join(folder, "expected.json"), "w") as f:
        json.dump(expected, f, indent=1)
        f.write("\n")


IIS_FIELDS = ("date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
              "sc-status sc-substatus sc-win32-status sc-bytes time-taken")
HTTPERR_FIELDS = "date time c-ip c-port s-ip s-port cs-version cs-method cs-uri streamid sc-status s-siteid s-reason s-queuename"

HTTPERR_LINES = [
    "2024-05-14 08:05:12 192.0.2.10 49832 10.0.0.4 443 HTTP/1.1 GET /api/orders - 503 2 AppOffline Shop",
    "2024-05-14 08:20:01 192.0.2.10 49901 10.0.0.4 443 HTTP/1.1 GET /api/orders - 503 2 QueueFull Shop",
    "2024-05-14 08:20:03 192.0.2.11 49902 10.0.0.4 443 HTTP/1.1 GET /api/cart - 503 2 QueueFull Shop",
    "2024-05-14 08:20:40 192.0.2.12 49903 10.0.0.4 443 HTTP/1.1 GET /api/cart - 503 2 QueueFull Shop",
    "2024-05-14 08:21:07 198.51.100.23 61544 10.0.0.4 443 - - - - - - Timer_ConnectionIdle -",
    "2024-05-14 08:25:30 203.0.113.77 40022 10.0.0.4 80 HTTP/1.1 GET /%c0%af../winnt/system32/cmd.exe - 400 - BadRequest -",
    "2024-05-14 08:25:31 203.0.113.77 40024 10.0.0.4 80 HTTP/1.1 GET /scripts/..%255c../cmd.exe - 400 - URL -",
    "2024-05-14 08:30:00 192.0.2.44 51000 10.0.0.4 443 HTTP/2.0 POST /upload 5 - 2 Connection_Abandoned_By_ReqQueue Shop",
    "2024-05-14 08:31:15 192.0.2.45 51001 10.0.0.4 443 HTTP/1.1 GET /health - - - Timer_EntityBody -",
    "2024-05-14 08:40:09 192.0.2.46 51002 10.0.0.4 443 - - - - - - Connection_Dropped Api",
    "2024-05-14 08:47:50 192.0.2.47 51003 10.0.0.4 443 HTTP/1.1 GET /api/orders - 503 2 Timer_AppPool Shop",
]


def httpsys(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "httperr1.log"), "w", newline="\r\n") as f:
        f.write("#Software: Microsoft HTTP API 2.0\n#Version: 1.0\n#Date: 2024-05-14 08:05:12\n")
        f.write("#Fields: " + HTTPERR_FIELDS + "\n")
        f.write("\n".join(HTTPERR_LINES) + "\n")
    lines = ["#Software: Microsoft Internet Information Services 10.0", "#Version: 1.0",
             "#Date: 2024-05-14 08:00:00", "#Fields: " + IIS_FIELDS]
    for i in range(40):
        stem = ("/api/orders", "/api/cart", "/", "/css/site.css")[i % 4]
        status = 503 if i in (19, 20) else 200
        lines.append("2024-05-14 08:%02d:%02d 10.0.0.4 GET %s - 443 - 192.0.2.%d Mozilla/5.0 %d 0 0 %d %d"
                     % (i + 5, i % 60, stem, 10 + i % 5, status, 3000 + i, 40 + i))
    with open(os.path.join(folder, "u_ex240514.log"), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def compression(folder):
    os.makedirs(folder, exist_ok=True)
    answers = ([("/app/main.js", 200, 100000)] * 10 + [("/app/main.js", 304, 0)] * 990 +
               [("/app/site.css", 200, 100000)] * 9 + [("/app/site.css", 304, 0)] +
               [("/img/photo.png", 200, 150000)] * 10)
    lines = ["#Software: Microsoft Internet Information Services 10.0", "#Version: 1.0",
             "#Date: 2026-03-03 10:00:00", "#Fields: date time cs-uri-stem sc-status sc-bytes"]
    for i, (stem, status, size) in enumerate(answers):
        lines.append("2026-03-03 %02d:%02d:%02d %s %d %d" % (10 + i // 3600, i // 60 % 60, i % 60, stem, status, size))
    with open(os.path.join(folder, "u_ex260303.log"), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    performance(os.path.join(root, "performance"))
    httpsys(os.path.join(root, "httpsys"))
    compression(os.path.join(root, "compression"))


if __name__ == "__main__":
    main()
