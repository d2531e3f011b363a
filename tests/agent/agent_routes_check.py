#!/usr/bin/env python3
"""Starts `tarv --agent` on 127.0.0.1 over a folder of logs, waits for its
first round and asks its agent routes with curl, as its server and an
administrator would; then stops it.

usage: agent_routes_check.py <tarv> <make-bench-logs>
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import api, check, finish, free_port  # noqa: E402

TARV, MAKE_LOGS = sys.argv[1], sys.argv[2]
KEY = "CHECKKEY7788ABCDEFGH"


def curl(port, path, key=KEY, headers_out=None):
    """Status and body of a GET; the response headers go to headers_out."""
    status, body, _ = api(port, "GET", path, key=key, timeout=30, headers_out=headers_out)
    return status, body


work = tempfile.mkdtemp(prefix="tarv-agent-routes-")
agent = None
try:
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"),
               TARV_IIS_CONFIG=os.path.join(work, "none.config"))
    logs = os.path.join(work, "logs")
    store = os.path.join(work, "store")
    os.makedirs(logs)
    subprocess.run([sys.executable, MAKE_LOGS, os.path.join(logs, "u_ex260301.log"), "500K"], check=True,
                   capture_output=True)
    # An HTTP.sys error log beside it, listed with its lines as a report of
    # it counts them.
    error_log = os.path.join(logs, "httperr1.log")
    shutil.copyfile(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "httperr", "httperr1.log"),
                    error_log)
    done = subprocess.run([TARV, "--report", error_log, "--format", "json"], capture_output=True, text=True,
                          env=env, timeout=60, check=True)
    inventory = [c for c in json.loads(done.stdout)["chapters"] if c["id"] == "inventory"][0]
    error_lines = inventory["analyses"]["files"]["items"][0]["lines"]
    check(error_lines > 0, "the error log's lines: %r" % error_lines)

    def start_agent(site):
        """The agent reading one site, and its status after its first round."""
        port = free_port()
        process = subprocess.Popen([TARV, "--agent", "--no-tls", "--bind", "127.0.0.1", "--port", str(port),
                                    "--key", KEY, "--store", store, "--no-iis", "--cpu", "0", "--machine", "web01",
                                    "--agent-path", site], env=env, stderr=subprocess.PIPE)
        status = {}
        for _ in range(100):
            code, body = curl(port, "/api/agent/status")
            if code == 200:
                status = json.loads(body)
                if status["lastRound"]["number"] >= 1:
                    break
            time.sleep(0.2)
        return process, port, status

    def stop_agent(process):
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()

    agent, port, status = start_agent("web=" + logs)
    check(status.get("role") == "agent" and status.get("mode") == "pull", "status: %r" % status)
    check(status.get("lastRound", {}).get("built") == 2, "first round: %r" % status.get("lastRound"))

    code, body = curl(port, "/api/agent/status", key="")
    check(code == 401, "status without a key: %d" % code)

    code, body = curl(port, "/api/agent/summaries")
    manifest = json.loads(body) if code == 200 else {}
    check([(s["site"], s["file"]) for s in manifest.get("summaries", [])] ==
          [("web", "httperr1.log"), ("web", "u_ex260301.log")], "manifest: %r" % manifest)
    check([s["lines"] for s in manifest.get("summaries", []) if s["file"] == "httperr1.log"] == [error_lines],
          "the error log's summary lists its lines: %r" % manifest)

    headers = os.path.join(work, "headers")
    code, body = curl(port, "/api/agent/summary?site=web&file=u_ex260301.log", headers_out=headers)
    with open(os.path.join(store, "web", "u_ex260301.log.tarvsum"), "rb") as f:
        check(code == 200 and body == f.read(), "summary bytes: %d" % code)
    with open(headers) as f:
        head = f.read().lower()
    modified = str(int(os.path.getmtime(os.path.join(store, "web", "u_ex260301.log.tarvsum"))))
    check("content-type: application/octet-stream" in head and "x-tarv-summary-modified: " + modified in head,
          "summary headers: %r" % head)

    code, body = curl(port, "/api/agent/summary?site=web&file=U_EX260301.LOG")
    check(code == 404 and json.loads(body) == {"error": "noSuchSummary", "detail": "web/U_EX260301.LOG"},
          "summary of another case: %d %r" % (code, body))
    code, body = curl(port, "/api/agent/context?day=2099-01-01")
    check(code == 404 and json.loads(body)["error"] == "noSuchDay", "context: %d %r" % (code, body))

    # The agent no longer reads the site web; its stored summary is still in
    # the manifest and still served, so its server can fetch it.
    stop_agent(agent)
    other = os.path.join(work, "other")
    os.makedirs(other)
    agent, port, status = start_agent("shop=" + other)
    code, body = curl(port, "/api/agent/summaries")
    check(code == 200 and ("web", "u_ex260301.log") in [(s["site"], s["file"]) for s in json.loads(body)["summaries"]],
          "manifest after the site was removed: %d %r" % (code, body))
    code, body = curl(port, "/api/agent/summary?site=web&file=u_ex260301.log")
    with open(os.path.join(store, "web", "u_ex260301.log.tarvsum"), "rb") as f:
        check(code == 200 and body == f.read(), "summary of a site no longer read: %d %r" % (code, body[:100]))
finally:
    if agent is not None:
        stop_agent(agent)
    shutil.rmtree(work, ignore_errors=True)

sys.exit(finish())
