#!/usr/bin/env python3
"""A log rotated as logrotate rotates it with the new log left empty for two
rounds: create (renamed, a new empty log made), copytruncate (copied, then cut
to nothing), create with the renamed log compressed, and nocompress over two
rotations (access.log.1 moved on to access.log.2). After each round of a
built agent that pushes to a built server, the agent's store, the server's
site report and the server's review of the day the lines were written count
what this check wrote, each line once.

usage: rotation_empty_check.py <tarv>
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import (certificate_of, check, end_roles, finish, request, role_environment, start_role,  # noqa: E402
                     stop_roles, thumbprint, wait_for)

TARV = sys.argv[1]
SERVER_KEY = "SERVERKEY0123456789AB"
DAY_START = (int(time.time()) // 86400 - 1) * 86400  # yesterday, UTC
DAY = time.strftime("%Y-%m-%d", time.gmtime(DAY_START))


def lines(first, count):
    """Combined log lines of yesterday morning, numbered from `first`."""
    return "".join('192.0.2.%d - - [%s] "GET /page/%d HTTP/1.1" 200 512 "-" "Mozilla/5.0"\n'
                   % (i % 200 + 1, time.strftime("%d/%b/%Y:%H:%M:%S +0000", time.gmtime(DAY_START + 36000 + i)), i)
                   for i in range(first, first + count))


def requests_in(text):
    try:
        return json.loads(text).get("summary", {}).get("requests")
    except ValueError:
        return None


def run(folder, command):
    subprocess.run(["sh", "-c", command], cwd=folder, check=True)


# Each case: the rotation, run in the logs' folder; how many times it is done.
CASES = (
    ("create", "mv access.log access.log.1 && : > access.log", 1),
    ("copytruncate", "cp access.log access.log.1 && truncate -s 0 access.log", 1),
    ("create, gzip", "mv access.log access.log.1 && : > access.log && gzip access.log.1", 1),
    ("nocompress, two rotations",
     "if [ -e access.log.1 ]; then mv access.log.1 access.log.2; fi && mv access.log access.log.1 && : > access.log", 2),
)


def rotate_case(work, name, rotation, times):
    folder = os.path.join(work, name.replace(",", "").replace(" ", "-"))
    logs, store, cluster = (os.path.join(folder, n) for n in ("logs", "store", "cluster"))
    os.makedirs(logs)
    server_env, agent_env = role_environment(folder, "server"), role_environment(folder, "agent")
    port, server = start_role(TARV, server_env, "--server", "--key", SERVER_KEY, "--store", cluster,
                              "--interval", "5")
    url = "https://127.0.0.1:%d#%s" % (port, thumbprint(certificate_of(server_env)))
    machine = "web01"

    def push():
        done = subprocess.run([TARV, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0",
                               "--machine", machine, "--agent-path", "shop=" + logs, "--push", url,
                               "--push-key", SERVER_KEY], env=agent_env, capture_output=True, text=True,
                              timeout=300)
        check(done.returncode == 0, "%s: a pushing round: %d %r" % (name, done.returncode, done.stderr[-300:]))

    def in_store():
        done = subprocess.run([TARV, "--report", store, "--format", "json"], env=agent_env, capture_output=True,
                              text=True, timeout=300)
        return requests_in(done.stdout)

    def site_report():
        status, body, _ = request("https://127.0.0.1:%d/api/report?site=shop&machine=%s" % (port, machine),
                                  key=SERVER_KEY, timeout=300, extra=["-k"])
        return requests_in(body) if status == 200 else None

    def review():
        status, body, _ = request("https://127.0.0.1:%d/api/review?day=%s" % (port, DAY), key=SERVER_KEY,
                                  timeout=300, extra=["-k"])
        try:
            return json.loads(body).get("requests") if status == 200 else None
        except ValueError:
            return None

    written = 0
    processes = [server]
    try:
        for turn in range(times):
            with open(os.path.join(logs, "access.log"), "a") as f:
                f.write(lines(written, 100))
            written += 100
            push()
            run(logs, rotation)
            for round_ in range(2):
                push()
                what = "%s, rotation %d, round %d with the new log empty" % (name, turn + 1, round_ + 1)
                check(in_store() == written, "%s: the agent's store counts %r of %d" % (what, in_store(), written))
                got = wait_for(lambda: site_report() == written, 30)
                check(got, "%s: the site report counts %r of %d" % (what, site_report(), written))
                got = wait_for(lambda: review() == written, 30)
                check(got, "%s: the review of %s counts %r of %d" % (what, DAY, review(), written))
        stop_roles(processes)
        processes = []
    finally:
        end_roles(processes, folder)


def main():
    work = tempfile.mkdtemp(prefix="tarv-rotation-empty-")
    for name, rotation, times in CASES:
        rotate_case(work, name, rotation, times)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
