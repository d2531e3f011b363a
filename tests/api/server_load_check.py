#!/usr/bin/env python3
"""The server under load from outside. Relays to a hung agent: a
`tarv --server` whose key store names an agent at a stand-in that accepts
connections and never answers.

- 40 relays to it at once: at most ten reach it, the others are told 503
  remote.busy with Retry-After at once, and /api/hello and the other routes
  keep answering meanwhile;
- once the first relays have waited out their time, the agent is answered
  for at once (502 remote.noAnswer with Retry-After) instead of waited for;
- a configured --pull agent that never answered is said to have not
  answered yet, not to be unknown.
Memory: after searches made at once, the server gives the memory they freed
back to the system once it is idle.

usage: server_load_check.py <tarv> [--sanitized]
"""
import json
import os
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from hostile_peers import SilentPeer  # noqa: E402
from outside import (api, check, end_roles, finish, free_port, role_environment, start_role, status_kib,  # noqa: E402
                     stop_roles)  # noqa: E402

TARV = sys.argv[1]
# A sanitizer build's allocator keeps freed memory in quarantine: its
# resident size says nothing about what the server gives back.
SANITIZED = sys.argv[2:] == ["--sanitized"]
KEY = "RELAYCHECKKEY0123456"


def relay(port, agent, headers_out=None):
    status, body, _ = api(port, "GET", "/api/remote?agent=%s&path=/api/hello" % agent, key=KEY, timeout=60,
                          headers_out=headers_out)
    try:
        return status, json.loads(body)
    except ValueError:
        return status, {"raw": body.decode(errors="replace")[:200]}


def write_log(path, lines):
    with open(path, "w") as log:
        for n in range(lines):
            log.write('10.0.%d.%d - - [%02d/Dec/2026:%02d:%02d:%02d +0000] "GET /shop/item/%d?q=%d HTTP/1.1" %d %d '
                      '"-" "agent-%d"\n' % (n % 250, n % 200, 1 + n // 20000 % 28, n // 900 % 24, n // 15 % 60, n % 60,
                                            n % 5000, n, (200, 404, 500)[n % 3], 1000 + n % 7000, n % 300))


def memory_back_when_idle(port, process, work):
    log = os.path.join(work, "access.log")
    write_log(log, 200000)
    start = status_kib(process.pid, "VmRSS")
    threads = []
    statuses = []

    # As many at once as the server analyses at once.
    def search(n):
        for skip in range(5):
            status, _, _ = api(port, "GET", "/api/search?path=%s&query=status:%d&limit=50&skip=%d"
                               % (urllib.parse.quote(log), (200, 404, 500)[n % 3], skip * 50), key=KEY, timeout=120)
            statuses.append(status)

    for n in range(8):
        threads.append(threading.Thread(target=search, args=(n,)))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    loaded = status_kib(process.pid, "VmRSS")
    idle = loaded
    for _ in range(0 if SANITIZED else 100):
        time.sleep(0.1)
        idle = status_kib(process.pid, "VmRSS")
        if idle < loaded - (loaded - start) / 4:
            break
    check(statuses.count(200) == 40, "forty searches of a 200,000-line log: %r" % statuses)
    # Without it the resident size stays where the searches left it.
    check(SANITIZED or idle < loaded - (loaded - start) / 4,
          "an idle server gives memory back: %d KiB at start, %d after the searches, %d idle" % (start, loaded, idle))


def main():
    work = tempfile.mkdtemp(prefix="tarv-relay-")
    silent = SilentPeer()
    processes = []
    try:
        env = role_environment(work, "server")
        with open(env["TARV_KEYS"], "w") as keys:
            json.dump({"agents": [{"address": "http://127.0.0.1:%d" % silent.port, "key": "AGENTKEY0123456789AB",
                                   "thumbprint": "", "machine": "hung"}]}, keys)
        os.chmod(env["TARV_KEYS"], 0o600)
        never = free_port()
        port, process = start_role(TARV, env, "--server", "--key", KEY, "--no-tls", "--store",
                                   os.path.join(work, "cluster"), "--pull", "http://127.0.0.1:%d=NEVERKEY0123456789AB" % never,
                                   tls=False)
        processes.append(process)

        results = []
        lock = threading.Lock()

        def one():
            started = time.monotonic()
            status, body = relay(port, "hung")
            with lock:
                results.append((status, body, time.monotonic() - started))

        threads = [threading.Thread(target=one) for _ in range(40)]
        for t in threads:
            t.start()
        time.sleep(1.0)
        hellos = []
        for _ in range(10):
            started = time.monotonic()
            status, _, _ = api(port, "GET", "/api/hello", timeout=10)
            hellos.append((status, time.monotonic() - started))
        # Held behind the relays it would wait out their 20 s; curl's own
        # start on a busy machine takes seconds.
        check(all(s == 200 for s, _ in hellos) and max(t for _, t in hellos) < 10.0,
              "while 40 relays wait for a hung agent, /api/hello answers: %r" % hellos)
        status, _, _ = api(port, "GET", "/api/agents", key=KEY, timeout=10)
        check(status == 200, "and so does another keyed route: %d" % status)
        for t in threads:
            t.join()
        busy = [r for r in results if r[0] == 503 and isinstance(r[1], dict) and r[1].get("error") == "remote.busy"]
        waited = [r for r in results if r[0] == 502]
        check(len(silent.held) <= 10, "at most ten relays reached the hung agent: %d" % len(silent.held))
        check(len(busy) >= 30 and all(t < 15 for _, _, t in busy),
              "the relays past the bound are told remote.busy at once: %d of 40, %r"
              % (len(busy), sorted(set((s, json.dumps(b)[:80]) for s, b, _ in results))))
        check(waited and all(b.get("error") == "remote.noAnswer" for _, b, _ in waited),
              "the relays that reached it end as remote.noAnswer: %r" % [(s, b) for s, b, _ in waited][:3])

        headers = os.path.join(work, "headers")
        started = time.monotonic()
        status, body = relay(port, "hung", headers)
        took = time.monotonic() - started
        with open(headers) as f:
            retry = [line for line in f if line.lower().startswith("retry-after:")]
        check(status == 502 and body.get("error") == "remote.noAnswer" and took < 5 and retry,
              "after its timeout the agent is answered for at once: %d %r in %.1f s, %r" % (status, body, took, retry))

        status, body = relay(port, urllib.parse.quote("http://127.0.0.1:%d" % never, safe=""))
        check(status == 404 and body.get("error") == "remote.notAnswered",
              "a configured agent that never answered has not answered yet: %d %r" % (status, body))
        memory_back_when_idle(port, process, work)
        stop_roles(processes)
        processes.clear()
    finally:
        silent.close()
        end_roles(processes, work)
    sys.exit(finish())


main()
