#!/usr/bin/env python3
"""A server pulls an agent: two tarv processes on 127.0.0.1 with their own
platform roots, the agent serving its routes over TLS. The server learns the
agent's certificate from the first accepted answer, stores its summaries
and context, and its site report equals the agent's own; a grown log is
fetched again, the others counted up to date. A server given a wrong
fingerprint is refused ("thumbprintMismatch"), and a process presenting
another certificate at a pinned agent's address never receives the key.

usage: pull_check.py <tarv> <make-bench-logs> <log size>
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import (Impostor, certificate_of, check, end_roles, finish, request, role_environment,  # noqa: E402
                     start_role, stop_role, thumbprint, waited)

TARV, MAKE_LOGS, SIZE = sys.argv[1], sys.argv[2], sys.argv[3]
AGENT_KEY = "AGENTKEY0123456789AB"
SERVER_KEY = "SERVERKEY0123456789AB"


def get(port, path, key):
    status, body, _ = request("https://127.0.0.1:%d%s" % (port, path), key=key, timeout=600, extra=["-k"])
    return status, body


def pulled(port, address):
    code, body = get(port, "/api/agents", SERVER_KEY)
    agents = json.loads(body).get("agents", []) if code == 200 else []
    return [a for a in agents if a.get("address") == address and a.get("mode") == "pull"]


def main():
    work = tempfile.mkdtemp(prefix="tarv-pull-")
    processes = []
    try:
        agent_env, server_env = role_environment(work, "agent"), role_environment(work, "server")
        logs, store, cluster = (os.path.join(work, n) for n in ("logs", "store", "cluster"))
        os.makedirs(logs)
        for day, seed in (("270101", 1), ("270102", 2)):
            subprocess.run([sys.executable, MAKE_LOGS, os.path.join(logs, "u_ex%s.log" % day), SIZE, "--seed",
                            str(seed), "--days", "1"], check=True, capture_output=True)
        agent_port, agent = start_role(TARV, agent_env, "--agent", "--key", AGENT_KEY, "--store", store, "--no-iis",
                                       "--cpu", "0", "--machine", "web05", "--interval", "5",
                                       "--agent-path", "shop=" + logs)
        processes.append(agent)
        waited("the agent's first round", lambda: (lambda r: r[0] == 200 and json.loads(r[1])["lastRound"]
                                                   ["number"] >= 1)(get(agent_port, "/api/agent/status", AGENT_KEY)))
        agent_print = thumbprint(certificate_of(agent_env))
        address = "127.0.0.1:%d" % agent_port
        server_port, server = start_role(TARV, server_env, "--server", "--key", SERVER_KEY, "--store", cluster,
                                         "--interval", "5", "--pull", address + "=" + AGENT_KEY)
        processes.append(server)
        entry = waited("the first pull", lambda: [a for a in pulled(server_port, address)
                                                  if a.get("summariesReceived") == 2])
        check(entry and entry[0].get("machine") == "web05" and entry[0].get("error", "") == "",
              "the pulled agent: %r" % entry)
        with open(server_env["TARV_KEYS"]) as f:
            learned = [a for a in json.load(f).get("agents", []) if a["address"] == address]
        check([a["thumbprint"] for a in learned] == [agent_print], "the learned certificate: %r" % learned)
        check(len(glob.glob(os.path.join(cluster, "web05", "shop", "*.tarvsum"))) == 2, "the stored summaries")

        # The log grows: the next pulls fetch its summary again and count the other up to date.
        grown = os.path.join(logs, "u_ex270102.log")
        with open(grown, "rb") as f:
            head = f.read(100000)
        with open(grown, "ab") as out:
            out.write(b"\n".join(l for l in head.split(b"\n")[:-1] if l and not l.startswith(b"#")) + b"\n")
        # At least once: a summary is stamped with the whole second its build
        # began, so a log written in that second is built, and fetched, once more.
        entry = waited("the changed summary", lambda: [a for a in pulled(server_port, address)
                                                       if a.get("summariesReceived", 0) >= 3
                                                       and a.get("upToDateLastRound") == 2])
        check(entry, "after the log grew: %r" % pulled(server_port, address))
        direct = subprocess.run([TARV, "--report", os.path.join(store, "shop"), "--format", "json"], env=agent_env,
                                capture_output=True, timeout=900)
        code, body = get(server_port, "/api/report?site=shop", SERVER_KEY)
        if direct.returncode == 0 and code == 200:
            mine, theirs = json.loads(body), json.loads(direct.stdout)
            check(mine["summary"] == theirs["summary"], "the site report's summary differs")
        else:
            check(False, "the reports: %d %r" % (code, direct.stderr[-300:]))

        # A wrong fingerprint, and an impostor at a pinned agent's address.
        impostor = Impostor(work)
        wrong_port, wrong = start_role(TARV, role_environment(work, "wrong"), "--server", "--key", SERVER_KEY,
                                       "--store", os.path.join(work, "cluster2"), "--interval", "5",
                                       "--pull", address + "=" + AGENT_KEY + "#" + "AB" * 20,
                                       "--pull", "127.0.0.1:%d=%s#%s" % (impostor.port, AGENT_KEY, agent_print))
        processes.append(wrong)
        entry = waited("the refusals", lambda: [a for a in pulled(wrong_port, address)
                                                if a.get("error") == "thumbprintMismatch"])
        imp = waited("the impostor's refusal", lambda: [
            a for a in pulled(wrong_port, "127.0.0.1:%d" % impostor.port) if a.get("error")])
        check(imp and imp[0]["error"] in ("thumbprintMismatch", "tlsFailure"), "the impostor: %r" % imp)
        check(impostor.connections >= 1 and AGENT_KEY.encode() not in impostor.received
              and b"X-Tarv-Token" not in impostor.received, "the impostor received %r" % impostor.received[:200])
        check(glob.glob(os.path.join(work, "cluster2", "*", "*", "*.tarvsum")) == [], "nothing stored when refused")
        for process in processes:
            code, errors = stop_role(process)
            check(code == 0, "a process stops with 0, not %d: %r" % (code, errors[-300:]))
            check(AGENT_KEY not in errors, "the key is never printed")
        processes = []
    finally:
        end_roles(processes, work)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
