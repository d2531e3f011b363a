#!/usr/bin/env python3
"""The server beside peers that hold it, side by side in one run, against a
`tarv --server --no-tls` started here:
- 16 clients reading a cached report, and /api/hello, alone and then while
  40 relays wait for an agent that accepts and never answers (p50/p99);
- an honest client of 127.0.0.1, alone and then beside 300 slow peers that
  send a head byte a second and connect again whenever they are closed, on
  its own address and on 127.0.0.2 (p50/p99 of 200 requests);
- the same beside 300 peers that send a whole head declaring a body, then a
  body byte a second;
- /api/hello while three clients send 800 MB keyed bodies at once, to
  /api/hello (refused from the head) and to /api/ingest (written to the
  store as they arrive), with the server's peak memory.

usage: bench/server_load.py BUILD/tarv LOG [seconds per case]"""
import http.client
import json
import multiprocessing
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from hostile_peers import SilentPeer, reconnecting_slow_peers  # noqa: E402

KEY = "BENCHKEY0123456789AB"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(port, target, timeout=60):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request("GET", target, headers={"X-Tarv-Token": KEY})
        answer = connection.getresponse()
        answer.read()
        return answer.status
    finally:
        connection.close()


def timed(port, target):
    start = time.monotonic()
    status = get(port, target)
    return status, time.monotonic() - start


def reader(port, target, seconds, out):
    times = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            status, took = timed(port, target)
        except OSError:  # a reset or a timeout beside the hostile peers is a failed request
            status, took = 0, 0
        times.append(took if status == 200 else float("inf"))
    out.put(times)


def percentile(times, share):
    ordered = sorted(times)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))] if ordered else float("nan")


def describe(name, times):
    failed = sum(1 for t in times if t == float("inf"))
    print("%-58s %6d requests  p50 %7.2f ms  p99 %7.2f ms  failed %d" %
          (name, len(times), 1000 * percentile(times, 0.5), 1000 * percentile(times, 0.99), failed))


def readers_and_hello(port, report, seconds):
    queue = multiprocessing.Queue()
    workers = [multiprocessing.Process(target=reader, args=(port, report, seconds, queue)) for _ in range(16)]
    for w in workers:
        w.start()
    hellos = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        status, took = timed(port, "/api/hello")
        hellos.append(took if status == 200 else float("inf"))
        time.sleep(0.05)
    times = []
    for _ in workers:
        times += queue.get()
    for w in workers:
        w.join()
    return times, hellos


def relays(port, stop):
    def one():
        while not stop.is_set():
            try:
                get(port, "/api/remote?agent=hung&path=/api/hello", timeout=30)
            except OSError:
                pass
    threads = [threading.Thread(target=one, daemon=True) for _ in range(40)]
    for t in threads:
        t.start()
    return threads


def honest(port, count=200):
    times = []
    for _ in range(count):
        try:
            status, took = timed(port, "/api/hello")
        except OSError:
            status, took = 0, 0
        times.append(took if status == 200 else float("inf"))
        time.sleep(0.02)
    return times


DRIP_HEAD = b"POST /api/agents HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"


def large_body(port, path, size, out):
    """Sends a keyed body of `size` bytes as fast as the server takes it; the
    answer's status and the seconds it took go to `out`."""
    start = time.monotonic()
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=600)
        sock.sendall(("POST %s HTTP/1.1\r\nHost: x\r\nX-Tarv-Token: %s\r\nContent-Length: %d\r\n\r\n"
                      % (path, KEY, size)).encode())
        chunk = b"b" * (1 << 20)
        sent = 0
        try:
            while sent < size:
                sock.sendall(chunk[:min(len(chunk), size - sent)])
                sent += min(len(chunk), size - sent)
        except OSError:
            pass  # refused from its head: the server closed the rest
        answer = sock.recv(200).split(b" ")
        status = int(answer[1]) if len(answer) > 1 else 0
        sock.close()
    except OSError:
        status = 0
    out.append((status, time.monotonic() - start))


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def beside_large_bodies(port, server, path):
    results = []
    senders = [threading.Thread(target=large_body, args=(port, path, 800000000, results)) for _ in range(3)]
    for t in senders:
        t.start()
    hellos = []
    while any(t.is_alive() for t in senders):
        status, took = timed(port, "/api/hello")
        hellos.append(took if status == 200 else float("inf"))
        time.sleep(0.02)
    for t in senders:
        t.join()
    describe("/api/hello beside three 800 MB keyed bodies to %s" % path, hellos)
    print("    the bodies: %s; server peak memory %d MiB" %
          (", ".join("%d in %.1f s" % r for r in results), peak_kib(server.pid) // 1024))


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1].startswith("-") or sys.argv[2].startswith("-"):
        print(__doc__.split("usage: ")[1], file=sys.stderr)
        sys.exit(2)
    tarv, log = sys.argv[1], os.path.abspath(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) == 4 else 10.0
    work = tempfile.mkdtemp(prefix="tarv-server-load-")
    silent = SilentPeer()
    keys = os.path.join(work, "keys")
    os.makedirs(keys, mode=0o700)
    with open(os.path.join(keys, "keys.json"), "w") as f:
        json.dump({"agents": [{"address": "http://127.0.0.1:%d" % silent.port, "key": "AGENTKEY0123456789AB",
                               "thumbprint": "", "machine": "hung"}]}, f)
    os.chmod(os.path.join(keys, "keys.json"), 0o600)
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"), TARV_KEYS=os.path.join(keys, "keys.json"),
               TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"))
    port = free_port()
    server = subprocess.Popen([tarv, "--server", "--key", KEY, "--no-tls", "--bind", "127.0.0.1", "--port", str(port),
                               "--store", os.path.join(work, "cluster")], env=env, stdout=subprocess.DEVNULL)
    try:
        for _ in range(300):
            try:
                if get(port, "/api/hello", 2) == 200:
                    break
            except OSError:
                time.sleep(0.1)
        report = "/api/report?path=" + urllib.parse.quote(log)
        get(port, report, 600)  # made once, then cached
        times, hellos = readers_and_hello(port, report, seconds)
        describe("cached report, 16 clients, alone", times)
        describe("/api/hello beside them, alone", hellos)
        stop = threading.Event()
        held = relays(port, stop)
        time.sleep(1.0)
        times, hellos = readers_and_hello(port, report, seconds)
        describe("cached report, 16 clients, beside 40 relays to a hung agent", times)
        describe("/api/hello beside them and the relays", hellos)
        stop.set()
        print("connections the hung agent received: %d" % len(silent.held))
        silent.close()
        for t in held:
            t.join()

        describe("honest client of 127.0.0.1, alone", honest(port))
        for sources in (["127.0.0.1"], ["127.0.0.2"], ["127.0.0.1", "127.0.0.2"]):
            stop = threading.Event()
            peers = [threading.Thread(target=reconnecting_slow_peers, args=(port, s, stop)) for s in sources]
            for p in peers:
                p.start()
            time.sleep(2.0)
            describe("honest client of 127.0.0.1 beside 300 reconnecting slow peers of %s" % " and ".join(sources),
                     honest(port))
            stop.set()
            for p in peers:
                p.join()
        for sources in (["127.0.0.1"], ["127.0.0.2"]):
            stop = threading.Event()
            peers = [threading.Thread(target=reconnecting_slow_peers, args=(port, s, stop),
                                      kwargs={"first": DRIP_HEAD}) for s in sources]
            for p in peers:
                p.start()
            time.sleep(2.0)
            describe("honest client of 127.0.0.1 beside 300 body drippers of %s" % " and ".join(sources),
                     honest(port))
            stop.set()
            for p in peers:
                p.join()
        beside_large_bodies(port, server, "/api/hello")
        beside_large_bodies(port, server, "/api/ingest")
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
