#!/usr/bin/env python3
"""Failures the built program once reported as success: one agent round whose
push found no server or whose forwarding could not reach its receiver, the
modes that read a store given a folder that is not there, --setup on a
full standard output, each ending with a non-zero exit and a sentence; and a
--no-tls fleet whose agent address has no scheme, which the server pulls over
https: it says to write http://, not a bare tlsFailure.

usage: failure_exits_check.py <tarv>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import api, check, end_roles, finish, free_port, role_environment, start_role, stop_role, waited  # noqa: E402

TARV = sys.argv[1]


def run(env, *args, stdout=subprocess.PIPE):
    return subprocess.run([TARV, *args], stdout=stdout, stderr=subprocess.PIPE, text=True, env=env, timeout=120)


def main():
    work = tempfile.mkdtemp(prefix="tarv-failure-exits-")
    try:
        env = {k: v for k, v in os.environ.items() if not k.startswith("TARV_")}
        env.update(TARV_PLATFORM_ROOT=os.path.join(work, "root"), TARV_IIS_CONFIG=os.path.join(work, "none.config"))
        logs = os.path.join(work, "logs")
        os.makedirs(logs)
        with open(os.path.join(logs, "access.log"), "w") as f:
            f.write('192.0.2.7 - - [16/Dec/2026:12:00:00 +0000] "GET / HTTP/1.1" 200 5 "-" "x"\n')
        closed = free_port()  # nothing listens there
        once = ["--agent", "--once", "--no-iis", "--cpu", "0", "--agent-path", "shop=" + logs]
        for store, (extra, said) in enumerate((
                (["--push", "http://127.0.0.1:%d" % closed, "--push-key", "K" * 20],
                 "Tarv: the push to http://127.0.0.1:%d failed: nothing accepts a connection there (refused or unreachable)" % closed),
                (["--forward", "tcp://127.0.0.1:%d" % closed],
                 "Tarv: forwarding failed in this round: cannot connect to 127.0.0.1:%d" % closed))):
            done = run(env, *(once + extra + ["--store", os.path.join(work, "store%d" % store)]))
            check(done.returncode == 1 and said in done.stderr, "%r: %d %r" % (extra, done.returncode, done.stderr))

        missing = os.path.join(work, "cluster")
        for mode in (["--integrity"], ["--review", "--day", "2026-12-15"], ["--ninja-fields"]):
            done = run(env, *mode, "--store", missing)
            check(done.returncode == 2 and done.stderr == "--store names no folder: %s\n" % missing
                  and done.stdout == "", "%r over a store that is not there: %d %r %r"
                  % (mode, done.returncode, done.stdout, done.stderr))

        with open("/dev/full", "w") as full:
            done = run(env, "--setup", stdout=full)
        check(done.returncode != 0 and "cannot write to standard output" in done.stderr,
              "--setup on a full standard output: %d %r" % (done.returncode, done.stderr))
        plain_http_fleet(work, logs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return finish()


def plain_http_fleet(work, logs):
    processes = []
    try:
        agent_env, server_env = role_environment(work, "agent"), role_environment(work, "server")
        agent_port, agent = start_role(TARV, agent_env, "--agent", "--no-tls", "--key", "A" * 20, "--no-iis",
                                       "--cpu", "0", "--store", os.path.join(work, "agent-store"),
                                       "--agent-path", "shop=" + logs, tls=False)
        processes.append(agent)
        address = "127.0.0.1:%d" % agent_port
        server_port, server = start_role(TARV, server_env, "--server", "--no-tls", "--key", "S" * 20, "--interval",
                                         "5", "--store", os.path.join(work, "cluster-store"),
                                         "--pull", address + "=" + "A" * 20, tls=False)
        processes.append(server)

        def error():
            status, body, _ = api(server_port, "GET", "/api/agents", key="S" * 20)
            agents = json.loads(body).get("agents", []) if status == 200 else []
            return [a.get("error") for a in agents if a.get("address") == address and a.get("error")]

        seen = waited("the pull's error", error)
        check(seen == ["plainHttpAgent"], "the agent table: %r" % seen)
        processes.remove(server)
        _, said = stop_role(server)
        check("Tarv: %s answers over plain http, not https: write http://%s in --pull" % (address, address) in said,
              "the server's sentence: %r" % said)
    finally:
        end_roles(processes, work)


if __name__ == "__main__":
    sys.exit(main())
