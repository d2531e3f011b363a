#!/usr/bin/env python3
"""Checks the settings, setup, update and log format routes through a running
`tarv --server` with curl, as the settings screen and other machines' clients
use them.

usage: settings_routes_check.py <tarv> <tests/data>
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import FAILURES, api, expect, free_port, hello, wait_for  # noqa: E402

TARV, DATA = sys.argv[1], sys.argv[2]
KEY = "ROUTES-CHECK-KEY-0123"


def curl(port, method, path, body=None, key=KEY):
    status, text, _ = api(port, method, path, body, key, timeout=30)
    return status, text.decode()


def document(name, port, method, path, body=None, status=200):
    got_status, text = curl(port, method, path, body)
    expect(name + " status", got_status == status, "%d: %s" % (got_status, text))
    try:
        return json.loads(text)
    except ValueError:
        FAILURES.append("%s: not JSON: %r" % (name, text))
        return {}


def first_line_of(path):
    with open(path) as f:
        return f.readline().rstrip("\n")


def check_key_change():
    """A role that runs with the stored key answers to a new one at once,
    through the header and in a key trade, and no longer to the old one;
    the page's sessions traded for the old key end."""
    with tempfile.TemporaryDirectory() as root:
        port = free_port()
        env = dict(os.environ, TARV_PLATFORM_ROOT=root)
        old, new = "OLD-STORED-KEY-0123", "NEW-STORED-KEY-4567"
        subprocess.run([TARV, "--set", "key", old], env=env, capture_output=True, check=True)
        server = subprocess.Popen([TARV, "--server", "--no-tls", "--bind", "127.0.0.1", "--port", str(port)],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: hello(port, tls=False))
            expect("the stored key opens", curl(port, "GET", "/api/settings", key=old)[0] == 200)
            traded = subprocess.run(["curl", "-s", "-D", "-", "-o", "/dev/null", "--data-urlencode", "token=" + old,
                                     "http://127.0.0.1:%d/" % port], capture_output=True, text=True).stdout
            cookie = [line.split(":", 1)[1].split(";")[0].strip() for line in traded.splitlines()
                      if line.lower().startswith("set-cookie:")]
            expect("a session for the old key", len(cookie) == 1, traded)
            status, text = curl(port, "PUT", "/api/settings/all", json.dumps({"key": new}), key=old)
            expect("the key is changed", status == 200 and
                   [r.get("ok") for r in json.loads(text).get("results", [])] == [True], text)
            for key, status in ((old, 401), (new, 200)):
                got = curl(port, "GET", "/api/settings", key=key)[0]
                expect("X-Tarv-Token %s after the change" % key, got == status, got)
                got = api(port, "POST", "/", "token=" + key)[0]
                expect("a key trade with %s after the change" % key, got == status, got)
            shell = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-b", cookie[0] if cookie
                                    else "", "http://127.0.0.1:%d/" % port], capture_output=True, text=True).stdout
            expect("the old key's session has ended", shell == "401", shell)
        finally:
            server.terminate()
            server.wait(timeout=30)


def main():
    with tempfile.TemporaryDirectory() as root:
        port = free_port()
        env = dict(os.environ, TARV_PLATFORM_ROOT=root, TARV_TEST_UPDATE_HOST="127.0.0.1:%d" % free_port())
        server = subprocess.Popen([TARV, "--server", "--no-tls", "--bind", "127.0.0.1", "--port", str(port),
                                   "--key", KEY], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            wait_for(lambda: hello(port, tls=False))

            # The settings document: 25 rows, secrets shown as "set" only.
            expect("no key", curl(port, "GET", "/api/settings/all", key="")[0] == 401)
            change = json.dumps({"key": "A-SECRET-API-KEY-99", "agent.interval": "300", "no.such": "1",
                                 "page-port": "0", "server.agents": "web01:7788 AGENT-KEY-OF-WEB01"})
            changed = document("change", port, "PUT", "/api/settings/all", change)
            results = [(r.get("name"), r.get("ok"), r.get("value", r.get("error"))) for r in changed.get("results", [])]
            # The role runs with --key: a change of the stored key would not count, and is refused.
            expect("change results", results == [("key", False, "keyGiven"), ("agent.interval", True, "300"),
                                                 ("no.such", False, "unknownSetting"), ("page-port", False, "bad.port"),
                                                 ("server.agents", True, "web01:7788 set")], repr(results))
            expect("change flags", changed.get("changed") is True and changed.get("restartService") is True)
            # Lines to forward that the query parser cannot read are refused with its words, and nothing is kept.
            refused = document("query", port, "PUT", "/api/settings/all",
                               json.dumps({"agent.forward-what": "status:(((", "page-port": "7001"}))
            results = [(r.get("name"), r.get("ok"), r.get("error")) for r in refused.get("results", [])]
            expect("unparsable query refused", results == [("agent.forward-what", False, "bad.query"),
                                                          ("page-port", True, None)], repr(refused))
            expect("the parser's words", "status" in refused["results"][0].get("detail", ""), repr(refused))
            settings = document("settings", port, "GET", "/api/settings/all")
            rows = {row["name"]: row for row in settings.get("settings", [])}
            expect("25 rows", len(settings.get("settings", [])) == 25)
            expect("writable from loopback", settings.get("writable") is True and "remoteLocked" not in settings)
            # The role runs with --key: the key setting is not its key, and the document says so.
            expect("the role's key is the one given", settings.get("keyGiven") is True, repr(settings.get("keyGiven")))
            expect("kept change", rows.get("agent.interval", {}).get("value") == "300")
            expect("refused change", rows.get("agent.forward-what", {}).get("value") == "")
            expect("refused change", rows.get("page-port", {}).get("value") == "7001")
            expect("the refused key is not stored", rows.get("key", {}).get("value") == "")
            _, raw = curl(port, "GET", "/api/settings/all")
            expect("no secret in the document", "A-SECRET-API-KEY-99" not in raw and "AGENT-KEY-OF-WEB01" not in raw)
            # A webhook URL's path and query are its secret; no URL setting holds user info.
            hook = "https://hooks.example/in/HOOK-PATH-SECRET?token=HOOK-TOKEN"
            changed = document("webhook", port, "PUT", "/api/settings/all", json.dumps({
                "alerts.webhook": hook, "agent.server-url": "https://u:SERVER-PASSWORD@web01.example:7788"}))
            expect("webhook change", [(r.get("ok"), r.get("value", r.get("error"))) for r in changed.get("results", [])]
                   == [(True, "https://hooks.example/..."), (False, "bad.urlUser")], repr(changed))
            _, raw = curl(port, "GET", "/api/settings/all")
            rows = {row["name"]: row for row in json.loads(raw).get("settings", [])}
            expect("webhook shown", rows.get("alerts.webhook", {}).get("value") == "https://hooks.example/...",
                   repr(rows.get("alerts.webhook")))
            expect("no URL secret in the document", all(word not in raw for word in (
                "HOOK-PATH-SECRET", "HOOK-TOKEN", "SERVER-PASSWORD")))
            status, bad = curl(port, "PUT", "/api/settings/all", '{"mask": "on",}')
            expect("bad body", status == 400 and json.loads(bad).get("error") == "badBody", bad)

            # Live tests.
            status, text = curl(port, "POST", "/api/settings/try", '{"name": "mask"}')
            expect("try mask", status == 400 and json.loads(text) == {"error": "try.cannot", "detail": "mask"}, text)
            closed = free_port()
            tried = document("try", port, "POST", "/api/settings/try",
                             json.dumps({"name": "agent.server-url", "value": "http://127.0.0.1:%d" % closed}))
            expect("try result", tried.get("ok") is False and
                   tried.get("results", [{}])[0].get("code") == "try.noAnswer", repr(tried))

            # Setup.
            setup = document("setup", port, "GET", "/api/setup")
            expect("setup choices", [c.get("id") for c in setup.get("choices", [])] ==
                   ["iis", "folder", "unc", "ssh", "cluster", "reports"], repr(setup))
            applied = document("apply", port, "POST", "/api/setup", '{"role": "cluster"}')
            expect("applied", applied.get("role") == "cluster" and len(applied.get("steps", [])) == 5, repr(applied))
            status, text = curl(port, "POST", "/api/setup", '{"role": "server"}')
            expect("bad role", status == 400 and json.loads(text) == {"error": "setup.badRole", "detail": "server"}, text)

            # The update check without an answering maker's site.
            update = document("update", port, "GET", "/api/update")
            expect("update", update.get("current") == "1.7.3" and update.get("ok") is False and
                   "could not be reached" in update.get("error", ""), repr(update))

            # Log formats from real nginx and Apache configurations, with their own lines.
            for config, name, log, columns in (
                    ("logs/nginx/nginx.conf", "combined_rt", "logs/nginx/combined_request_time.log", 9),
                    ("logs/apache/httpd.conf", "custom_us", "logs/apache/custom_us.log", 12)):
                text = open(os.path.join(DATA, config)).read()
                line = first_line_of(os.path.join(DATA, log))
                answer = document("logformat " + name, port, "POST", "/api/logformat",
                                  json.dumps({"format": text, "name": name, "sample": line}))
                expect("logformat " + name, answer.get("ok") is True and answer.get("columns") == columns and
                       answer.get("sample", {}).get("ok") is True, repr(answer))
            nginx_line = '$remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent'
            answer = document("logformat line", port, "POST", "/api/logformat",
                              json.dumps({"format": nginx_line, "sample": first_line_of(os.path.join(DATA, "logs/nginx/common.log"))}))
            expect("logformat line", answer.get("sample", {}).get("ok") is True, repr(answer))
            status, text = curl(port, "POST", "/api/logformat", "")
            expect("logformat empty", status == 400 and json.loads(text).get("error") == "bad.empty", text)

            summary = document("summary", port, "GET", "/api/settings")
            expect("summary", summary.get("role") == "server" and summary.get("port") == port and
                   summary.get("tls") is False, repr(summary))
        finally:
            server.terminate()
            server.wait(timeout=30)

    check_key_change()
    if FAILURES:
        print("\n".join(FAILURES))
        sys.exit(1)
    print("settings routes: all cases passed")


main()
