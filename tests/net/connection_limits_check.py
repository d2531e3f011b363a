#!/usr/bin/env python3
"""The server core's refusals and connection limits from outside, with raw
sockets against the built echo server:
- heads at their edges get their status (400, 411, 414, 431), never silence:
  a Content-Length with a sign or as a list, a folded line and a key given
  twice are refused;
- 64 clients of one address kept busy, and one more from the same address:
  the newcomer is told 503 with Retry-After, nobody sees a reset and the 64
  keep being served;
- peers from 127.0.0.2-4 that send a byte, close after half a second and
  come again, under a small descriptor limit, keep no request of 127.0.0.1
  out;
- 300 peers of 127.0.0.2 sending a byte a second leave 127.0.0.1 served in
  under a second;
- 300 such peers of 127.0.0.1 itself that connect again as soon as they are
  closed leave every request of an honest client of 127.0.0.1 served in
  under a second, without a retry.
Usage: connection_limits_check.py HTTP_ECHO"""
import os
import socket
import sys
import threading
import time

import echo_server

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from hostile_peers import reconnecting_slow_peers  # noqa: E402

ECHO = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def Echo(*options, descriptors=None):
    return echo_server.Echo(ECHO, *options, descriptors=descriptors)


def connect(port, source="127.0.0.1", timeout=10.0):
    sock = socket.socket()
    sock.settimeout(timeout)
    sock.bind((source, 0))
    sock.connect(("127.0.0.1", port))
    return sock


def exchange(port, data, source="127.0.0.1", timeout=10.0):
    """Sends data and reads to the close: the answer's bytes, or the name of
    the error that ended the exchange ("reset", "timeout")."""
    try:
        sock = connect(port, source, timeout)
    except OSError as e:
        return "connect: %s" % e
    answer = b""
    try:
        try:
            sock.sendall(data)
        except OSError:
            pass  # the server may refuse before it has read everything; its answer counts
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return answer
            answer += chunk
    except ConnectionResetError:
        return answer or "reset"
    except socket.timeout:
        return answer or "timeout"
    finally:
        sock.close()


def status_of(answer):
    if isinstance(answer, str):
        return answer
    return answer.split(b"\r\n", 1)[0].decode(errors="replace")


def head_edges():
    echo = Echo()
    try:
        cases = [
            ("bare LF", b"GET / HTTP/1.1\nHost: h\n\n", "HTTP/1.1 400 Bad Request"),
            ("two different lengths", b"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
             "HTTP/1.1 400 Bad Request"),
            ("chunked", b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
             "HTTP/1.1 411 Length Required"),
            ("negative length", b"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 400 Bad Request"),
            ("signed length", b"POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nabcde", "HTTP/1.1 400 Bad Request"),
            ("length as a list", b"POST / HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\nabcde",
             "HTTP/1.1 400 Bad Request"),
            ("folded header line", b"GET / HTTP/1.1\r\nX-Tarv-Token: a\r\n b\r\n\r\n", "HTTP/1.1 400 Bad Request"),
            ("two keys", b"GET / HTTP/1.1\r\nX-Tarv-Token: a\r\nX-Tarv-Token: b\r\n\r\n",
             "HTTP/1.1 400 Bad Request"),
            ("10 MB request line", b"GET /" + b"a" * (10 * 1024 * 1024) + b" HTTP/1.1\r\n\r\n",
             "HTTP/1.1 414 URI Too Long"),
            ("head past its size", b"GET / HTTP/1.1\r\nX-Fill: " + b"a" * (5 * 1024 * 1024) + b"\r\n\r\n",
             "HTTP/1.1 431 Request Header Fields Too Large"),
            ("too many header lines", b"GET / HTTP/1.1\r\n" + b"X-A: 1\r\n" * 101 + b"\r\n", "HTTP/1.1 431 Request Header Fields Too Large"),
            ("a normal request", b"GET /x HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"),
        ]
        for name, data, expected in cases:
            got = status_of(exchange(echo.port, data, timeout=30.0))
            check(got == expected, "%s: %r, expected %r" % (name, got, expected))
    finally:
        echo.close()


def busy_clients_and_one_more():
    echo = Echo()
    results = []  # (client, seconds since the start, answer)
    lock = threading.Lock()
    begin = time.monotonic()

    def client(number, until):
        while time.monotonic() < until:
            answer = exchange(echo.port, b"GET /busy?sleep=200 HTTP/1.1\r\n\r\n")
            with lock:
                results.append((number, time.monotonic() - begin, answer))
            if status_of(answer) != "HTTP/1.1 200 OK":
                time.sleep(0.1)  # as Retry-After asks, in short

    try:
        threads = [threading.Thread(target=client, args=(n, begin + 4.0)) for n in range(64)]
        for t in threads:
            t.start()
        time.sleep(1.0)
        extra = threading.Thread(target=client, args=(64, time.monotonic() + 1.0))
        extra.start()
        extra.join()
        for t in threads:
            t.join()
        statuses = [status_of(a) for _, _, a in results]
        check(all(s in ("HTTP/1.1 200 OK", "HTTP/1.1 503 Service Unavailable") for s in statuses),
              "64 busy clients and one more of one address: only 200 and 503, never a reset: %r"
              % sorted(set(statuses)))
        refused = [a for _, _, a in results if status_of(a) == "HTTP/1.1 503 Service Unavailable"]
        check(refused and all(b"\r\nRetry-After: " in a for a in refused),
              "the connection over the address's share is told 503 with Retry-After: %d refusals" % len(refused))
        served = [n for n, when, a in results if status_of(a) == "HTTP/1.1 200 OK"]
        late = set(n for n, when, a in results if when > 2.5 and status_of(a) == "HTTP/1.1 200 OK")
        # Counted per client rather than against the clock: a busy machine
        # serves fewer in the time, but every one of the 64 keeps its turn.
        check(all(served.count(n) >= 3 for n in range(64)) and set(range(64)) <= late,
              "the 64 keep being served: %d answers, the fewest %d, %d clients served after the extra one left"
              % (len(served), min(served.count(n) for n in range(64)), len(late)))
    finally:
        echo.close()


def churn_from_other_addresses():
    echo = Echo("--limit", "headDeadlineMillis=20000", descriptors=64)
    stop = threading.Event()

    def churner(source):
        while not stop.is_set():
            try:
                sock = connect(echo.port, source, 2.0)
                sock.sendall(b"G")
                stop.wait(0.5)
                sock.close()
            except OSError:
                stop.wait(0.05)

    try:
        threads = [threading.Thread(target=churner, args=("127.0.0.%d" % (2 + i % 3),)) for i in range(60)]
        for t in threads:
            t.start()
        time.sleep(1.0)
        statuses = []
        for _ in range(26):
            statuses.append(status_of(exchange(echo.port, b"GET /normal HTTP/1.1\r\n\r\n", timeout=5.0)))
            time.sleep(0.05)
        served = statuses.count("HTTP/1.1 200 OK")
        check(served == 26, "churning peers of 127.0.0.2-4 under 64 descriptors: 127.0.0.1 served %d of 26: %r"
              % (served, sorted(set(statuses))))
    finally:
        stop.set()
        for t in threads:
            t.join()
        echo.close()


def slow_clients_of_another_address():
    echo = Echo()
    slow = []
    try:
        for _ in range(300):
            try:
                slow.append(connect(echo.port, "127.0.0.2", 5.0))
            except OSError:
                pass
        for second in range(3):
            for sock in slow:
                try:
                    sock.send(b"G" if second == 0 else b"x")
                except OSError:
                    pass
            time.sleep(1.0)
        start = time.monotonic()
        status = status_of(exchange(echo.port, b"GET /normal HTTP/1.1\r\n\r\n", timeout=5.0))
        took = time.monotonic() - start
        check(status == "HTTP/1.1 200 OK" and took < 1.0,
              "with 300 slow peers of 127.0.0.2, 127.0.0.1 is served: %s in %.2f s" % (status, took))
    finally:
        for sock in slow:
            sock.close()
        echo.close()


def reconnecting_slow_peers_of_the_same_address():
    echo = Echo()
    stop = threading.Event()
    connects = [0]
    thread = threading.Thread(target=reconnecting_slow_peers, args=(echo.port, "127.0.0.1", stop),
                              kwargs={"connects": connects})
    try:
        thread.start()
        time.sleep(2.0)
        took = []
        statuses = []
        for _ in range(20):
            start = time.monotonic()
            statuses.append(status_of(exchange(echo.port, b"GET /normal HTTP/1.1\r\n\r\n", timeout=5.0)))
            took.append(time.monotonic() - start)
            time.sleep(0.1)
        served = statuses.count("HTTP/1.1 200 OK")
        check(served == 20 and max(took) < 1.0,
              "300 reconnecting slow peers of 127.0.0.1 (%d connects): the honest client of it served %d of 20, "
              "slowest %.2f s: %r" % (connects[0], served, max(took), sorted(set(statuses))))
    finally:
        stop.set()
        thread.join()
        echo.close()


head_edges()
busy_clients_and_one_more()
churn_from_other_addresses()
slow_clients_of_another_address()
reconnecting_slow_peers_of_the_same_address()
sys.exit(1 if failures else 0)
