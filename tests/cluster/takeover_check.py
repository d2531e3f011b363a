#!/usr/bin/env python3
"""A pulled agent cannot take over a machine the server knows, from outside:
a built server over TLS on 127.0.0.1 with its cluster store, and TLS stand-in
agents that name machines whose summaries the store holds (they push with the
server's key and have not been heard in this run):

- one reached without a fingerprint, whose certificate the server would learn;
- one whose fingerprint the administrator wrote (`ADDR=KEY#SHA1`), naming
  `VM.` for the stored `vm`.

Each lists no summaries, so an accepted one would drop the stored machine's
summaries. Over three rounds, and three more after a restart, each stays
refused with "otherMachine", the stored summaries stay, and nothing of either
is kept: no certificate learned, no entry in the key store.

usage: takeover_check.py <tarv>
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import (StandIn, check, end_roles, finish, request, role_environment, start_role,  # noqa: E402
                     stop_role, waited)

TARV = sys.argv[1]
SERVER_KEY = "SERVERKEY0123456789AB"


def stored_summary(store, machine):
    path = os.path.join(store, machine, "_", "access.log.tarvsum")
    os.makedirs(os.path.dirname(path))
    with open(path, "wb") as f:
        f.write(b"summary of " + machine.encode())
    return path


def rows(port):
    status, body, _ = request("https://127.0.0.1:%d/api/agents" % port, key=SERVER_KEY, extra=["-k"])
    return json.loads(body).get("agents", []) if status == 200 else []


def statuses(stand_in):
    return sum(1 for path in stand_in.paths() if path.startswith("/api/agent/status"))


def run_rounds(env, store, pulls, stand_ins, rounds_before):
    """A server pulling the stand-ins until each was asked three more times; its rows and standard error."""
    port, process = start_role(TARV, env, "--server", "--key", SERVER_KEY, "--store", store, "--interval", "5",
                               *[a for pull in pulls for a in ("--pull", pull)])
    try:
        for stand_in, before in zip(stand_ins, rounds_before):
            waited("three more rounds", lambda: statuses(stand_in) >= before + 3, 300)
        seen = rows(port)
    finally:
        _, said = stop_role(process)
    return seen, said


def main():
    work = tempfile.mkdtemp(prefix="tarv-takeover-")
    try:
        env = role_environment(work, "server")
        store = os.path.join(work, "cluster")
        box7 = stored_summary(store, "box7")
        vm = stored_summary(store, "vm")
        answers = {"/api/agent/summaries": {"summaries": []}, "/api/agent/context": {"days": []}}
        learned = StandIn(work, "learned", True, dict(answers, **{
            "/api/agent/status": {"machine": "box7", "keepDays": 7}}))
        written = StandIn(work, "written", True, dict(answers, **{
            "/api/agent/status": {"machine": "VM.", "keepDays": 7}}))
        pulls = [learned.address + "=LEARNEDKEY0123456789", written.address + "=WRITTENKEY0123456789#" + written.print]
        before = [0, 0]
        for run in ("first run", "after a restart"):
            seen, said = run_rounds(env, store, pulls, [learned, written], before)
            before = [statuses(learned), statuses(written)]
            for stand_in in (learned, written):
                row = [a for a in seen if a.get("address") == stand_in.address]
                check(row and row[0].get("error") == "otherMachine" and row[0].get("machine") == ""
                      and row[0].get("lastContact") == "", "%s: %s's row: %r" % (run, stand_in.address, row))
                check(not [p for p in stand_in.paths() if not p.startswith("/api/agent/status")],
                      "%s: a refused agent was asked more than its status: %r" % (run, stand_in.paths()))
            check(os.path.exists(box7) and os.path.exists(vm), "%s: a stored machine's summary was dropped" % run)
            check("remembered the certificate" not in said, "%s: a refused agent's certificate was kept: %r"
                  % (run, said[-400:]))
            kept = []
            if os.path.exists(env["TARV_KEYS"]):
                with open(env["TARV_KEYS"]) as f:
                    kept = [a.get("address") for a in json.load(f).get("agents", [])]
            check(learned.address not in kept and written.address not in kept,
                  "%s: the key store keeps a refused agent: %r" % (run, kept))
    finally:
        end_roles([], work)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
