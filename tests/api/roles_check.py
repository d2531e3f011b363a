#!/usr/bin/env python3
"""Runs the built tarv as a server on this machine and talks to it as its
users' tools do: curl for the API (plain and over TLS), promtool for the
metrics, headless Chromium for the report page, and a client from the
machine's own non-loopback address for the remote-configuration lock.

usage: roles_check.py <tarv> <samples folder> <node> <page browser script>
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish, free_port  # noqa: E402

TARV, SAMPLES, NODE, BROWSER_CHECK = sys.argv[1:5]
KEY = "CHECKKEYCHECKKEY7Q2W"
LOG = os.path.join(SAMPLES, "nginx", "access.log")


def curl(*args):
    """Status, headers (lower-case names) and body of one curl request."""
    done = subprocess.run(["curl", "-s", "-S", "-D", "-", *args], capture_output=True, timeout=300)
    if done.returncode != 0:
        return 0, {}, done.stderr
    head, _, body = done.stdout.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), []).append(value.strip())
    return status, headers, body


class Server:
    def __init__(self, root, *args):
        self.env = dict(os.environ, TARV_PLATFORM_ROOT=root)
        # Another check may bind the free port first; a server that ended
        # before its second start line tries another.
        for _ in range(5):
            self.port = free_port()
            self.process = subprocess.Popen([TARV, "--server", "--port", str(self.port), "--key", KEY, *args],
                                            env=self.env, stderr=subprocess.PIPE, text=True)
            first = self.process.stderr.readline()
            second = self.process.stderr.readline()
            self.banner = first + second
            if second:
                break
            self.process.wait(timeout=60)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=60)


def tarv(env, *args):
    return subprocess.run([TARV, *args], env=env, capture_output=True, timeout=600)


def comparable(report):
    """What a report says of the lines themselves: a summary file lists as a
    summary in the inventory and holds no raw lines, so chapters differ."""
    return {name: report.get(name) for name in ("summary", "advice")}


def check_control_bytes_in_paths(base, auth, data):
    """A NUL would read the log before it while the answer, the audit trail
    and reports.json name another file; other control bytes hide or reorder
    what a listing shows. Every route that takes a path or a name refuses
    them, in the query as in a JSON body, and nothing is saved."""
    json_body = ["-H", "Content-Type: application/json", "--data-binary"]
    schedule = {"name": "nightly", "every": "day", "at": "06:00", "format": "html"}
    for bad in ("\0.txt", "\x1b]0;x\x07", "\n", "\x7f"):
        bad_log = LOG + bad
        quoted = urllib.parse.quote(bad_log)
        rows = [(route, [f"{base}/api/{route}?{name}={quoted}"], "badPath")
                for route, name in (("report", "path"), ("search", "paths"), ("summary", "path"),
                                    ("advice", "compare"), ("report", "comparePaths"))]
        # An out folder with a NUL is no folder below the data folder at all.
        out_code = "rep.outData" if bad.startswith("\0") else "rep.control"
        rows += [("reports", ["-X", "PUT", *json_body, json.dumps({"reports": [dict(schedule, **member)]}),
                              base + "/api/reports"], code)
                 for member, code in (({"paths": [bad_log]}, "rep.control"), ({"path": bad_log}, "rep.control"),
                                      ({"site": "Default" + bad}, "rep.control"),
                                      ({"path": LOG, "out": os.path.join(data, "reports" + bad)}, out_code))]
        rows += [("ssh/check", [*json_body, json.dumps(body), base + "/api/ssh/check"], "badPath")
                 for body in ({"target": "u@127.0.0.1", "path": "/var/log" + bad}, {"target": "u@127.0.0.1" + bad})]
        # A folder with another byte after it is missing anyway.
        if bad == "\0.txt":
            rows += [("settings/all", ["-X", "PUT", *json_body,
                                       json.dumps({"agent.paths": os.path.dirname(LOG) + bad}),
                                       base + "/api/settings/all"], "bad.control")]
        for route, args, code in rows:
            status, _, body = curl(*auth, *args)
            answer = json.loads(body) if body.startswith(b"{") else {}
            refused = status == 400 and answer.get("error") == code
            # A list of changes answers each item and saves nothing when one is refused.
            items = answer.get("results", [])
            refused = refused or (status == 200 and answer.get("saved") is not True and len(items) == 1 and
                                  items[0].get("ok") is False and items[0].get("error") == code)
            check(refused, f"{bad!r} in a path on {route} {str(args)[:200]}: {status} {body[:300]!r}")
    status, _, body = curl(*auth, base + "/api/reports")
    check(status == 200 and json.loads(body).get("reports") == [], f"nothing was saved: {body[:300]!r}")


def plain_server(scratch):
    server = Server(os.path.join(scratch, "plain"), "--no-tls", "--bind", "127.0.0.1")
    base = f"http://127.0.0.1:{server.port}"
    auth = ["-H", f"x-tarv-token: {KEY}"]
    try:
        check(f"Key: ...{KEY[-4:]} " in server.banner and KEY not in server.banner,
              f"the start line shows only the key's end: {server.banner!r}")
        status, _, body = curl(base + "/api/hello")
        check(status == 200 and body == b'{"tool":"Tarv","version":"1.7.3","auth":true,"role":"server","tls":false}',
              f"hello: {status} {body!r}")
        status, _, body = curl("--get", "--data-urlencode", "path=" + LOG, base + "/api/report")
        check(status == 401 and json.loads(body)["error"] == "badToken", f"no key: {status} {body!r}")
        # A wrong key in the page's address: a browser reads sentences in its
        # language, an API client the JSON error.
        for accept, language, words in (("text/html,*/*;q=0.8", "fr-CH, fr;q=0.9", "Cette page a besoin de la clé"),
                                        ("text/html", "", "This page needs the machine's key")):
            status, headers, body = curl("-H", "Accept: " + accept, "-H", "Accept-Language: " + language,
                                         base + "/?token=wrong")
            page = body.decode("utf-8", "replace")
            check(status == 401 and headers.get("content-type", [""])[0].startswith("text/html") and words in page
                  and "badToken" not in page and "{" not in page and "x-frame-options" in headers,
                  f"a browser's wrong key: {status} {headers} {page!r}")
        status, headers, body = curl(base + "/?token=wrong")
        check(status == 401 and json.loads(body)["error"] == "badToken", f"an API client's wrong key: {status} {body!r}")

        status, _, body = curl(*auth, "--get", "--data-urlencode", "path=" + LOG, base + "/api/report")
        check(status == 200, f"report: {status} {body[:200]!r}")
        report = json.loads(body)
        direct = json.loads(tarv(server.env, "--report", LOG, "--format", "json").stdout)
        check(comparable(report) == comparable(direct), "the API's report is the command line's")
        for piece, member in (("advice", "advice"), ("overview", "chapter")):
            status, _, body = curl(*auth, "--get", "--data-urlencode", "path=" + LOG, f"{base}/api/{piece}")
            check(status == 200 and member in json.loads(body), f"{piece}: {status} {body[:200]!r}")

        status, _, body = curl(*auth, "--get", "--data-urlencode", "path=" + LOG, "--data-urlencode",
                               "query=status:2xx", "--data-urlencode", "limit=3", base + "/api/search")
        page = json.loads(body) if status == 200 else {}
        check(status == 200 and len(page.get("lines", [])) == 3 and page.get("nextSkip") == 3,
              f"search page: {status} {body[:300]!r}")

        status, headers, body = curl(*auth, "--get", "--data-urlencode", "path=" + LOG, base + "/api/summary")
        check(status == 200 and headers.get("content-type") == ["application/octet-stream"],
              f"summary: {status} {headers}")
        check("x-tarv-summary-lines" in headers and "x-tarv-summary-machine" in headers, f"summary headers {headers}")
        summary_file = os.path.join(scratch, "api.tarvsum")
        with open(summary_file, "wb") as out:
            out.write(body)
        from_summary = json.loads(tarv(server.env, "--report", summary_file, "--format", "json").stdout)
        check(comparable(from_summary) == comparable(direct), "the summary reads back as the direct report")
        check(headers.get("x-tarv-summary-lines") == [str(direct["summary"]["requests"])],
              f"summary lines {headers.get('x-tarv-summary-lines')} vs {direct['summary']['requests']}")

        status, _, body = curl(*auth, "--get", "--data-urlencode", "path=" + LOG, base + "/metrics")
        check(status == 200 and body.startswith(b"# HELP tarv_requests_total "), f"metrics: {status} {body!r}")
        if shutil.which("promtool"):
            lint = subprocess.run(["promtool", "check", "metrics"], input=body, capture_output=True)
            # The lint asks counters for a name ending in _total; the gauge of that name is what scrapers expect.
            problems = [line for line in lint.stdout.decode().splitlines() + lint.stderr.decode().splitlines()
                        if line.strip() and "non-counter metrics should not have \"_total\" suffix" not in line]
            check(not problems, f"promtool: {problems}")
        else:
            print("promtool is not installed; the metrics text is not linted")

        check_control_bytes_in_paths(base, auth, os.path.join(scratch, "plain", "var", "lib", "tarv"))

        # The page: the key once in the query shows it; posted, it is traded for a
        # session: a cookie and a second value in the answer's body. Both
        # together read, and change only as the page's own JSON; the cookie
        # alone opens the page's shell and nothing else.
        jar = os.path.join(scratch, "cookies")
        status, headers, body = curl(f"{base}/?token={KEY}")
        check(status == 200 and "set-cookie" not in headers and b'id="tarv-server"' in body,
              f"a GET hands out no cookie: {status} {headers}")
        check(headers.get("x-frame-options") == ["DENY"] and
              headers.get("content-security-policy") == ["frame-ancestors 'none'"], f"frame headers: {headers}")
        status, headers, body = curl("-c", jar, "--data-urlencode", f"token={KEY}", f"{base}/")
        cookie = (headers.get("set-cookie") or [""])[0]
        name, _, rest = cookie.partition("=")
        value, _, attributes = rest.partition(";")
        check(status == 200 and name == f"tarv-session-{server.port}" and len(value) == 64 and KEY not in cookie and
              attributes == " Path=/; HttpOnly; SameSite=Strict", f"session cookie: {status} {cookie}")
        found = re.search(rb'<script id="tarv-session" type="application/json">"([0-9a-f]{64})"</script>', body)
        second = found.group(1).decode() if found else ""
        check(second and second != value and KEY.encode() not in body, f"the second value: {body!r}")
        session = ["-b", jar, "-H", f"X-Tarv-Session: {second}"]
        status, headers, _ = curl(*session, "--get", "--data-urlencode", "path=" + LOG, base + "/api/report")
        check(status == 200, f"the session opens a report: {status}")
        status, _, _ = curl("-b", jar, "--get", "--data-urlencode", "path=" + LOG, base + "/api/report")
        check(status == 401, f"the cookie alone opens no report: {status}")
        status, _, body = curl("-b", jar, "--get", "--data-urlencode", "path=" + LOG, base + "/")
        check(status == 200 and b'id="tarv-server"' not in body and b">null</script>" in body,
              f"the cookie alone opens the page's shell: {status}")
        # Another program on the host sets the page's cookie to a value of its
        # own, or drops it: the session goes on, and the answer gives the
        # session's own cookie back.
        for foreign in (["-b", f"tarv-session-{server.port}=forged"], []):
            status, headers, _ = curl(*foreign, "-H", f"X-Tarv-Session: {second}", "--get", "--data-urlencode",
                                      "path=" + LOG, base + "/api/report")
            restored = (headers.get("set-cookie") or [""])[0]
            check(status == 200 and restored.startswith(f"tarv-session-{server.port}={value};"),
                  f"a foreign cookie {foreign}: {status} {restored}")
        status, headers, _ = curl(*session, "--get", "--data-urlencode", "path=" + LOG, base + "/api/report")
        check(status == 200 and "set-cookie" not in headers, f"the session lives on with its own cookie: {status}")
        status, _, _ = curl(*session, "-X", "POST", "--get", "--data-urlencode", "path=" + LOG, base + "/api/report")
        check(status == 401, f"the session does not POST a report: {status}")
        status, _, body = curl(*session, "-H", "Content-Type: text/plain", "-H", "Origin: http://127.0.0.1:1",
                               "--data", '{"who":"x","note":"y"}', f"{base}/api/review?day=2026-01-01")
        check(status == 403 and json.loads(body).get("error") == "crossSite", f"a foreign change: {status} {body!r}")
        status, _, body = curl("-b", jar, "-H", "Content-Type: application/json", "-H", f"Origin: {base}",
                               "--data", '{"who":"x","note":"y"}', f"{base}/api/review?day=2026-01-01")
        check(status == 401, f"the cookie alone changes nothing: {status} {body!r}")
        status, _, body = curl(*session, "-H", "Content-Type: application/json", "-H", f"Origin: {base}",
                               "--data", '{"who":"x","note":"y"}', f"{base}/api/review?day=2026-01-01")
        check(json.loads(body).get("error") != "crossSite" and status != 401, f"the page's own change: {status} {body!r}")

        browser = subprocess.run([NODE, BROWSER_CHECK, f"{base}/?token={KEY}&path={LOG}"], capture_output=True,
                                 text=True, timeout=600)
        check(browser.returncode == 0, f"browser: {browser.stdout}{browser.stderr}")

        audit = json.loads(tarv(server.env, "--audit", "50").stdout)
        whats = [entry["what"] for entry in audit["entries"]]
        check("report" in whats and "search" in whats and "export" in whats, f"audit entries {whats}")
        with open(audit["file"], encoding="utf-8") as trail:
            check(KEY not in trail.read(), "the audit trail never holds the key")
    finally:
        code = server.stop()
    check(code == 0, f"a stopped server ends with 0, not {code}")


def tls_server(scratch):
    root = os.path.join(scratch, "tls")
    server = Server(root, "--bind", "127.0.0.1")
    try:
        certificate = os.path.join(root, "var", "lib", "tarv", "certs", "Tarv.pem")
        name = subprocess.run(["openssl", "x509", "-in", certificate, "-noout", "-subject", "-nameopt", "multiline"],
                              capture_output=True, text=True).stdout
        common = [line.split("=", 1)[1].strip() for line in name.splitlines() if "commonName" in line][0]
        reach = ["--cacert", certificate, "--resolve", f"{common}:{server.port}:127.0.0.1"]
        base = f"https://{common}:{server.port}"
        status, _, body = curl(*reach, base + "/api/hello")
        hello = json.loads(body) if status == 200 else {}
        check(hello.get("tls") is True and len(hello.get("thumbprint", "")) == 40, f"TLS hello: {status} {body!r}")
        status, _, body = curl(*reach, "-H", f"x-tarv-token: {KEY}", "--get", "--data-urlencode", "path=" + LOG,
                               base + "/api/report")
        check(status == 200 and "summary" in json.loads(body), f"TLS report: {status} {body[:200]!r}")
        # A new certificate is stored at once; the running server serves its own until it starts again.
        served = hello.get("thumbprint", "")
        kept = os.path.join(scratch, "served.pem")
        shutil.copyfile(certificate, kept)
        reach = ["--cacert", kept] + reach[2:]
        status, _, body = curl(*reach, "-H", f"x-tarv-token: {KEY}", "-H", "Content-Type: application/json",
                               "--data-binary", "{}", base + "/api/certificate")
        made = json.loads(body) if status == 200 else {}
        check(made.get("present") is True and len(made.get("thumbprint", "")) == 40 and
              made.get("thumbprint") != served and made.get("served") == served, f"renewed: {status} {body!r}")
        status, _, body = curl(*reach, "-H", f"x-tarv-token: {KEY}", base + "/api/certificate")
        check(status == 200 and json.loads(body).get("served") == served, f"after the renewal: {status} {body!r}")
    finally:
        server.stop()


def own_address():
    for address in subprocess.run(["hostname", "-I"], capture_output=True, text=True).stdout.split():
        if "." in address and not address.startswith("127."):
            return address
    return ""


def remote_client(scratch):
    address = own_address()
    if not address:
        print("this machine has no non-loopback IPv4 address; the remote-configuration check is skipped")
        return
    server = Server(os.path.join(scratch, "remote"), "--no-tls", "--bind", "0.0.0.0")
    try:
        status, _, body = curl("-X", "PUT", "-d", "{}", f"http://{address}:{server.port}/api/settings/all")
        check(status == 403 and json.loads(body) == {"error": "remote.off", "detail": "/api/settings/all"},
              f"remote change: {status} {body!r}")
        status, _, _ = curl("-X", "PUT", "-d", "{}", f"http://127.0.0.1:{server.port}/api/settings/all")
        check(status == 401, f"the same from this machine needs the key: {status}")
    finally:
        server.stop()


def failed_starts(scratch):
    """An agent start that fails ends the process with 1 and the reason on
    standard error; a port in use fails before the agent starts (its store
    folder is never made), a store that cannot be made after it."""
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(scratch, "failed"))
    store = os.path.join(scratch, "agent-store")
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        done = tarv(env, "--agent", "--no-tls", "--bind", "127.0.0.1", "--port", str(port), "--store", store)
    check(done.returncode == 1 and done.stderr.decode().endswith(f"Tarv: port {port} is in use by another program\n"),
          f"port in use: {done.returncode} {done.stderr!r}")
    check(not os.path.exists(store), "the agent started although the port could not be had")

    blocker = os.path.join(scratch, "a-file")
    with open(blocker, "w") as out:
        out.write("x")
    port = free_port()
    done = tarv(env, "--agent", "--no-tls", "--bind", "127.0.0.1", "--port", str(port), "--store",
                os.path.join(blocker, "store"))
    expected = (f"Tarv: the agent cannot create its store folder ({os.path.join(blocker, 'store')}); "
                "run it as root or give --store\n")
    check(done.returncode == 1 and done.stderr.decode().endswith(expected),
          f"store that cannot be made: {done.returncode} {done.stderr!r}")


def main():
    scratch = tempfile.mkdtemp(prefix="tarv-roles-")
    try:
        failed_starts(scratch)
        plain_server(scratch)
        tls_server(scratch)
        remote_client(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    sys.exit(finish())


if __name__ == "__main__":
    main()
