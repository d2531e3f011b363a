#!/usr/bin/env python3
"""A log rotated as Linux rotates it, renamed and later compressed, between
rounds of a built agent that delivers to a built server, once by pushing
(`tarv --agent --once --push`), once so with a round that comes while gzip
has written the compressed log beside the log, and once pulled by the server
from a running agent: the server's site report counts each request once, as
`tarv --report` over the rotated logs does, and keeps no summary of the
renamed log that is gone.

usage: rotation_check.py <tarv>
"""
import glob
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
AGENT_KEY = "AGENTKEY0123456789AB"


def lines(first, count):
    """Combined log lines of the last hour, numbered from `first`."""
    now = time.time()
    return "".join('192.0.2.%d - - [%s] "GET /page/%d HTTP/1.1" 200 512 "-" "Mozilla/5.0"\n'
                   % (i % 200 + 1, time.strftime("%d/%b/%Y:%H:%M:%S +0000", time.gmtime(now - 3000 + i)), i)
                   for i in range(first, first + count))


def write(path, text, mode="w"):
    with open(path, mode) as f:
        f.write(text)


def requests_in(report_json):
    try:
        return json.loads(report_json).get("summary", {}).get("requests")
    except ValueError:
        return None


def direct_requests(env, folder):
    done = subprocess.run([TARV, "--report", folder, "--format", "json"], env=env, capture_output=True, text=True,
                          timeout=300)
    return requests_in(done.stdout) if done.returncode == 0 else None


def server_requests(port, machine):
    status, body, _ = request("https://127.0.0.1:%d/api/report?site=shop&machine=%s" % (port, machine),
                              key=SERVER_KEY, timeout=300, extra=["-k"])
    return requests_in(body) if status == 200 else None


def stored(cluster, machine):
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(cluster, machine, "shop", "*.tarvsum")))


def rotate(logs, deliver, server_port, cluster, machine, env, how, caught=False):
    """Writes, renames, then compresses the log, delivering after each step:
    the server comes to keep one summary per log and to count what the logs
    hold. `caught`: a round comes while gzip has written the compressed log
    but not yet removed the log, a second after the compression, as on a busy
    machine."""
    log = os.path.join(logs, "access.log")
    write(log, lines(0, 200))

    def compress():
        if not caught:
            subprocess.run(["gzip", log + ".1"], check=True)
            return
        subprocess.run(["gzip", "-k", log + ".1"], check=True)
        compressed = int(time.time())
        while int(time.time()) <= compressed:
            time.sleep(0.05)
        deliver()
        os.remove(log + ".1")

    steps = (("written", lambda: None),
             ("renamed", lambda: (os.rename(log, log + ".1"), write(log + ".1", lines(200, 20), "a"),
                                  write(log, lines(1000, 100)))),
             ("compressed", compress))
    want = None
    for step, change in steps:
        change()
        deliver()
        paths = sorted(glob.glob(os.path.join(logs, "*")))
        want = direct_requests(env, logs)
        names = sorted(os.path.basename(p) + ".tarvsum" for p in paths)
        got = wait_for(lambda: want and stored(cluster, machine) == names and server_requests(server_port, machine) == want,
                       60)
        check(got, "%s, %s: the server keeps %r and counts %r requests; the logs %r hold %r"
              % (how, step, stored(cluster, machine), server_requests(server_port, machine), names, want))
    check(want == 320, "%s: the rotated logs hold %r requests" % (how, want))


def main():
    work = tempfile.mkdtemp(prefix="tarv-rotation-")
    processes = []
    try:
        # Pushed by single rounds.
        server_env, agent_env = role_environment(work, "server"), role_environment(work, "agent")
        cluster, logs, store = (os.path.join(work, n) for n in ("cluster", "logs", "store"))
        machine = "web07"
        os.makedirs(logs)
        port, server = start_role(TARV, server_env, "--server", "--key", SERVER_KEY, "--store", cluster,
                                  "--interval", "3600")
        processes.append(server)
        url = "https://127.0.0.1:%d#%s" % (port, thumbprint(certificate_of(server_env)))

        def push():
            done = subprocess.run([TARV, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0",
                                   "--machine", machine, "--agent-path", "shop=" + logs, "--push", url,
                                   "--push-key", SERVER_KEY], env=agent_env, capture_output=True, text=True,
                                  timeout=300)
            check(done.returncode == 0, "a pushing round: %d %r" % (done.returncode, done.stderr[-300:]))

        rotate(logs, push, port, cluster, machine, agent_env, "pushed")
        logs, store, machine = os.path.join(work, "logs-caught"), os.path.join(work, "store-caught"), "web09"
        os.makedirs(logs)
        rotate(logs, push, port, cluster, machine, agent_env, "pushed, caught while compressed", caught=True)

        # Pulled from a running agent.
        pull_env, running_env = role_environment(work, "puller"), role_environment(work, "running")
        cluster, logs, store = (os.path.join(work, n) for n in ("cluster2", "logs2", "store2"))
        os.makedirs(logs)
        agent_port, agent = start_role(TARV, running_env, "--agent", "--key", AGENT_KEY, "--store", store,
                                       "--no-iis", "--cpu", "0", "--machine", "web08", "--interval", "5",
                                       "--agent-path", "shop=" + logs)
        processes.append(agent)
        port, server = start_role(TARV, pull_env, "--server", "--key", SERVER_KEY, "--store", cluster,
                                  "--interval", "5", "--pull", "127.0.0.1:%d=%s" % (agent_port, AGENT_KEY))
        processes.append(server)
        rotate(logs, lambda: None, port, cluster, "web08", running_env, "pulled")

        stop_roles(processes)
        processes = []
    finally:
        end_roles(processes, work)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
