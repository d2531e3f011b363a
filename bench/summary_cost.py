#!/usr/bin/env python3
"""What a summary of N bytes from a peer costs: for an honest summary and for
crafted ones (tables of tiny entries, days that carry nothing, days of one
request each, nodes of one count), side by side in one run, the seconds and
the peak memory, less the program's own, per byte of summary, of
  `tarv --report FILE` as JSON and as text (which reads its document back),
  POST /api/ingest with a paired agent's key to a server of its own, and
  GET /api/report?site= on that server once it holds the summary.
Refused files answer 400 and are in no site; what they cost until refused is
shown all the same.
Then a small summary (400 days of one request, 5 KB) in every output side by
side: `tarv --report` as JSON, text and CSV, and the server's whole report,
advice and overview routes over it (each asked first of a server of its own),
each with its seconds, its peak memory (the server's rise above what it held
before) and the bytes it answers.

usage: bench/summary_cost.py BUILD_DIR WORK_DIR [HONEST_LOG_SIZE, 20M | outputs]
  (outputs: the side-by-side table alone)
"""
import os
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from outside import paired_key_store, request, start_role, status_kib, stop_role, trusted_base  # noqa: E402

MACHINE, KEY, SERVER_KEY, SITE = "webX", "AGENTKEY-X-0123456789", "SERVERKEY0123456789AB", "crowd"


def varints(*values):
    out = bytearray()
    for v in values:
        while v >= 0x80:
            out.append(v & 0x7F | 0x80)
            v >>= 7
        out.append(v)
    return bytes(out)


def zigzag(v):
    return (v << 1) ^ (v >> 63) if v >= 0 else ((-v) << 1) - 1


def text(s):
    return struct.pack("<I", len(s)) + s.encode()


def packed_summary(lines=0, days=b"\0", endpoints=b"\0"):
    """A summary as version 6 writes it, every part empty but those given."""
    out = b"TARVSUM\0" + struct.pack("<I", 6) + text(MACHINE) + text("/logs") + text(SITE) + text("x.log")
    # Made now, so that a server stores it; its log read 100 bytes a line.
    out += struct.pack("<qqqQQQI", 0, 0, int(time.time()), 100 * lines, 100 * lines, 100 * lines, 0)
    out += varints(0, lines) + bytes(16)
    for length in (4, 22, 8):
        out += varints(length) + bytes(length)
    out += bytes(2) + days + endpoints + bytes(22) + bytes(2)
    out += varints(0, 0, 0, 0, 7) + bytes(7 + 4) + varints(0) + varints(0)
    return out


def day_records(count, status, nodes=b"\0"):
    """Days up to yesterday: a server refuses days after a summary's making."""
    first = int(time.time()) // 86400 - count
    out = bytearray(varints(count))
    for d in range(count):
        out += varints(zigzag(first if d == 0 else 1), 0) + status + bytes(7) + nodes
    return bytes(out)


def crafted():
    one = varints(6, 1)  # one run of one value at the series' origin
    endpoints = bytearray(varints(1000000))
    for i in range(1000000):
        endpoints += varints(4) + struct.pack("<I", i) + b"\0"
    nodes = bytearray(varints(100000))
    for n in range(100000):
        key = b"node%d" % n
        nodes += varints(0, len(key)) + key + varints(0, 6, 1)
    return {
        "1,000,000 endpoints, 4-byte keys, empty payloads": packed_summary(endpoints=bytes(endpoints)),
        "1,000,000 days without requests": packed_summary(lines=1000000, days=day_records(1000000, b"\0")),
        "200,000 days of one request": packed_summary(lines=200000, days=day_records(200000, one)),
        "400 days of one request (shown whatever their bytes)": packed_summary(lines=400, days=day_records(400, one)),
        "2,000 days of one request": packed_summary(lines=2000, days=day_records(2000, one)),
        "100,000 nodes of one count in a day": packed_summary(lines=1, days=day_records(1, one, bytes(nodes))),
    }


def timed_report(tarv, env, path, fmt):
    done = subprocess.run(["/usr/bin/time", "-f", "%e %M", tarv, "--report", path, "--format", fmt], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds, kb = done.stderr.strip().splitlines()[-1].split()
    return done.returncode, float(seconds), int(kb)


def on_server(tarv, env, work, body):
    """Seconds and peak KB of the ingest and of the site report, each beside the server's start."""
    cluster = os.path.join(work, "cluster")
    shutil.rmtree(cluster, ignore_errors=True)
    port, process = start_role(tarv, env, "--server", "--key", SERVER_KEY, "--store", cluster, "--interval", "3600")
    try:
        base, reach = trusted_base(env, port)
        start_kb = status_kib(process.pid, "VmHWM")
        t = time.time()
        status, _, _ = request(base + "/api/ingest", "POST", KEY, body, "application/octet-stream", timeout=3600,
                               extra=reach)
        ingest = (status, time.time() - t, status_kib(process.pid, "VmHWM") - start_kb)
        # The peak starts again here, so that the report's figure is its own.
        with open("/proc/%d/clear_refs" % process.pid, "w") as f:
            f.write("5")
        start_kb = status_kib(process.pid, "VmHWM")
        t = time.time()
        site, _, _ = request(base + "/api/report?site=" + SITE, "GET", SERVER_KEY, timeout=3600, extra=reach)
        report = (site, time.time() - t, status_kib(process.pid, "VmHWM") - start_kb)
    finally:
        stop_role(process)
    return ingest, report


def cold_route(tarv, env, work, body, route):
    """Status, seconds, peak KB above the server's before and bytes of the route over the
    site, asked first of a server that has just stored the summary."""
    cluster = os.path.join(work, "cluster")
    shutil.rmtree(cluster, ignore_errors=True)
    # A server that keeps 60 days takes an agent's year beside them.
    port, process = start_role(tarv, env, "--server", "--key", SERVER_KEY, "--store", cluster, "--interval", "3600",
                               "--keep-days", "60")
    try:
        base, reach = trusted_base(env, port)
        stored, _, _ = request(base + "/api/ingest", "POST", KEY, body, "application/octet-stream", extra=reach)
        if stored != 200:
            raise SystemExit("the server did not store the small summary: %d" % stored)
        with open("/proc/%d/clear_refs" % process.pid, "w") as f:
            f.write("5")
        start_kb = status_kib(process.pid, "VmHWM")
        t = time.time()
        status, answer, _ = request(base + route + "?site=" + SITE, "GET", SERVER_KEY, timeout=3600, extra=reach)
        return status, time.time() - t, status_kib(process.pid, "VmHWM") - start_kb, len(answer)
    finally:
        stop_role(process)


def small_summary_outputs(tarv, env, work):
    """Rows of (output, status, seconds, peak KB, bytes answered) for the 400-day summary."""
    body = packed_summary(lines=400, days=day_records(400, varints(6, 1)))
    path = os.path.join(work, "small.tarvsum")
    with open(path, "wb") as f:
        f.write(body)
    rows = []
    for fmt in ("json", "text", "csv"):
        done = subprocess.run(["/usr/bin/time", "-f", "%e %M", tarv, "--report", path, "--format", fmt], env=env,
                              capture_output=True)
        seconds, kb = done.stderr.decode().strip().splitlines()[-1].split()
        rows.append(("tarv --report --format " + fmt, done.returncode, float(seconds), int(kb), len(done.stdout)))
    for route in ("/api/report", "/api/advice", "/api/overview"):
        rows.append(("GET %s?site=" % route, *cold_route(tarv, env, work, body, route)))
    print("400 days of one request, a summary of %d bytes:" % len(body))
    print("%-32s %6s %9s %11s %10s" % ("output", "status", "seconds", "peak MB", "bytes"))
    for name, code, seconds, kb, size in rows:
        print("%-32s %6d %9.3f %11.1f %10d" % (name, code, seconds, kb / 1024.0, size))


def main():
    build, work = sys.argv[1], sys.argv[2]
    size = sys.argv[3] if len(sys.argv) > 3 else "20M"
    tarv = os.path.join(build, "app", "tarv")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"),
               TARV_KEYS=paired_key_store(work, {MACHINE: KEY}) if not os.path.exists(os.path.join(work, "keys"))
               else os.path.join(work, "keys", "keys.json"),
               TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"))
    if size == "outputs":
        small_summary_outputs(tarv, env, work)
        return

    logs, store = os.path.join(work, "logs"), os.path.join(work, "store")
    shutil.rmtree(logs, ignore_errors=True)
    shutil.rmtree(store, ignore_errors=True)
    os.makedirs(logs)
    subprocess.run([sys.executable, os.path.join(HERE, "..", "scripts", "make-bench-logs"),
                    os.path.join(logs, "u_ex260101.log"), size, "--days", "3"], check=True)
    subprocess.run([tarv, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0", "--machine", MACHINE,
                    "--agent-path", SITE + "=" + logs], env=env, check=True, capture_output=True)
    with open(os.path.join(store, SITE, "u_ex260101.log.tarvsum"), "rb") as f:
        cases = {"honest summary of a %s log" % size: f.read()}
    cases.update(crafted())
    cases["the empty summary (the program's own)"] = packed_summary()

    rows = []
    for name, body in cases.items():
        path = os.path.join(work, "case.tarvsum")
        with open(path, "wb") as f:
            f.write(body)
        rows.append((name, len(body), timed_report(tarv, env, path, "json"), timed_report(tarv, env, path, "text"),
                     *on_server(tarv, env, work, body)))
    base = rows[-1]
    print("%-52s %10s | %-26s | %-26s | %-26s | %-26s" % (
        "summary", "bytes", "--report json: s, B/B", "--report text: s, B/B", "ingest: s, B/B",
        "site report: s, B/B"))
    for name, n, *cells in rows:
        extra = lambda peak, own: max(peak - own, 0) * 1024.0 / n  # noqa: E731
        print("%-52s %10d" % (name, n) + "".join(
            " | %3d %7.2f s %8.1f B/B" % (code, secs, extra(kb, own[2]))
            for (code, secs, kb), own in zip(cells, base[2:])))
    print()
    small_summary_outputs(tarv, env, work)


if __name__ == "__main__":
    main()
