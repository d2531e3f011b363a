"""What the outside checks share: failure bookkeeping, a free loopback port,
requests with curl as the API's users make them, and waiting for a started
role to answer. Each check puts its own folder's parent on sys.path and
imports this module."""
import json
import socket
import subprocess
import time

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def expect(name, condition, detail=""):
    check(condition, "%s %s" % (name, detail))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(url, method="GET", key=None, body=None, content_type="application/json", timeout=60, extra=(),
            headers_out=None):
    """Status, body (bytes) and content type of one curl request; status 0
    when nothing answered. The key goes in the token header, the body on
    curl's standard input, the response headers to headers_out."""
    args = ["curl", "-s", "-S", "--max-time", str(timeout), "-X", method, "-o", "-",
            "-w", "\n%{http_code}\n%{content_type}", "-D", headers_out or "/dev/null", *extra]
    if key:
        args += ["-H", "x-tarv-token: " + key]
    if body is not None:
        args += ["-H", "Content-Type: " + content_type, "--data-binary", "@-"]
        body = body.encode() if isinstance(body, str) else body
    done = subprocess.run(args + [url], input=body, capture_output=True, timeout=timeout + 30)
    answer, status, kind = (b"\n\n" + done.stdout).rsplit(b"\n", 2)
    return int(status or 0), answer[2:], kind.decode()


def api(port, method, path, body=None, key=None, timeout=60, headers_out=None):
    """request() to a role listening without TLS on 127.0.0.1."""
    return request("http://127.0.0.1:%d%s" % (port, path), method, key, body, timeout=timeout,
                   headers_out=headers_out)


def hello(port, tls=True):
    """The role's /api/hello document, or None while nothing answers."""
    scheme = "https" if tls else "http"
    status, body, _ = request("%s://127.0.0.1:%d/api/hello" % (scheme, port), timeout=5, extra=["-k"])
    try:
        return json.loads(body) if status == 200 else None
    except ValueError:
        return None


def wait_for(probe, seconds=20):
    """The first true value of probe() within the time, else its last value."""
    end = time.time() + seconds
    while time.time() < end:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    return probe()
