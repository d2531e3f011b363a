#!/usr/bin/env python3
"""One name rule wherever a machine name reaches a built server over TLS on
127.0.0.1, with its cluster store (box7 stored, as a machine that pushed with
the server's key left it) and TLS stand-in agents that are pulled:

- one table of names (control, reordering, blank-only, zero-width,
  full-width and look-alike space, letter case, trailing dot, the server's
  own files) through a pairing's body, a pairing code's note (the route and
  `tarv --pair-key --note`), `tarv --agent --machine`, a heartbeat and a
  pulled agent's status: each is refused where the rule, the server's files
  or a known machine's folder forbid it, and a refused pairing leaves its code
  open;
- the server's own files stay its own: pairing as alerts.json,
  integrity.json, _context or .x is refused, and a register the server
  cannot read is an error of /api/integrity, not an empty register.

usage: name_rule_check.py <tarv>
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import (StandIn, check, end_roles, finish, request, role_environment, start_role,  # noqa: E402
                     stop_role, waited)

TARV = sys.argv[1]
SERVER_KEY = "SERVERKEY0123456789AB"

# name, kind: "rule" (the name rule refuses it everywhere), "file" (a file of
# the server), "known" (box7's folder: refused where an agent's word names it)
NAMES = [
    ("web\t7", "rule"), ("v\x00m", "rule"), ("web\x7f", "rule"), ("web\x857", "rule"),
    ("web\u202e7", "rule"), ("web\u20667", "rule"), ("web\u061c7", "rule"), ("web\u200e7", "rule"),
    (" ", "rule"), ("\u00a0", "rule"), ("\u200b", "rule"),
    ("web\u200b7", "rule"), ("web\u20607", "rule"), ("\ufeffweb7", "rule"),
    ("\uff57eb7", "rule"), ("\u00a0web7", "rule"), ("web\u30007", "rule"),
    ("BOX7", "known"), ("box7.", "known"),
    ("alerts.json", "file"), ("integrity.json", "file"), ("_context", "file"), (".x", "file"),
]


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


def check_pairing(server):
    code = server.call("/api/pair/keys", method="POST", body="{}")[1]["key"]
    for number, (name, kind) in enumerate(NAMES):
        # With an address of its own the body's machine would be stored as it is.
        body = json.dumps({"address": "agent%d" % number, "machine": name})
        status, answer = server.call("/api/pair", key=None, method="POST", body=body, headers=["x-tarv-pair: " + code])
        want = (403, "pairing.otherAgent") if kind == "known" else (400, "pairing.badName")
        check((status, (answer or {}).get("error")) == want, "a pairing as %r: %d %r" % (name, status, answer))
        status, answer = server.call("/api/pair", key=None, method="POST", body=json.dumps({"machine": "fresh%d" % number}),
                                     headers=["x-tarv-pair: " + code])
        check(status == 200, "the code refused for %r still pairs: %d %r" % (name, status, answer))
        code = server.call("/api/pair/keys", method="POST", body="{}")[1]["key"]


def check_notes(server, env):
    """A note names the agent and becomes its folder; an administrator may
    name a known machine again (to pair it anew), nothing else."""
    for name, kind in NAMES:
        if kind == "known":
            continue
        status, answer = server.call("/api/pair/keys", method="POST", body=json.dumps({"note": name}))
        check(status == 400, "a code noted %r: %d %r" % (name, status, answer))
        if "\x00" not in name:
            done = subprocess.run([TARV, "--pair-key", "--note", name], env=env, capture_output=True, timeout=120)
            check(done.returncode == 2 and not done.stdout.strip(), "--pair-key --note %r: %d %r" % (
                name, done.returncode, done.stderr[-200:]))
            check(b"\xe2\x80\xae" not in done.stderr, "the refusal prints a reordering mark: %r" % done.stderr)


def check_machine_option(work):
    env = role_environment(work, "agent")
    store = os.path.join(work, "agent-store")
    os.makedirs(store)
    for name, kind in NAMES:
        if kind == "known" or "\x00" in name:
            continue
        done = subprocess.run([TARV, "--agent", "--once", "--no-iis", "--store", store, "--machine", name], env=env,
                              capture_output=True, timeout=300)
        check(done.returncode == 2, "--machine %r: %d %r" % (name, done.returncode, done.stderr[-200:]))
        check(b"\xe2\x80\xae" not in done.stderr, "the refusal prints a reordering mark: %r" % done.stderr)


def check_heartbeats(server):
    """The server's key may speak for any machine, box7 included, but under a name the rule allows."""
    for name, kind in NAMES:
        status, _ = server.call("/api/agent/heartbeat", method="POST", body=json.dumps({"machine": name}))
        check(status == (200 if kind == "known" else 400), "a heartbeat as %r: %d" % (name, status))
    rows = server.call("/api/agents")[1]["agents"]
    check(sorted(a["machine"] for a in rows if a["mode"] == "push") == ["BOX7", "box7."],
          "the pushing rows: %r" % [a["machine"] for a in rows])


def check_pulled(work, store, env):
    answers = {"/api/agent/summaries": {"summaries": []}, "/api/agent/context": {"days": []}}
    stand_ins = [StandIn(work, "agent%d" % i, True, dict(answers, **{"/api/agent/status": {"machine": name}}))
                 for i, (name, _) in enumerate(NAMES)]
    server = Server(env, store, *[a for s in stand_ins for a in ("--pull", s.address + "=PULLKEY0123456789")])
    try:
        def pulled():
            rows = [a for a in server.call("/api/agents")[1]["agents"] if a["mode"] == "pull"]
            done = [a for a in rows if a.get("error") or a.get("lastContact")]
            return rows if len(done) == len(NAMES) else None

        rows = waited("every stand-in pulled", pulled) or []
        for stand_in, (name, _) in zip(stand_ins, NAMES):
            row = [a for a in rows if a["address"] == stand_in.address]
            check(row and row[0].get("error") == "otherMachine" and row[0]["machine"] == "",
                  "a pulled agent named %r: %r" % (name, row))
    finally:
        stop_role(server.process)
    folders = sorted(n for n in os.listdir(store) if os.path.isdir(os.path.join(store, n)))
    check(folders == ["box7", "integrity.json"], "the store's folders: %r" % folders)


def check_register(server, store):
    status, answer = server.call("/api/integrity")
    check(status == 500 and (answer or {}).get("error") == "integrity.unreadable",
          "an unreadable register: %d %r" % (status, answer))


def main():
    work = tempfile.mkdtemp(prefix="tarv-name-rule-")
    processes = []
    try:
        env = role_environment(work, "server")
        store = os.path.join(work, "cluster")
        pushed = os.path.join(store, "box7", "_", "access.log.tarvsum")
        os.makedirs(os.path.dirname(pushed))
        with open(pushed, "wb") as f:
            f.write(b"summary of box7")
        # A register the server cannot read (a folder where its file goes).
        os.makedirs(os.path.join(store, "integrity.json"))
        server = Server(env, store)
        processes.append(server.process)
        check_pairing(server)
        check_notes(server, env)
        check_heartbeats(server)
        check_register(server, store)
        code, _ = stop_role(server.process)
        processes.remove(server.process)
        check(code == 0, "the server stops with 0")
        check_machine_option(work)
        check_pulled(work, store, env)
    finally:
        end_roles(processes, work)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
