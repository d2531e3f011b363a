#!/usr/bin/env python3
"""Bodies and busy routes of a `tarv --server --no-tls` from outside.

- 300 peers of 127.0.0.1 that send a whole head declaring a body, then a
  body byte a second, and connect again whenever closed: an honest client of
  the same address and one of 127.0.0.2 each have every request answered
  within a second;
- a keyed body too large for its route is refused from its head, before it
  is sent; a summary push goes to a file of the store as it arrives (not to
  memory), and that file is gone once the push ends; a whole push is stored;
- a push past the bound of its machine's store is told 507 with a sentence,
  which the server's console says once;
- forty searches at once beside /api/hello: every hello answered within a
  second, each search answered or told to come again (503, Retry-After);
- an address that keeps sending wrong keys is slowed (429, Retry-After), and
  the audit trail holds its first refusal whole and the rest as one count.

usage: server_bodies_check.py <tarv>
"""
import http.client
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from hostile_peers import reconnecting_slow_peers  # noqa: E402
from outside import check, end_roles, finish, role_environment, start_role, stop_roles  # noqa: E402

TARV = sys.argv[1]
KEY = "BODIESCHECKKEY012345"
AGENT_KEY = "BODIESAGENTKEY012345"


def call(port, method, path, key=None, body=None, source="127.0.0.1", timeout=10, length=None):
    """Status, answer body and headers of one request; status 0 when it failed."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout, source_address=(source, 0))
    try:
        headers = {"X-Tarv-Token": key} if key else {}
        if length is not None:
            headers["Content-Length"] = str(length)
        connection.request(method, path, body=body, headers=headers)
        answer = connection.getresponse()
        return answer.status, answer.read(), dict(answer.getheaders())
    except OSError:
        return 0, b"", {}
    finally:
        connection.close()


def timed(port, path, source, key=None):
    started = time.monotonic()
    status, _, _ = call(port, "GET", path, key=key, source=source, timeout=5)
    return status, time.monotonic() - started


def body_drippers(port):
    head = b"POST /api/agents HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"
    stop = threading.Event()
    peers = threading.Thread(target=reconnecting_slow_peers, args=(port, "127.0.0.1", stop),
                             kwargs={"first": head})
    peers.start()
    try:
        time.sleep(2.0)
        for source in ("127.0.0.1", "127.0.0.2"):
            answers = []
            for _ in range(30):
                answers.append(timed(port, "/api/hello", source))
                time.sleep(0.05)
            slow = [a for a in answers if a[0] != 200 or a[1] >= 1.0]
            check(not slow, "beside 300 body drippers of 127.0.0.1, an honest client of %s is answered within a "
                  "second: %d of 30 were not, %r" % (source, len(slow), slow[:5]))
    finally:
        stop.set()
        peers.join()


def large_bodies(port, store):
    # Refused from the head: the client sends the head alone and is answered.
    started = time.monotonic()
    status, answer, _ = call(port, "POST", "/api/hello", key=KEY, length=800000000)
    check(status == 413 and b"bodyTooLarge" in answer and time.monotonic() - started < 1.0,
          "an 800 MB keyed body to /api/hello is refused from its head: %d %r" % (status, answer))

    # A push goes to a file of the store as it arrives.
    incoming = os.path.join(store, ".incoming")
    sock = socket.create_connection(("127.0.0.1", port))
    sock.sendall(("POST /api/ingest HTTP/1.1\r\nHost: x\r\nX-Tarv-Token: %s\r\nContent-Length: %d\r\n\r\n"
                  % (KEY, 64 << 20)).encode())
    chunk = b"s" * (1 << 20)
    for _ in range(8):
        sock.sendall(chunk)

    def spooled():
        names = os.listdir(incoming) if os.path.isdir(incoming) else []
        return sum(os.path.getsize(os.path.join(incoming, n)) for n in names) if names else 0
    end = time.monotonic() + 10
    while spooled() < 8 << 20 and time.monotonic() < end:
        time.sleep(0.05)
    check(spooled() == 8 << 20, "the first 8 MiB of a push wait in a file of the store: %d bytes" % spooled())
    sock.close()
    end = time.monotonic() + 10
    while spooled() and time.monotonic() < end:
        time.sleep(0.05)
    check(not spooled(), "a push cut off leaves no file")

    # A whole push is checked from its file and stored.
    work = os.path.dirname(store)
    log = os.path.join(work, "access.log")
    with open(log, "w") as f:
        for n in range(2000):
            f.write('10.0.0.%d - - [12/Dec/2026:10:%02d:%02d +0000] "GET /p/%d HTTP/1.1" 200 512 "-" "ua"\n'
                    % (n % 200, n // 60 % 60, n % 60, n))
    summary = os.path.join(work, "web.tarvsum")
    made = subprocess.run([TARV, "--summary", log, "--out", summary], capture_output=True, text=True,
                          env=dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "summary-root")))
    check(made.returncode == 0, "a summary is made: %r" % made.stderr)
    with open(summary, "rb") as f:
        status, answer, _ = call(port, "POST", "/api/ingest", key=KEY, body=f.read())
    stored = [n for _, _, names in os.walk(store) for n in names if n.endswith(".tarvsum")]
    check(status == 200 and len(stored) == 1 and not spooled(),
          "a whole push is stored and its file of arrival is gone: %d %r %r" % (status, answer, stored))


def store_bound(port):
    answers = [call(port, "POST", "/api/ingest", key=AGENT_KEY, length=200 << 20) for _ in range(2)]
    for status, answer, _ in answers:
        try:
            document = json.loads(answer)
        except ValueError:
            document = {}
        check(status == 507 and document.get("error") == "storeFull" and "server.machine-mib" in
              document.get("detail", ""), "a push past its machine's bound is told 507: %d %r" % (status, answer))


def searches_beside_hello(port, work):
    log = os.path.join(work, "search.log")
    with open(log, "w") as f:
        for n in range(1500000):
            f.write('10.0.%d.%d - - [%02d/Dec/2026:%02d:%02d:%02d +0000] "GET /shop/%d HTTP/1.1" %d 900 "-" "a"\n'
                    % (n % 250, n % 200, 1 + n // 20000 % 28, n // 900 % 24, n // 15 % 60, n % 60, n % 5000,
                       (200, 404, 500)[n % 3]))
    results = []
    lock = threading.Lock()

    def search(n):
        status, _, headers = call(port, "GET", "/api/search?path=%s&query=status:%d&limit=50"
                                  % (urllib.parse.quote(log), (200, 404, 500)[n % 3]), key=KEY, timeout=300)
        with lock:
            results.append((status, headers.get("Retry-After")))

    threads = [threading.Thread(target=search, args=(n,)) for n in range(40)]
    for t in threads:
        t.start()
    hellos = []
    while any(t.is_alive() for t in threads):
        hellos.append(timed(port, "/api/hello", "127.0.0.1"))
        time.sleep(0.05)
    for t in threads:
        t.join()
    slow = [h for h in hellos if h[0] != 200 or h[1] >= 1.0]
    print("hello beside 40 searches: %d answers, slowest %.3f s; searches %r"
          % (len(hellos), max(t for _, t in hellos), sorted(set(results))))
    check(hellos and not slow, "beside 40 searches /api/hello is answered within a second: %d of %d were not, %r"
          % (len(slow), len(hellos), slow[:5]))
    check(all(s == 200 or (s == 503 and r) for s, r in results) and any(s == 200 for s, _ in results),
          "each of 40 searches at once is answered or told to come again: %r" % sorted(set(results)))


def refused_keys(port):
    statuses = []
    for _ in range(25):
        status, _, headers = call(port, "GET", "/api/settings", key="WRONGKEY0123456789AB", source="127.0.0.2")
        statuses.append((status, headers.get("Retry-After") is not None))
    check(statuses[:20] == [(401, False)] * 20 and all(s == (429, True) for s in statuses[20:]),
          "an address that keeps sending wrong keys is slowed after twenty: %r" % statuses)
    status, _, _ = call(port, "GET", "/api/agents", key=KEY)
    check(status == 200, "another address with the key is not: %d" % status)


def main():
    work = tempfile.mkdtemp(prefix="tarv-bodies-")
    processes = []
    try:
        env = role_environment(work, "server")
        env["TARV_AUDIT"] = os.path.join(work, "audit.log")
        with open(env["TARV_KEYS"], "w") as keys:
            json.dump({"agents": [{"address": "web7-paired", "key": AGENT_KEY, "thumbprint": "",
                                   "machine": "web7"}]}, keys)
        os.chmod(env["TARV_KEYS"], 0o600)
        done = subprocess.run([TARV, "--set", "server.machine-mib", "100"], env=env, capture_output=True, text=True)
        check(done.returncode == 0, "the machine bound is set: %r" % done.stderr)
        store = os.path.join(work, "cluster")
        port, process = start_role(TARV, env, "--server", "--key", KEY, "--no-tls", "--store", store, tls=False)
        processes.append(process)
        for step, args in ((body_drippers, (port,)), (large_bodies, (port, store)), (store_bound, (port,)),
                           (searches_beside_hello, (port, work)), (refused_keys, (port,))):
            try:
                step(*args)
            except Exception as e:  # one step that breaks off is one failure; the others still run
                check(False, "%s broke off: %r" % (step.__name__, e))
        errors = stop_roles(processes)
        processes.clear()
        check(errors and errors[0].count("the store is full for web7") == 1,
              "the console says once that the store of web7 is full: %r" % (errors[0][-500:] if errors else ""))
        with open(env["TARV_AUDIT"]) as f:
            records = [json.loads(line) for line in f if line.strip()]
        theirs = [(r.get("what"), r.get("detail"), r.get("status")) for r in records if r.get("peer") == "127.0.0.2"]
        whole = [r for r in theirs if r[0] != "keysRefused"]
        counted = [r for r in theirs if r[0] == "keysRefused"]
        check(whole == [("settings", None, 401)] and sum(int(r[1].split()[0]) for r in counted) == 25,
              "25 refusals are a whole record and a count in the audit trail: %r" % theirs)
    finally:
        end_roles(processes, work)
    sys.exit(finish())


main()
