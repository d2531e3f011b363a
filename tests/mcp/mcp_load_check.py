#!/usr/bin/env python3
"""The MCP server under load, from outside, on a log of 4 million lines
written here:
- a search whose skip lies past every match counts them without keeping
  them, and a page just before the last match keeps only that page:
  `tarv --mcp` stays small (its peak memory is read) and the page comes back;
- a message larger than the bound is refused alike on standard input and
  over HTTP (with the key that lets a body grow; 413 once the head is in),
  and one just under it is answered on both; a body of 1 GiB declared over
  HTTP is refused alike from its head, without being read;
- over HTTP, a ping and a report already made are answered while an
  analysis of the large log runs, and so is a report already made that the
  API's /api/report gives.

usage: mcp_load_check.py <tarv>
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish, free_port, status_kib, wait_for  # noqa: E402

TARV = sys.argv[1]
KEY = "MCPLOADKEY0123456789AB"
LINES = 4_000_000
HEAD = (b"#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n"
        b"#Date: 2026-01-01 00:00:00\r\n#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port "
        b"cs-username c-ip cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken\r\n")
BOUND = 16 * 1024 * 1024


def write_log(path, blocks):
    """A W3C log of blocks of 1,000 lines, every one with status 200."""
    block = b"".join(
        b"2026-01-01 %02d:%02d:%02d 10.0.0.1 GET /shop/item%d.aspx id=%d 443 - 10.1.%d.%d Mozilla/5.0 "
        b"https://example.com/p%d 200 0 0 %d\r\n" % (i // 3600 % 24, i // 60 % 60, i % 60, i % 97, i, i % 200,
                                                     i % 250, i % 13, i % 500)
        for i in range(1000))
    with open(path, "wb") as f:
        f.write(HEAD)
        for _ in range(blocks):
            f.write(block)


def call(name, arguments, id=1):
    return json.dumps({"jsonrpc": "2.0", "id": id, "method": "tools/call",
                       "params": {"name": name, "arguments": arguments}})


def stdio(env, *lines):
    """The answer lines and the peak memory (KiB) of `tarv --mcp` fed these lines."""
    with tempfile.TemporaryFile() as out:
        process = subprocess.Popen([TARV, "--mcp"], env=env, stdin=subprocess.PIPE, stdout=out,
                                   stderr=subprocess.DEVNULL)
        process.stdin.write(b"".join(line + b"\n" for line in lines))
        process.stdin.close()
        _, _, usage = os.wait4(process.pid, 0)
        out.seek(0)
        return out.read().decode().splitlines(), usage.ru_maxrss


def structured(line):
    try:
        return json.loads(line)["result"]["structuredContent"]
    except (ValueError, KeyError, TypeError):
        return None


def exchange(request, timeout):
    """Status and body of a request; 0 and the reason when none came."""
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()
    except OSError as e:
        return 0, str(e)


def get(port, target, timeout=120):
    """Status and body of GET target with the key."""
    return exchange(urllib.request.Request("http://127.0.0.1:%d%s" % (port, target), headers={"X-Tarv-Token": KEY}),
                    timeout)


def post(port, body, timeout=120):
    """Status and body of POST /mcp with the key."""
    return exchange(urllib.request.Request("http://127.0.0.1:%d/mcp" % port, data=body, method="POST",
                                           headers={"X-Tarv-Token": KEY, "Content-Type": "application/json"}),
                    timeout)


def post_head(port, declared, first=b""):
    """Status and body of POST /mcp with the key, declaring `declared` bytes
    and sending only `first` of them: an answer must come from the head."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=60)
    try:
        sock.sendall(("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Tarv-Token: %s\r\n"
                      "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                      % (port, KEY, declared)).encode() + first)
        answer = b""
        while True:
            try:
                chunk = sock.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            answer += chunk
    finally:
        sock.close()
    head, _, body = answer.partition(b"\r\n\r\n")
    parts = head.split(b" ", 2)
    return (int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0), body.decode(errors="replace")


def search_counts_past_the_page(env, log):
    past = call("tarv_search", {"path": log, "query": "status:200", "skip": 10 ** 14, "limit": 1})
    lines, peak = stdio(env, past.encode())
    page = structured(lines[0]) if lines else None
    check(page is not None and page["total"] == LINES and page["returned"] == 0,
          "a skip past every match counts them: %r" % (lines[:1],))
    check(peak < 150 * 1024, "a skip past %d matches keeps none of them: peak %d KiB" % (LINES, peak))
    deep = call("tarv_search", {"path": log, "query": "status:200", "skip": LINES - 2, "limit": 5})
    lines, peak = stdio(env, deep.encode())
    page = structured(lines[0]) if lines else None
    check(page is not None and page["returned"] == 2 and page["skipped"] == LINES - 2,
          "a page further in than the kept matches comes back: %r" % (str(page)[:300],))
    check(peak < 150 * 1024, "a page after %d matches keeps only the page: peak %d KiB" % (LINES - 2, peak))


def one_bound_for_both(env, port):
    ping = b'{"jsonrpc":"2.0","id":7,"method":"ping"}'
    over = ping + b" " * (BOUND + 1 - len(ping))
    under = ping + b" " * (BOUND - 1 - len(ping))
    lines, _ = stdio(env, over, under)
    check(len(lines) == 2 and "larger than 16777216 bytes" in lines[0] and '"result"' in lines[1],
          "standard input refuses a message past the bound and answers one under it: %r"
          % [line[:200] for line in lines])
    status, answer = post_head(port, len(over))
    check(status == 413 and lines and answer == lines[0],
          "over HTTP the same message is refused alike, from its head: %d %r" % (status, answer[:200]))
    status, answer = post(port, under)
    check(status == 200 and '"result"' in answer, "over HTTP one under the bound is answered: %d %r"
          % (status, answer[:200]))


def large_body_never_held(env, port, server):
    ping = b'{"jsonrpc":"2.0","id":7,"method":"ping"}'
    lines, _ = stdio(env, ping + b" " * (BOUND + 1 - len(ping)))
    before = status_kib(server.pid, "VmHWM")
    start = time.monotonic()
    status, answer = post_head(port, 1 << 30, ping + b" " * (1 << 20))
    took = time.monotonic() - start
    grown = status_kib(server.pid, "VmHWM") - before
    check(status == 413 and lines and answer == lines[0],
          "a body of 1 GiB is refused as standard input refuses one past the bound: %d %r"
          % (status, answer[:200]))
    check(took < 10, "a body of 1 GiB past the bound is answered from its head, not read: %.1f s" % took)
    check(grown < 40 * 1024, "a body of 1 GiB past the bound is not kept: the peak grew by %d KiB" % grown)


def answers_beside_an_analysis(port, log, small):
    status, answer = post(port, call("tarv_overview", {"path": small}).encode())
    check(status == 200 and '"isError":false' in answer, "the small log's report: %d %r" % (status, answer[:200]))
    finished = {}

    def analyse():
        finished["answer"] = post(port, call("tarv_overview", {"path": log}, id=2).encode())
        finished["at"] = time.monotonic()

    analysis = threading.Thread(target=analyse)
    analysis.start()
    time.sleep(0.3)
    start = time.monotonic()
    status, answer = post(port, b'{"jsonrpc":"2.0","id":3,"method":"ping"}')
    pinged = time.monotonic()
    status2, answer2 = post(port, call("tarv_overview", {"path": small}, id=4).encode())
    cached = time.monotonic()
    analysis.join()
    check(status == 200 and '"id":3' in answer and pinged < finished.get("at", 0),
          "a ping is answered while an analysis runs: %.2f s, %.2f s before the analysis ended"
          % (pinged - start, finished.get("at", 0) - pinged))
    check(status2 == 200 and '"isError":false' in answer2 and cached < finished.get("at", 0),
          "a report already made is answered while an analysis runs: %.2f s, %.2f s before the analysis ended"
          % (cached - pinged, finished.get("at", 0) - cached))
    check(finished.get("answer", (0, ""))[0] == 200 and '"isError":false' in finished["answer"][1],
          "the analysis still answers: %r" % (str(finished.get("answer"))[:200],))


def api_report_beside_an_analysis(port, log, small):
    target = "/api/report?path=" + urllib.parse.quote(small)
    status, _ = get(port, target)
    check(status == 200, "the API's report of the small log: %d" % status)
    finished = {}

    def analyse():
        finished["answer"] = get(port, "/api/report?path=" + urllib.parse.quote(log))
        finished["at"] = time.monotonic()

    analysis = threading.Thread(target=analyse)
    analysis.start()
    time.sleep(0.3)
    start = time.monotonic()
    status, answer = get(port, target)
    cached = time.monotonic()
    analysis.join()
    check(status == 200 and '"chapters"' in answer and cached < finished.get("at", 0),
          "the API answers a report already made while an analysis runs: %.2f s, %.2f s before the analysis ended"
          % (cached - start, finished.get("at", 0) - cached))
    check(finished.get("answer", (0, ""))[0] == 200, "the API's analysis still answers: %r"
          % (str(finished.get("answer"))[:200],))


def main():
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "big.log")
        small = os.path.join(work, "small.log")
        write_log(log, LINES // 1000)
        write_log(small, 1)
        env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"))
        search_counts_past_the_page(env, log)
        port = free_port()
        server = subprocess.Popen([TARV, "--server", "--no-tls", "--bind", "127.0.0.1", "--port", str(port),
                                   "--key", KEY, "--threads", "1"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: post(port, b'{"jsonrpc":"2.0","id":0,"method":"ping"}', 2)[0] == 200, 30)
            large_body_never_held(env, port, server)
            one_bound_for_both(env, port)
            answers_beside_an_analysis(port, log, small)
            api_report_beside_an_analysis(port, log, small)
        finally:
            server.terminate()
            server.wait(timeout=60)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
