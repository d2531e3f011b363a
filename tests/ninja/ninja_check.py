#!/usr/bin/env python3
"""NinjaOne from outside: a fake of its token, device-list and custom-field
endpoints over HTTPS (a certificate of a test CA, trusted through
SSL_CERT_FILE) records every request. Four machines' summaries, made by
`tarv --agent --once` from generated logs of today, form a cluster store.
`tarv --ninja-setup`, `--ninja-check`, `--ninja-fields`, `--ninja-now` and
`--ninja-off` run against the fake: 401 with error texts, a redirect, an
untrusted certificate, 1,200 devices of which one page is read, 204, 200 and
400 with a body. A `tarv --server` with a connection of its own pushes one
interval (five minutes, of a few seconds each for the check) after its first
round; its NinjaOne routes are then asked with curl.

usage: ninja_check.py <tarv> <make-bench-logs>
"""
import http.server
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish, free_port, localhost_ca, pinned_noon, request, wait_for  # noqa: E402

TARV = sys.argv[1]
MAKE_LOGS = sys.argv[2]
SERVER_KEY = "SERVERKEY0123456789AB"
CLI_SECRET = "cli-s3cret&/+"
SERVER_SECRET = "server-s3cret"
# Machine, sites, and where its device stands in NinjaOne's list of 1,200.
MACHINES = [("WEB01", ["shop", "blog"]), ("web02", ["shop"]), ("web03", ["shop"]), ("web04", ["shop"])]
DEVICES = {10: {"id": 9010, "systemName": "web01.corp.example"},
           500: {"id": 9500, "dnsName": "WEB02.corp.example", "displayName": "Web two"},
           600: {"id": 9600, "hostname": "web02"},
           20: {"id": 9020, "displayName": "web03"},
           1100: {"id": 9999, "systemName": "web04"}}
REFUSAL = '{"error":"badFields","detail":"' + "x" * 400 + '"}'
# A minute of the server's NinjaOne interval lasts this long here, so the five
# minutes pass in seconds; the next push stays far behind the routes' checks.
MINUTE_SECONDS = 4


class Fake:
    lock = threading.Lock()
    calls = []  # (method, path, query, headers, body, time)
    token_modes = {}  # client id -> "401" or "302"; otherwise a token

    @classmethod
    def record(cls, handler, body):
        url = urllib.parse.urlsplit(handler.path)
        with cls.lock:
            cls.calls.append((handler.command, url.path, url.query, dict(handler.headers), body, time.time()))

    @classmethod
    def of(cls, method, path=None):
        with cls.lock:
            return [c for c in cls.calls if c[0] == method and (path is None or c[1] == path)]


def device_list():
    devices = []
    for i in range(1200):
        devices.append(DEVICES.get(i, {"id": 1 + i, "systemName": "node%04d.corp.example" % i, "dnsName": None}))
    return devices


class Ninja(http.server.BaseHTTPRequestHandler):
    def answer(self, status, body, extra=()):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()

    def do_POST(self):
        body = self.body()
        Fake.record(self, body)
        client = urllib.parse.parse_qs(body).get("client_id", [""])[0]
        mode = Fake.token_modes.get(client)
        if mode == "401":
            self.answer(401, '{"error":"invalid_client","error_description":"Invalid client credentials"}')
        elif mode == "302":
            self.answer(302, "", [("Location", "https://localhost:1/elsewhere")])
        else:
            self.answer(200, json.dumps({"access_token": "tok-" + client, "token_type": "bearer", "expires_in": 3600}))

    def do_GET(self):
        Fake.record(self, "")
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        size = int(query.get("pageSize", ["100"])[0])
        self.answer(200, json.dumps(device_list()[:size]))

    def do_PATCH(self):
        Fake.record(self, self.body())
        if self.path == "/v2/device/9500/custom-fields":
            self.answer(200, "{}")
        elif self.path == "/v2/device/9020/custom-fields":
            self.answer(400, REFUSAL)
        else:
            self.send_response(204)
            self.end_headers()

    def log_message(self, *args):
        pass




def start_fake(cert, key):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Ninja)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "https://localhost:%d" % server.server_address[1]


def tarv(env, *args):
    return subprocess.run([TARV, *args], env=env, capture_output=True, text=True, timeout=600)


# Every process's clock starts at noon of today, the day of the logs, so that
# it is still their day whenever the check runs.
NOON = pinned_noon()


def make_store(work, env, cluster):
    """Each machine's summaries of a generated log of today, as its agent keeps them."""
    today = NOON.strftime("%Y-%m-%d").encode()
    for index, (machine, sites) in enumerate(MACHINES):
        args = []
        for site in sites:
            logs = os.path.join(work, "logs", machine, site)
            os.makedirs(logs)
            path = os.path.join(logs, "u_ex240311.log")
            subprocess.run([sys.executable, MAKE_LOGS, path, "2M", "--seed", str(index + 1), "--days", "1"],
                           check=True, capture_output=True)
            # Only the morning: a process's clock runs on from noon while it
            # works, and lines stamped after noon would make a slow run's
            # window hold more of them than a quick one's.
            with open(path, "rb") as f:
                lines = [line.replace(b"2024-03-11", today) for line in f.read().splitlines(keepends=True)
                         if line.startswith(b"#") or line[11:13] < b"12"]
            with open(path, "wb") as f:
                f.write(b"".join(lines))
            args += ["--agent-path", site + "=" + logs]
        done = tarv(env, "--agent", "--once", "--store", os.path.join(cluster, machine), "--no-iis", "--cpu", "0",
                    "--machine", machine, *args)
        check(done.returncode == 0, "agent round of %s: %r" % (machine, done.stderr[-300:]))


def write_keys(path, ninja):
    fd = os.open(path, os.O_CREAT | os.O_WRONLY | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as f:
        json.dump({"ninja": ninja} if ninja else {}, f)


def requests_of(report_json):
    return json.loads(report_json)["summary"]["requests"]


def check_commands(work, env, cluster, url, ca):
    keys = env["TARV_KEYS"]
    secret_file = os.path.join(work, "secret.txt")
    with open(secret_file, "w") as f:
        f.write(CLI_SECRET + "\n")

    done = tarv(env, "--ninja-check")
    check(done.returncode == 1 and done.stderr == "NinjaOne: no NinjaOne connection is set up; use tarv --ninja-setup\n",
          "--ninja-check without a connection: %r" % done.stderr)
    done = tarv(env, "--ninja-setup", "--ninja-url", url, "--ninja-client-id", "cli")
    check(done.returncode == 2 and done.stderr == "--ninja-setup needs --ninja-url, --ninja-client-id and "
          "--ninja-client-secret: --ninja-setup\n", "an incomplete setup: %r" % done.stderr)
    done = tarv(env, "--ninja-now", "--server")
    check(done.returncode == 2 and done.stderr == "the --ninja options stand on their own: --ninja-setup\n",
          "--ninja-now --server: %r" % done.stderr)

    # Wrong credentials: saved all the same, then the check says why.
    Fake.token_modes["cli-wrong"] = "401"
    done = tarv(env, "--ninja-setup", "--ninja-url", url + "/", "--ninja-client-id", "cli-wrong",
                "--ninja-client-secret", "@" + secret_file, "--ninja-interval", "15")
    check(done.returncode == 1 and done.stdout == "saved in %s. Checking the connection...\n" % keys and
          done.stderr == "NinjaOne: invalid_client: Invalid client credentials\n", "setup with a 401: %r" % (done,))
    with open(keys) as f:
        stored = f.read()
    check(CLI_SECRET not in stored and '"intervalMinutes": 15' in stored, "keys.json: %r" % stored)
    token = Fake.of("POST", "/ws/oauth/token")
    check(len(token) == 1 and token[0][4] == "grant_type=client_credentials&client_id=cli-wrong&client_secret="
          "cli-s3cret%26%2F%2B&scope=monitoring%20management" and
          token[0][3].get("Content-Type") == "application/x-www-form-urlencoded" and
          "Authorization" not in token[0][3], "the token request: %r" % token)

    Fake.token_modes["cli-moved"] = "302"
    done = tarv(env, "--ninja-setup", "--ninja-url", url, "--ninja-client-id", "cli-moved",
                "--ninja-client-secret", "@" + secret_file)
    check(done.returncode == 1 and done.stderr == "NinjaOne: NinjaOne answered 302\n", "a redirect: %r" % done.stderr)
    untrusted = dict(env, SSL_CERT_FILE=os.path.join(work, "ninja.pem"))
    done = tarv(untrusted, "--ninja-check")
    check(done.returncode == 1 and done.stderr == "NinjaOne: its certificate is not trusted by this machine\n", "an untrusted certificate: %r" % done.stderr)

    done = tarv(env, "--ninja-setup", "--ninja-url", url, "--ninja-client-id", "cli",
                "--ninja-client-secret", "@" + secret_file)
    check(done.returncode == 0 and done.stdout.endswith("Checking the connection...\nNinjaOne answers, and the "
                                                        "devices can be read.\n"), "setup: %r" % (done,))
    cli_calls = lambda method: [c for c in Fake.of(method) if c[3].get("Authorization") == "Bearer tok-cli"]
    lists = cli_calls("GET")
    check(lists and lists[-1][1] == "/v2/devices" and lists[-1][2] == "pageSize=1000" and
          lists[-1][3].get("Authorization") == "Bearer tok-cli" and lists[-1][3].get("Accept") == "application/json",
          "the device list request: %r" % (lists[-1:],))

    done = tarv(env, "--ninja-fields", "--store", cluster)
    check(done.returncode == 0, "--ninja-fields: %r" % done.stderr)
    fields = json.loads(done.stdout)["machines"] if done.returncode == 0 else []
    check([f["machine"] for f in fields] == [m for m, _ in MACHINES], "the machines: %r" % fields)
    check(all(list(f) == ["machine", "sites", "tarvSummary", "tarvRequests", "tarvServerErrorPercent", "tarvP95Ms",
                          "tarvFindings"] for f in fields), "the members: %r" % fields[:1])
    check(fields and fields[0]["sites"] == "blog, shop", "WEB01's sites: %r" % fields[:1])
    for record, (machine, _) in zip(fields, MACHINES):
        # The fields cover the day up to now, as --since 24h does.
        report = tarv(env, "--report", os.path.join(cluster, machine), "--since", "24h", "--format", "json")
        expected = requests_of(report.stdout) if report.returncode == 0 else -1
        check(record["tarvRequests"] == expected and expected > 0,
              "%s: %d requests in the fields, %d in its report" % (machine, record["tarvRequests"], expected))
        check(record["tarvSummary"].startswith("%d requests, server errors " % expected) and
              record["tarvFindings"] != "No findings.", "%s: %r" % (machine, record))

    before = len(cli_calls("PATCH"))
    done = tarv(env, "--ninja-now", "--store", cluster)
    check(done.returncode == 1 and done.stdout.splitlines() == [
        "WEB01: device 9010 updated", "web02: device 9500 updated",
        "web03: device 9020 answered 400 - " + REFUSAL[:300], "web04: no device with that name in NinjaOne",
        "2 of 4 machines updated in NinjaOne."], "--ninja-now: %r" % (done,))
    patches = cli_calls("PATCH")[before:]
    check(sorted(p[1] for p in patches) == ["/v2/device/9010/custom-fields", "/v2/device/9020/custom-fields",
                                            "/v2/device/9500/custom-fields"], "the PATCHes: %r" % [p[1] for p in patches])
    check(len(cli_calls("GET")) == len(lists) + 1, "one page of devices per push")
    for patch in patches:
        body = json.loads(patch[4])
        check(list(body) == ["tarvSummary", "tarvRequests", "tarvServerErrorPercent", "tarvP95Ms", "tarvFindings",
                             "tarvSites", "tarvReport"] and patch[4].startswith('{\n  "tarvSummary": ') and
              "\\u003cp\\u003e" in patch[4] and body["tarvReport"].startswith("<p>") and
              len(body["tarvReport"].encode()) <= 200000 and patch[3].get("Content-Type") == "application/json" and
              patch[3].get("Authorization") == "Bearer tok-cli", "a PATCH: %r" % patch[4][:300])
    web01 = [json.loads(p[4]) for p in patches if p[1] == "/v2/device/9010/custom-fields"]
    check(web01 and web01[0]["tarvSummary"] == fields[0]["tarvSummary"] and web01[0]["tarvSites"] == "blog, shop" and
          web01[0]["tarvReport"].startswith("<p>WEB01: " + fields[0]["tarvSummary"] + "</p><h3>Key numbers</h3>"),
          "WEB01's fields: %r" % web01[:1])

    # Both at once: the fields shown are the ones pushed.
    done = tarv(env, "--ninja-fields", "--ninja-now", "--store", cluster)
    shown, end = json.JSONDecoder().raw_decode(done.stdout) if done.stdout.startswith("{") else ({}, 0)
    check(done.returncode == 1 and shown.get("machines") == fields and done.stdout[end:].splitlines()[1:] == [
        "WEB01: device 9010 updated", "web02: device 9500 updated",
        "web03: device 9020 answered 400 - " + REFUSAL[:300], "web04: no device with that name in NinjaOne",
        "2 of 4 machines updated in NinjaOne."], "--ninja-fields --ninja-now: %r" % (done,))

    done = tarv(env, "--ninja-off")
    check(done.returncode == 0 and done.stdout == "the NinjaOne connection is removed from %s\n" % keys,
          "--ninja-off: %r" % (done,))
    with open(keys) as f:
        check('"ninja"' not in f.read(), "keys.json keeps no connection")
    # No machine in the folder read is said with the folder, and a failure.
    empty = os.path.join(work, "empty-store")
    os.makedirs(empty)
    done = tarv(env, "--ninja-fields", "--store", empty)
    check(done.returncode == 1 and json.loads(done.stdout) == {"machines": []} and
          done.stderr == "no machine's summaries in %s\n" % empty, "no summaries: %r" % (done,))
    for output in (stored, done.stdout, done.stderr):
        check(CLI_SECRET not in output, "the secret stays hidden")
    done = tarv(env, "--ninja-fields")
    check(done.returncode == 1 and done.stderr.startswith("no machine's summaries in ") and
          done.stderr.endswith("; give --store with the folder the server keeps them in\n"),
          "--ninja-fields without --store: %r" % (done,))


def check_routes(port, url):
    base = "http://127.0.0.1:%d" % port

    def api(method, path, body=None, key=SERVER_KEY):
        status, answer, _ = request(base + path, method, key, body)
        try:
            return status, json.loads(answer)
        except ValueError:
            return status, answer

    status, _ = api("GET", "/api/ninja", key=None)
    check(status == 401, "GET /api/ninja without the key: %d" % status)
    status, doc = api("GET", "/api/ninja")
    check(status == 200 and doc == {"writable": True, "connected": True, "url": url, "clientId": "server-client",
                                    "secret": "set", "intervalMinutes": 5, "documents": False}, "GET: %r" % doc)
    tokens = len(Fake.of("POST"))
    status, doc = api("POST", "/api/ninja/check", "")
    check(status == 200 and doc == {"ok": True, "machines": 4, "names": [m for m, _ in MACHINES]}, "check: %r" % doc)
    status, doc = api("POST", "/api/ninja/check", json.dumps({"url": "https://localhost:1"}))
    check(status == 200 and doc == {"ok": False, "code": "ninja.incomplete"}, "another address: %r" % doc)
    status, doc = api("POST", "/api/ninja/check", json.dumps({"url": "http://localhost:1", "clientSecret": "x"}))
    check(status == 400 and doc.get("error") == "bad.url", "plain http: %r" % doc)
    Fake.token_modes["wrong"] = "401"
    status, doc = api("POST", "/api/ninja/check", json.dumps({"clientId": "wrong", "clientSecret": "typed-secret"}))
    check(status == 200 and doc == {"ok": False, "code": "ninja.failed",
                                    "detail": "invalid_client: Invalid client credentials"}, "wrong client: %r" % doc)
    check([c[4].split("&")[1] for c in Fake.of("POST")[tokens:]] == ["client_id=wrong"],
          "the check with the stored connection used the server's cached token; the wrong client asked once")
    status, _ = api("GET", "/api/ninja/check")
    check(status == 405, "GET /api/ninja/check: %d" % status)
    status, doc = api("PUT", "/api/ninja", json.dumps({"intervalMinutes": 4}))
    check(status == 400 and doc == {"error": "bad.range", "detail": "the round takes 5 to 1440 minutes"}, "%r" % doc)
    status, doc = api("PUT", "/api/ninja", json.dumps({"url": "https://elsewhere.example", "intervalMinutes": 30}))
    check(status == 200 and doc.get("secret") == "" and doc.get("connected") is False and
          doc.get("intervalMinutes") == 30, "a new address without a secret: %r" % doc)
    status, doc = api("PUT", "/api/ninja", json.dumps({"url": "", "clientId": ""}))
    check(status == 200 and doc.get("url") == "" and doc.get("connected") is False, "removed: %r" % doc)
    status, doc = api("GET", "/api/audit")
    whats = [e.get("what") for e in doc.get("entries", [])] if status == 200 else []
    # Every PUT and every request to the check is recorded, refused ones too.
    check(whats.count("ninjaChanged") == 3 and whats.count("ninjaChecked") == 5, "the audit trail: %r" % whats)
    check("typed-secret" not in json.dumps(doc) and SERVER_SECRET not in json.dumps(doc), "no secret in the audit")


def main():
    work = tempfile.mkdtemp(prefix="tarv-ninja-")
    server = None
    fake = None
    try:
        ca, cert, key = localhost_ca(work, "ninja")
        fake, url = start_fake(cert, key)
        root = os.path.join(work, "root")
        cluster = os.path.join(work, "cluster")
        os.makedirs(os.path.join(work, "keys"), mode=0o700)
        server_keys = os.path.join(work, "keys", "server.json")
        write_keys(server_keys, {"baseUrl": url, "clientId": "server-client", "clientSecret": SERVER_SECRET,
                                 "intervalMinutes": 5, "documents": False})
        env = dict(os.environ, TARV_PLATFORM_ROOT=root, TARV_KEYS=os.path.join(work, "keys", "cli.json"),
                   SSL_CERT_FILE=ca, TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"),
                   TARV_TEST_CLOCK=str(int(NOON.timestamp())))
        make_store(work, env, cluster)
        check_commands(work, env, cluster, url, ca)

        # The server's first round only notes the time; its push comes one
        # interval later.
        port = free_port()
        started = time.time()
        interval = 5 * MINUTE_SECONDS
        server = subprocess.Popen(
            [TARV, "--server", "--bind", "127.0.0.1", "--port", str(port), "--no-tls", "--key", SERVER_KEY,
             "--store", cluster, "--interval", "5"],
            env=dict(env, TARV_KEYS=server_keys, TARV_TEST_MINUTE_SECONDS=str(MINUTE_SECONDS)),
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        check(wait_for(lambda: request("http://127.0.0.1:%d/api/hello" % port, timeout=5)[0] == 200),
              "the server answers")

        server_patches = lambda: [p for p in Fake.of("PATCH") if p[3].get("Authorization") == "Bearer tok-server-client"]
        # One push patches three devices; wait for all of them, not the first.
        check(wait_for(lambda: len(server_patches()) >= 3, interval + 120), "the server's push")
        pushed = server_patches()
        check(len(pushed) == 3 and min(p[5] for p in pushed) >= started + interval - 5,
              "the server pushed one interval after its first round: %r" % [(p[1], p[5] - started) for p in pushed])
        check_routes(port, url)
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=60)
        # The push's own lines; a busy machine may also say that the pass
        # holding the push runs late, and take more than an interval over
        # the routes: each later push says the same.
        lines = [line for line in server.stderr.read().splitlines() if line.startswith("Tarv: NinjaOne: ")]
        push = ["Tarv: NinjaOne: 2 of 4 machines updated",
                "Tarv: NinjaOne: web03: device 9020 answered 400 - " + REFUSAL[:300],
                "Tarv: NinjaOne: web04: no device with that name in NinjaOne"]
        check(lines and lines == push * (len(lines) // len(push)), "the server's lines: %r" % lines)
    finally:
        if server is not None and server.poll() is None:
            server.kill()
            server.wait()
        if fake is not None:
            fake.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
