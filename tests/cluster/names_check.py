#!/usr/bin/env python3
"""Names from outside, against a built server over TLS on 127.0.0.1 with its
cluster store, built agents and a stand-in agent that is pulled:

- The README's pairing example as written: `tarv --pair-key --note web03` on
  the server, `tarv --agent --pair CODE --push URL` on a machine of another
  name; the agent takes the name the pairing gave it, says so, and what it
  pushes arrives under that name, in this and in later runs.
- Names that differ by letter case, a trailing dot or a blank become one
  folder: a pairing without a note under such a name of a machine the server
  knows (pushing with the server's key, paired, pulled, or only in the
  store) is refused and its code stays open; a paired key delivers only
  under its exact name; a pulled agent naming such a machine is refused,
  shown with "otherMachine", and that machine's summaries stay.
- No agent row for what reaches the server under its own name, and none for
  an agent whose key was removed.

usage: names_check.py <tarv>
"""
import datetime
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import (StandIn, check, end_roles, finish, request, role_environment, start_role,  # noqa: E402
                     stop_role, waited, write_hour_log)

TARV = sys.argv[1]
SERVER_KEY = "SERVERKEY0123456789AB"


def stand_in(work, machine):
    """A pulled agent over plain HTTP that calls itself `machine` and lists no summary; its address."""
    answers = {"/api/agent/status": {"machine": machine, "keepDays": 7}, "/api/agent/summaries": {"summaries": []},
               "/api/agent/context": {"days": []}}
    return "http://" + StandIn(work, machine, False, answers).address


class Server:
    def __init__(self, env, store, *args):
        self.port, self.process = start_role(TARV, env, "--server", "--key", SERVER_KEY, "--store", store,
                                             "--interval", "3600", *args)
        self.url = "https://127.0.0.1:%d" % self.port

    def call(self, path, key=SERVER_KEY, method="GET", body=None, headers=()):
        extra = ["-k"] + [a for h in headers for a in ("-H", h)]
        status, answer, _ = request(self.url + path, method, key, body, timeout=60, extra=extra)
        try:
            return status, json.loads(answer)
        except ValueError:
            return status, None

    def code(self, note):
        status, made = self.call("/api/pair/keys", method="POST", body=json.dumps({"note": note}))
        check(status == 200, "a code for %r: %d %r" % (note, status, made))
        return (made or {}).get("key", ""), (made or {}).get("command", "")

    def pair(self, code, machine):
        return self.call("/api/pair", key=None, method="POST", body=json.dumps({"machine": machine}),
                         headers=["x-tarv-pair: " + code])

    def beat(self, machine, key=SERVER_KEY):
        return self.call("/api/agent/heartbeat", key=key, method="POST", body=json.dumps({"machine": machine}))[0]

    def rows(self):
        return self.call("/api/agents")[1].get("agents", [])

    def row(self, machine):
        found = [a for a in self.rows() if a.get("machine") == machine and a.get("mode") == "push"]
        return found[0] if found else None


def tarv(env, *args):
    return subprocess.run([TARV, *args], env=env, capture_output=True, text=True, timeout=300)


def check_readme_pairing(work, server, env):
    """The README's two lines, as written, on a machine that is not called web03."""
    made = tarv(env, "--pair-key", "--note", "web03")
    code = made.stdout.strip()
    check(made.returncode == 0 and len(code) == 20, "--pair-key --note web03: %r %r" % (made.stdout, made.stderr))
    agent_env = role_environment(work, "readme-agent")
    _, agent = start_role(TARV, agent_env, "--agent", "--pair", code, "--push", server.url)
    row = waited("web03's heartbeat", lambda: server.row("web03"))
    check(row and row.get("error", "") == "" and row.get("lastContact"), "web03's row: %r" % row)
    _, said = stop_role(agent)
    check("Tarv: the server knows this agent as web03, not " in said and "it goes by that name from now on" in said,
          "the agent says its name: %r" % said[-600:])

    # The same with a log to push, in single rounds, as the issue ran it.
    logs = os.path.join(work, "logs")
    os.makedirs(logs)
    write_hour_log(os.path.join(logs, "u_ex%s.log" % time.strftime("%y%m%d", time.gmtime())),
                   datetime.datetime.utcnow(), lambda back, i: 200)
    code = tarv(env, "--pair-key", "--note", "web04").stdout.strip()
    once_env = role_environment(work, "once-agent")
    for args in (["--pair", code], [], ["--machine", "box9"]):
        done = tarv(once_env, "--agent", "--once", "--agent-path", "shop=" + logs, *args, "--push", server.url)
        push = json.loads(done.stdout).get("push", {}) if done.returncode == 0 else {}
        check(done.returncode == 0 and push.get("error", "") == "" and push.get("lastOk"),
              "a round with %r: %d %r %r" % (args, done.returncode, push, done.stderr[-400:]))
    check("this agent was paired as web04, so it pushes under that name, not as box9" in done.stderr,
          "--machine box9 after the pairing: %r" % done.stderr[-400:])
    row = server.row("web04")
    check(row and row.get("summariesReceived", 0) >= 1 and row.get("error", "") == "", "web04's row: %r" % row)
    folder = os.path.join(server.store, "web04", "shop")
    check(os.path.isdir(folder) and os.listdir(folder), "web04's summaries are stored")
    check(server.row("box9") is None, "a summary arrived under box9: %r" % server.row("box9"))


def check_pairing_names(server, host):
    """Without a note a name is the agent's word: no name that becomes a known machine's folder."""
    for number, name in enumerate(("BOX7", "box7.", "box7 ", "Box7. .", "Store1", "store1.", "Pulled", "WEB03.", host + ".")):
        code, _ = server.code("")
        status, answer = server.pair(code, name)
        check(status == 403 and (answer or {}).get("error") == "pairing.otherAgent",
              "a pairing as %r: %d %r" % (name, status, answer))
        status, answer = server.pair(code, "fresh%d" % number)
        check(status == 200, "the code refused for %r still pairs another name: %d %r" % (name, status, answer))


def check_push_names(server):
    """A paired key delivers only under its exact name."""
    code, _ = server.code("m5")
    status, answer = server.pair(code, "m5")
    key = (answer or {}).get("key", "")
    for name, want in (("M5", 401), ("m5.", 401), ("m5 ", 401), ("m5", 200)):
        check(server.beat(name, key) == want, "m5's key beats as %r" % name)


def check_rows(server, env, host):
    """Nothing reaches the table under the server's own name; a removed key takes its row along."""
    check(server.beat(host) == 200 and server.beat(host.upper() + ".") == 200, "the server's own name beats")
    check(not [a for a in server.rows() if a["machine"].strip(" .").lower() == host.lower()],
          "a row named after the server: %r" % server.rows())
    check(server.row("m5") is not None, "m5 is listed")
    done = tarv(env, "--set", "server.agents", "")
    check(done.returncode == 0, "the agent keys removed: %r" % done.stderr)
    machines = [a["machine"] for a in server.rows() if a["mode"] == "push"]
    check("m5" not in machines and "web04" not in machines and "box7" in machines,
          "the rows after the keys went: %r" % machines)


def main():
    work = tempfile.mkdtemp(prefix="tarv-names-")
    processes = []
    try:
        env = role_environment(work, "server")
        store = os.path.join(work, "cluster")
        # An earlier run left store1's summaries, and box7 pushed with the server's key.
        os.makedirs(os.path.join(store, "store1", "shop"))
        pushed = os.path.join(store, "box7", "_", "access.log.tarvsum")
        os.makedirs(os.path.dirname(pushed))
        with open(pushed, "wb") as f:
            f.write(b"summary of box7")
        pulled, named = stand_in(work, "Pulled"), stand_in(work, "box7.")
        server = Server(env, store, "--pull", pulled + "=PULLKEY0123456789", "--pull", named + "=NAMEDKEY012345678")
        processes.append(server.process)
        server.store = store
        row = waited("the pull of the stand-in naming box7", lambda: [
            a for a in server.rows() if a["address"] == named and a.get("error")])
        check(row and row[0]["error"] == "otherMachine" and row[0]["machine"] == "", "its row: %r" % row)
        check(os.path.exists(pushed), "box7's summary was deleted by the pull of another machine")
        check(server.beat("box7") == 200, "box7 beats with the server's key")
        host = server.code("")[1].rsplit("//", 1)[-1].rsplit(":", 1)[0]

        check_readme_pairing(work, server, env)
        check_pairing_names(server, host)
        check_push_names(server)
        check_rows(server, env, host)
        code, said = stop_role(server.process)
        processes.remove(server.process)
        check(code == 0, "the server stops with 0: %d %r" % (code, said[-300:]))
    finally:
        end_roles(processes, work)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
