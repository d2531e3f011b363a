#!/usr/bin/env python3
"""A log whose 1,100 User-Agents all share one value of the program's string
hash (tests/data/collisions, made by the generator beside it) is summarised by
`tarv --summary` and by an agent round; the summaries are read back by
`tarv --report`, taken by a server's POST /api/ingest with the agent's paired
key, and reported by the site report, each counting every request: no
request line can make a log unreadable.

usage: colliding_keys_check.py <tarv>
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish, paired_key_store, request, start_role, stop_role, trusted_base  # noqa: E402

TARV = sys.argv[1]
LOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "collisions", "colliding_agents.log")
REQUESTS = 1100
SERVER_KEY = "SERVERKEY0123456789AB"
KEYS = {"webC": "AGENTKEY-C-0123456789"}


def main():
    work = tempfile.mkdtemp(prefix="tarv-collide-")
    process = None
    try:
        keys_file = paired_key_store(work, KEYS)
        env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"), TARV_KEYS=keys_file,
                   TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"))
        summary = os.path.join(work, "collide.tarvsum")
        done = subprocess.run([TARV, "--summary", LOG, "--out", summary], env=env, capture_output=True, text=True,
                              timeout=300)
        check(done.returncode == 0, "tarv --summary: %d %r" % (done.returncode, done.stderr))
        logs, store = os.path.join(work, "logs"), os.path.join(work, "store")
        os.makedirs(logs)
        shutil.copy(LOG, os.path.join(logs, "u_ex260302.log"))
        done = subprocess.run([TARV, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0", "--machine",
                               "webC", "--agent-path", "crowd=" + logs], env=env, capture_output=True, timeout=300)
        check(done.returncode == 0, "agent round: %r" % done.stderr[-300:])
        stored = glob.glob(os.path.join(store, "crowd", "*.tarvsum"))
        check(len(stored) == 1, "the agent's summary: %r" % stored)
        for made in [summary] + stored:
            done = subprocess.run([TARV, "--report", made, "--format", "json"], env=env, capture_output=True,
                                  text=True, timeout=300)
            check(done.returncode == 0, "tarv --report %s: %d %r" % (made, done.returncode, done.stderr))
            report = json.loads(done.stdout) if done.returncode == 0 else {}
            check(report.get("summary", {}).get("requests") == REQUESTS,
                  "requests reported of %s: %r" % (made, report.get("summary")))
        if len(stored) != 1:
            return finish()

        port, process = start_role(TARV, env, "--server", "--key", SERVER_KEY, "--store",
                                   os.path.join(work, "cluster"), "--interval", "3600")
        base, reach = trusted_base(env, port)
        with open(stored[0], "rb") as f:
            body = f.read()
        status, answer, _ = request(base + "/api/ingest", "POST", KEYS["webC"], body, "application/octet-stream",
                                    timeout=300, extra=reach)
        check(status == 200 and json.loads(answer) == {"stored": True, "machine": "webC"},
              "ingest with a paired key: %d %r" % (status, answer[:200]))
        status, answer, _ = request(base + "/api/report?site=crowd", "GET", SERVER_KEY, timeout=300, extra=reach)
        site = json.loads(answer) if status == 200 else {}
        check(site.get("summary", {}).get("requests") == REQUESTS, "site report: %d %r" % (status, answer[:200]))
        code = stop_role(process)[0]
        process = None
        check(code == 0, "the server stops with 0, not %d" % code)
    finally:
        if process is not None:
            process.kill()
            process.wait()
        shutil.rmtree(work, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
