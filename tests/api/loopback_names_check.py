#!/usr/bin/env python3
"""Drives the built tarv from outside on the names of this machine's loopback:
a role on 127.0.0.1 or on every address holds [::1] of its port too, so that
no other program answers to localhost in its place, and does not start while
another program holds it; a role on the loopback (and the settings screen)
answers only a Host that names localhost, a loopback address or this
machine, so that a page of another site that points its own name at
127.0.0.1 (DNS rebinding) reaches nothing.

usage: loopback_names_check.py <tarv>
"""
import json
import os
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import FAILURES, expect, free_port, hello, wait_for  # noqa: E402

TARV = sys.argv[1]
KEY = "LOOPBACK-CHECK-KEY-0123"


def ipv6_loopback():
    """Whether this machine has [::1] (a container may have no IPv6)."""
    if not socket.has_ipv6:
        return False
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def environment(root):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TARV_")}
    env.update(TARV_PLATFORM_ROOT=root, TARV_NO_LAUNCH="1")
    return env


def start(root, args):
    return subprocess.Popen([TARV] + args, env=environment(root), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def status_with_host(url, host, method="GET", body=None):
    """The status and body of one request to url with the Host header given."""
    args = ["curl", "-s", "-g", "--max-time", "20", "-o", "-", "-w", "\n%{http_code}", "-X", method,
            "-H", "Host: " + host, "-H", "X-Tarv-Token: " + KEY]
    if body is not None:
        args += ["-H", "Content-Type: application/json", "--data-binary", body]
    done = subprocess.run(args + [url], capture_output=True, text=True, timeout=60)
    text, _, status = done.stdout.rpartition("\n")
    return int(status or 0), text


def check_ipv6_held(root):
    if not ipv6_loopback():
        print("[::1] beside a role: skipped, this machine has no IPv6 loopback")
        return
    for bind in (["--bind", "127.0.0.1"], []):
        port = free_port()
        other = socket.socket(socket.AF_INET6)
        other.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        other.bind(("::1", port))
        other.listen()
        try:
            # A role that refuses ends at once; one that starts runs on.
            done = subprocess.run([TARV, "--agent", "--no-tls", "--port", str(port), "--key", KEY] + bind,
                                  env=environment(root), capture_output=True, text=True, timeout=30)
            expect("a role %s beside another program on [::1]" % bind, (done.returncode, done.stderr) == (
                1, "Tarv: port %d is in use by another program on [::1], where localhost leads too\n" % port),
                repr((done.returncode, done.stderr)))
        except subprocess.TimeoutExpired:
            FAILURES.append("a role %s started beside another program on [::1] of its port" % bind)
        finally:
            other.close()
        role = start(root, ["--agent", "--no-tls", "--port", str(port), "--key", KEY] + bind)
        try:
            expect("the role answers on 127.0.0.1 %s" % bind, wait_for(lambda: hello(port, tls=False), 120) is not None)
            status, text = status_with_host("http://[::1]:%d/api/hello" % port, "[::1]:%d" % port)
            expect("the role answers on [::1] %s" % bind, status == 200 and json.loads(text).get("role") == "agent",
                   repr((status, text)))
            with socket.socket(socket.AF_INET6) as late:
                late.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                try:
                    late.bind(("::1", port))
                    taken = True
                except OSError:
                    taken = False
            expect("no other program takes [::1] of the role's port %s" % bind, taken is False)
        finally:
            stop(role)


def check_host_names(root):
    port = free_port()
    server = start(root, ["--server", "--no-tls", "--bind", "127.0.0.1", "--port", str(port), "--key", KEY])
    try:
        expect("the server starts", wait_for(lambda: hello(port, tls=False), 120) is not None)
        base = "http://127.0.0.1:%d" % port
        machine = socket.gethostname()
        for host in ("localhost:%d" % port, "LocalHost", "127.0.0.1:%d" % port, "127.0.0.7", "[::1]:%d" % port,
                     machine, "%s:%d" % (machine.upper(), port)):
            status, _ = status_with_host(base + "/api/hello", host)
            expect("Host %s is answered" % host, status == 200, status)
        for host in ("rebound.example:%d" % port, "rebound.example", "127.0.0.1.rebound.example",
                     "localhost.rebound.example:%d" % port, "[::2]:%d" % port, "127.0.0.256"):
            for method, path, body in (("GET", "/api/hello", None), ("POST", "/api/pair", '{"machine":"x"}'),
                                       ("GET", "/api/settings", None), ("GET", "/", None)):
                status, text = status_with_host(base + path, host, method, body)
                try:
                    error = json.loads(text).get("error")
                except ValueError:
                    error = text[:80]
                expect("Host %s %s %s is refused" % (host, method, path), (status, error) == (421, "wrongHost"),
                       repr((status, text[:200])))
    finally:
        stop(server)

    # A role on every address serves other machines by any of their names.
    port = free_port()
    agent = start(root, ["--agent", "--no-tls", "--port", str(port), "--key", KEY])
    try:
        wait_for(lambda: hello(port, tls=False), 120)
        status, _ = status_with_host("http://127.0.0.1:%d/api/hello" % port, "web01.example")
        expect("a role on every address answers any Host", status == 200, status)
    finally:
        stop(agent)

    # The settings screen listens on 127.0.0.1.
    port = free_port()
    screen = start(root, ["--config", "--port", str(port)])
    try:
        wait_for(lambda: hello(port, tls=False), 120)
        status, _ = status_with_host("http://127.0.0.1:%d/api/hello" % port, "rebound.example:%d" % port)
        expect("the settings screen refuses another Host", status == 421, status)
        status, _ = status_with_host("http://127.0.0.1:%d/api/hello" % port, "localhost:%d" % port)
        expect("the settings screen answers localhost", status == 200, status)
    finally:
        stop(screen)


def main():
    for check in (check_ipv6_held, check_host_names):
        with tempfile.TemporaryDirectory() as root:
            check(root)
    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
