#!/usr/bin/env python3
"""Failures the built program once reported as success: one agent round whose
push found no server or whose forwarding could not reach its receiver, the
modes that read a store given a folder that is not there, --setup on a
full standard output and a report that runs out of memory, each ending with
a non-zero exit and a sentence; and a
--no-tls fleet whose agent address has no scheme, which the server pulls over
https: it says to write http://, not a bare tlsFailure. A running agent says
once when its pushes begin to fail and once when they go again, a running
server the same of an agent it pulls; --integrity
where no agent ran says there is no register yet.

usage: failure_exits_check.py <tarv>
"""
import datetime
import glob
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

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

        # No agent ran on the machine: there is no register to show, and no
        # store is made for it.
        done = run(env, "--integrity")
        check(done.returncode == 1 and done.stdout == "" and "there is no integrity register yet" in done.stderr
              and not os.path.exists(os.path.join(work, "root", "var", "lib", "tarv", "store")),
              "--integrity where no agent ran: %d %r %r" % (done.returncode, done.stdout, done.stderr))

        missing = os.path.join(work, "cluster")
        for mode in (["--integrity"], ["--review", "--day", "2026-12-15"], ["--ninja-fields"]):
            done = run(env, *mode, "--store", missing)
            check(done.returncode == 2 and done.stderr == "--store names no folder: %s\n" % missing
                  and done.stdout == "", "%r over a store that is not there: %d %r %r"
                  % (mode, done.returncode, done.stdout, done.stderr))

        out_of_memory(env, work)
        with open("/dev/full", "w") as full:
            done = run(env, "--setup", stdout=full)
        check(done.returncode != 0 and "cannot write to standard output" in done.stderr,
              "--setup on a full standard output: %d %r" % (done.returncode, done.stderr))
        plain_http_fleet(work, logs)
        running_push_outage(work)
        running_pull_outage(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return finish()


def running_push_outage(work):
    """A running agent whose server is away for some rounds, then there."""
    logs = os.path.join(work, "outage-logs")
    os.makedirs(logs)
    with open(os.path.join(logs, "access.log"), "w") as f:
        f.write('192.0.2.7 - - [16/Dec/2026:12:00:00 +0000] "GET / HTTP/1.1" 200 5 "-" "x"\n')
    key = "SERVERKEY0123456789AB"
    port = free_port()
    url = "http://127.0.0.1:%d" % port
    agent = subprocess.Popen([TARV, "--agent", "--no-tls", "--bind", "127.0.0.1", "--port", str(free_port()), "--key",
                              "AGENTKEY0123456789AB", "--store", os.path.join(work, "outage-store"), "--no-iis",
                              "--cpu", "0", "--interval", "5", "--agent-path", "shop=" + logs, "--push", url,
                              "--push-key", key],
                             env=role_environment(work, "outage-agent"), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    processes = [agent]
    try:
        time.sleep(12)  # rounds with the server away
        cluster = os.path.join(work, "outage-cluster")
        processes.append(subprocess.Popen([TARV, "--server", "--no-tls", "--bind", "127.0.0.1", "--port", str(port),
                                           "--key", key, "--store", cluster],
                                          env=role_environment(work, "outage-server"), stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))
        check(waited("the pushed summary", lambda: glob.glob(os.path.join(cluster, "*", "shop", "*.tarvsum")), 60),
              "the agent pushes once the server is there")
        time.sleep(6)  # a round more
        _, err = stop_role(agent)
        processes.remove(agent)
    finally:
        for process in processes:
            process.kill()
            process.wait()
    said = [line for line in err.splitlines() if "the push to" in line]
    check(said == ["Tarv: the push to %s failed: nothing accepts a connection there (refused or unreachable); the "
                   "summaries wait in the store until it answers" % url, "Tarv: the push to %s works again" % url],
          "a running agent's push outage: %r" % said)


def running_pull_outage(work):
    """A running server whose pulled agent is away for some rounds, then there."""
    logs = os.path.join(work, "pulled-logs")
    os.makedirs(logs)
    with open(os.path.join(logs, "access.log"), "w") as f:
        f.write('192.0.2.7 - - [16/Dec/2026:12:00:00 +0000] "GET / HTTP/1.1" 200 5 "-" "x"\n')
    key = "AGENTKEY0123456789AB"
    port = free_port()
    address = "http://127.0.0.1:%d" % port
    cluster = os.path.join(work, "pulling-cluster")
    server = subprocess.Popen([TARV, "--server", "--no-tls", "--bind", "127.0.0.1", "--port", str(free_port()),
                               "--key", "SERVERKEY0123456789AB", "--store", cluster, "--interval", "5", "--pull",
                               "%s=%s" % (address, key)],
                              env=role_environment(work, "pulling-server"), stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    processes = [server]
    try:
        time.sleep(12)  # rounds with the agent away
        processes.append(subprocess.Popen([TARV, "--agent", "--no-tls", "--bind", "127.0.0.1", "--port", str(port),
                                           "--key", key, "--store", os.path.join(work, "pulled-store"), "--no-iis",
                                           "--cpu", "0", "--agent-path", "shop=" + logs],
                                          env=role_environment(work, "pulled-agent"), stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))
        check(waited("the pulled summary", lambda: glob.glob(os.path.join(cluster, "*", "shop", "*.tarvsum")), 60),
              "the server pulls once the agent is there")
        time.sleep(6)  # a round more
        _, err = stop_role(server)
        processes.remove(server)
    finally:
        for process in processes:
            process.kill()
            process.wait()
    said = [line for line in err.splitlines() if "pulling" in line]
    check(said == ["Tarv: pulling %s failed: nothing accepts a connection there (refused or unreachable); it is "
                   "tried again every round" % address, "Tarv: pulling %s works again" % address],
          "a running server's pull outage: %r" % said)


def out_of_memory(env, work):
    """A report that needs more memory than the process may have ends with
    that cause and exit 1, never an abort: one request a day for 1,200 days
    (72 KB of log) is a JSON report with its texts that takes some 900 MB
    (its whole document read back), while its JSON report and its text
    report take some 50 MB."""
    logs = os.path.join(work, "sparse")
    os.makedirs(logs)
    first = datetime.date(2023, 1, 1)
    with open(os.path.join(logs, "u_ex230101.log"), "w") as f:
        f.write("#Software: Microsoft Internet Information Services 10.0\n"
                "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port c-ip sc-status time-taken\n")
        for day in range(1200):
            f.write("%s 12:00:00 10.0.0.1 GET /a - 80 203.0.113.7 200 15\n" % (first + datetime.timedelta(days=day)))

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (300 << 20, 300 << 20))

    # A sanitizer build maps terabytes of shadow memory at its start: under
    # any limit of the address space it cannot run at all.
    if subprocess.run([TARV, "--version"], capture_output=True, env=env, timeout=60,
                      preexec_fn=limited).returncode != 0:
        print("the out-of-memory report is not checked: this build cannot start under a limit of its address space")
        return
    for fmt, code, said in ((["json"], 0, ""), (["text"], 0, ""),
                            (["json", "--with-text"], 1, "Tarv: ran out of memory\n")):
        done = subprocess.run([TARV, "--report", logs, "--format"] + fmt, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, env=env, timeout=300, preexec_fn=limited)
        check(done.returncode == code and done.stderr.endswith(said),
              "a %s report within 300 MB: %d %r" % (fmt, done.returncode, done.stderr[-300:]))

    # A file that cannot be read within the memory fails alone and says why,
    # not "cannot read": a summary grown to 400 MB (holes) beside the log.
    other = os.path.join(work, "other")
    os.makedirs(other)
    shutil.copy(os.path.join(logs, "u_ex230101.log"), other)
    big = os.path.join(work, "big.tarvsum")
    made = subprocess.run([TARV, "--summary", other, "--out", big], capture_output=True, text=True, env=env,
                          timeout=300)
    check(made.returncode == 0, "the summary to grow: %d %r" % (made.returncode, made.stderr[-300:]))
    with open(big, "r+b") as f:
        f.truncate(400 << 20)
    os.rename(big, os.path.join(logs, "big.tarvsum"))
    done = subprocess.run([TARV, "--report", logs, "--format", "json", "--from", "2026-01-01"],
                          capture_output=True, text=True, env=env, timeout=300, preexec_fn=limited)
    reasons = []
    if done.returncode == 0:
        inventory = next(c for c in json.loads(done.stdout)["chapters"] if c["id"] == "inventory")
        reasons = [i.get("reason") for i in inventory["analyses"]["files"]["items"] if i["name"] == "big.tarvsum"]
    check(reasons == ["outOfMemory"], "a summary too large for the memory: %d %r %r"
          % (done.returncode, reasons, done.stderr[-300:]))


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
