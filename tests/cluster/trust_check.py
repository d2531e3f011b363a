#!/usr/bin/env python3
"""The trust boundaries of the network roles, from outside: a tarv agent and
servers on 127.0.0.1, and stand-in agents (plain HTTP, or TLS with another
certificate) that record every request and the key it carried.

- A server restarted with --pull and no fingerprint pins the certificate it
  learned before: a stand-in at a pinned address never gets the key, and the
  certificate is not "remembered" again.
- An agent address is host[:port] or scheme://host[:port] wherever it is
  stored (pairing note and body, settings, --pull) and when the relay builds
  its URL; a bare address gets its key only over TLS.
- A pairing code's note is the agent's machine; a name from the body is taken
  only when no agent goes by it.
- The live test of server.agents pins to the fingerprint written in the line.
- An ingest's or a pulled manifest's modified time lies within a day around
  the store's window.
- Removing an agent's line removes its key; the listing shows paired agents.

usage: trust_check.py <tarv>
"""
import datetime
import glob
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import (StandIn, certificate_of, check, end_roles, finish, free_port, request,  # noqa: E402
                     role_environment, start_role, stop_role, thumbprint, wait_for, waited, write_hour_log)

TARV = sys.argv[1]
SERVER_KEY = "SERVERKEY0123456789AB"
AGENT_KEY = "AGENTKEY0123456789AB"
OLD_KEY = "OLDKEY0123456789ABCD"
DAY = 86400


def write_keys(env, agents):
    """A key store as earlier runs left it on a server."""
    fd = os.open(env["TARV_KEYS"], os.O_CREAT | os.O_WRONLY | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as f:
        json.dump({"agents": agents}, f)


def tarv(env, *args, timeout=60):
    done = subprocess.run([TARV, *args], env=env, capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


class Server:
    def __init__(self, env, *args, tls=True):
        self.tls = tls
        self.port, self.process = start_role(TARV, env, "--server", "--key", SERVER_KEY, *args, tls=tls)

    def call(self, path, key=SERVER_KEY, method="GET", body=None, headers=(), content_type="application/json"):
        """Status and parsed JSON body (None when not JSON) of one request."""
        extra = ["-k"] + [a for h in headers for a in ("-H", h)]
        scheme = "https" if self.tls else "http"
        status, answer, _ = request("%s://127.0.0.1:%d%s" % (scheme, self.port, path), method, key, body,
                                    content_type, timeout=60, extra=extra)
        try:
            return status, json.loads(answer)
        except ValueError:
            return status, None

    def agent(self, address):
        status, body = self.call("/api/agents")
        rows = [a for a in (body or {}).get("agents", []) if a.get("address") == address]
        return rows[0] if rows else None


def agent_with_summary(work):
    env = role_environment(work, "agent")
    logs, store = os.path.join(work, "logs"), os.path.join(work, "store")
    os.makedirs(logs)
    write_hour_log(os.path.join(logs, "u_ex%s.log" % time.strftime("%y%m%d", time.gmtime())),
                   datetime.datetime.utcnow(), lambda back, i: 200)
    port, process = start_role(TARV, env, "--agent", "--key", AGENT_KEY, "--store", store, "--no-iis", "--no-context",
                               "--cpu", "0", "--machine", "web07", "--interval", "3600", "--agent-path", "shop=" + logs)
    summaries = waited("the agent's summary", lambda: glob.glob(os.path.join(store, "shop", "*.tarvsum")), 120)
    with open(summaries[0], "rb") as f:
        return env, "127.0.0.1:%d" % port, process, f.read()


def check_pinning_after_restart(server, agent_address, impostor):
    """The thumbprints learned before the restart pin the pulls of this run."""
    row = waited("the pulled agent", lambda: (lambda r: r if r and r.get("machine") == "web07" else None)(
        server.agent(agent_address)))
    check(row and row.get("error", "") == "", "the agent pulled with its saved certificate: %r" % row)
    row = waited("the stand-in's refusal", lambda: (lambda r: r if r and r.get("error") else None)(
        server.agent(impostor.address)))
    check(row and row["error"] == "thumbprintMismatch", "the stand-in at a pinned address: %r" % row)
    check(impostor.keys() == [], "a stand-in with another certificate got the key: %r" % impostor.seen)


def check_relay_url(server, listener, stored):
    """A stored address with a path never becomes the relay's URL."""
    status, body = server.call("/api/remote?agent=%s&path=/api/hello" % urllib.parse.quote(stored, safe=""))
    check(status == 400 and body == {"error": "bad.agentAddress", "detail": stored},
          "the relay to %s: %d %r" % (stored, status, body))
    check(listener.seen == [], "the relay reached %r" % listener.seen)


def check_stored_addresses(server, env, listener):
    """Where an address is stored, only host[:port] or scheme://host[:port] is taken."""
    refused = ["%s/internal/admin?x=" % listener.address, "http://%s/internal/admin?x=" % listener.address,
               "web08#x", "web08?x", "user@web08", "web08:0", "ftp://web08"]
    accepted = ["web08", "https://web08:7790", "[::1]:7791"]
    for address in refused + accepted:
        want = 200 if address in accepted else 400
        status, body = server.call("/api/pair/keys", method="POST", body=json.dumps({"note": address}))
        check(status == want and (want == 200 or body["error"] == "bad.agentAddress"),
              "a code's note %r: %d %r" % (address, status, body))
        status, body = server.call("/api/pair/keys", method="POST", body="{}")
        code = body["key"] if status == 200 else ""
        status, body = server.call("/api/pair", key=None, method="POST", body=json.dumps({"address": address}),
                                   headers=["x-tarv-pair: " + code])
        check(status == want and (want == 200 or body["error"] == "bad.agentAddress"),
              "a pairing body's address %r: %d %r" % (address, status, body))
    for address in refused:
        code, _, err = tarv(env, "--set", "server.agents", address + " ABCDEFGHJKLM")
        check(code == 2 and err == "server.agents: the address is not host:port\n", "server.agents %r: %d %r" % (address, code, err))
        try:
            code, _, err = tarv(env, "--server", "--key", SERVER_KEY, "--bind", "127.0.0.1", "--port",
                                str(free_port()), "--pull", address + "=" + AGENT_KEY, timeout=20)
        except subprocess.TimeoutExpired:
            code, err = None, "it started"
        check(code == 2 and "--pull takes an agent" in err, "--pull %r: %r %r" % (address, code, err))
    check(listener.seen == [], "a refused address was reached: %r" % listener.seen)


def pair(server, note, body):
    """Status, answer and key of a trade of a fresh code made with that note."""
    status, made = server.call("/api/pair/keys", method="POST", body=json.dumps({"note": note} if note else {}))
    check(status == 200, "a code for %r: %d %r" % (note, status, made))
    status, answer = server.call("/api/pair", key=None, method="POST", body=json.dumps(body),
                                 headers=["x-tarv-pair: " + (made or {}).get("key", "")])
    return status, answer, (answer or {}).get("key", "")


def heartbeat(server, key, machine):
    return server.call("/api/agent/heartbeat", key=key, method="POST", body=json.dumps({"machine": machine}))[0]


def check_pairing_names(server, summary):
    """A code's note is the machine; a name from the body only when no agent goes by it."""
    for note, body in (("m6", {"machine": "web07"}), ("", {"machine": "web07"}), ("m6", {"address": "web07"})):
        status, answer, _ = pair(server, note, body)
        check(status == 403 and answer == {"error": "pairing.otherAgent",
                                           "detail": "this pairing key was made for another agent"},
              "a code for %r offered for %r: %d %r" % (note, body, status, answer))
    status, answer, key = pair(server, "m6", {"machine": "m1"})
    check(status == 200 and answer.get("machine") == "m6", "a code for m6 offered by m1: %d %r" % (status, answer))
    for machine, want in (("m1", 401), ("web07", 401), ("m6", 200)):
        check(heartbeat(server, key, machine) == want, "m6's key beats for %s" % machine)
    status, body = server.call("/api/ingest?modified=%d" % (time.time() - 60), key=key, method="POST", body=summary,
                               content_type="application/octet-stream")
    check(status == 401, "m6's key delivers web07's summary: %d %r" % (status, body))
    rows = [a for a in server.call("/api/agents")[1]["agents"] if a["machine"] in ("m1", "web07")]
    check([a["mode"] for a in rows] == ["pull"], "the agent rows of m1 and web07: %r" % rows)


def check_ingest_times(server, summary):
    """A push's modified time lies within a day around the store's window (7 days)."""
    now = int(time.time())
    for modified, want in ((99999999999, 400), (-5, 400), (now + 2 * DAY, 400), (now - 9 * DAY, 400),
                           (now - 7 * DAY - 3600, 200), (now - 60, 200)):
        status, body = server.call("/api/ingest?modified=%d" % modified, method="POST", body=summary,
                                   content_type="application/octet-stream")
        check(status == want and (want == 200 or body == {"error": "summaryModified"}),
              "ingest modified=%d: %d %r" % (modified, status, body))


def check_revocation(server, env, agent_address):
    """A paired agent is listed, and removing its line removes its key."""
    _, _, key = pair(server, "m9", {"machine": "m9"})
    check(heartbeat(server, key, "m9") == 200, "the paired agent's key works")
    code, out, _ = tarv(env, "--get", "server.agents")
    check(code == 0 and "m9 set" in out.splitlines(), "the listing shows the paired agent: %r" % out)
    code, out, err = tarv(env, "--settings")
    lines = out.splitlines()
    first = [i for i, line in enumerate(lines) if line.startswith("  server.agents ")]
    listed = lines[first[0]:first[0] + 1] if first else []
    # Further lines of a value stand under the value column.
    for line in lines[first[0] + 1:] if first else []:
        if not line.startswith(" " * 21):
            break
        listed.append(line)
    check(code == 0 and ["m9", "set"] in [l.split()[:2] for l in listed] and not any("(default)" in l for l in listed),
          "--settings shows the paired agent, and the setting as set: %r" % listed)
    code, out, err = tarv(env, "--set", "server.agents", agent_address + " set")
    check(code == 0, "keeping one line: %d %r" % (code, err))
    check(heartbeat(server, key, "m9") == 401, "the removed agent's key is still accepted")
    code, out, _ = tarv(env, "--get", "server.agents")
    check(out == agent_address + " set\n", "the listing after the removal: %r" % out)
    with open(env["TARV_KEYS"]) as f:
        left = [a["address"] for a in json.load(f).get("agents", [])]
    check(left == [agent_address], "the key store keeps %r" % left)
    code, _, err = tarv(env, "--set", "server.agents", "")
    check(code == 0 and tarv(env, "--get", "server.agents")[1] == "\n", "clearing the setting: %r" % err)
    with open(env["TARV_KEYS"]) as f:
        check(json.load(f).get("agents", []) == [], "clearing the setting leaves agent keys")


def check_live_test_pins(agent_address, agent_print, impostor, env):
    """A fingerprint written in a server.agents line pins the live test."""
    written = ":".join(agent_print[i:i + 2].lower() for i in range(0, len(agent_print), 2))
    code, out, _ = tarv(env, "--try", "server.agents", "%s %s#%s" % (agent_address, AGENT_KEY, written))
    check(code == 0 and "answers, and the key is right" in out, "the agent with its fingerprint: %r" % out)
    code, out, _ = tarv(env, "--try", "server.agents", "%s %s#%s" % (impostor.address, AGENT_KEY, agent_print))
    check(code == 1 and "another certificate than the fingerprint written" in out and impostor.print in out,
          "a stand-in with another certificate: %d %r" % (code, out))
    check(impostor.keys() == [], "the live test sent the key to %r" % impostor.seen)


def check_plain_pulls(work):
    """A server without TLS: a bare address gets no key over plain http, an http:// one does; a
    manifest's summary with a time outside the store's window is not fetched."""
    bare = StandIn(work, "bare", False, {"/api/agent/status": {"machine": "bare"}})
    manifest = {"summaries": [{"site": "shop", "file": "u_ex.log", "modified": 99999999999, "bytes": 10}]}
    written = StandIn(work, "written", False, {"/api/agent/status": {"machine": "plain"},
                                                "/api/agent/summaries": manifest, "/api/agent/context": {"days": []}})
    server = Server(role_environment(work, "plain"), "--no-tls", "--store", os.path.join(work, "cluster-plain"),
                    "--interval", "3600", "--pull", bare.address + "=BAREKEY0123456789", "--pull",
                    "http://%s=%s" % (written.address, "PLAINKEY0123456789"), tls=False)
    try:
        waited("the written agent's pull", lambda: "/api/agent/context" in written.paths())
        check(bare.keys() == [], "a bare address got its key over plain http: %r" % bare.seen)
        check(written.keys() and set(written.keys()) == {"PLAINKEY0123456789"}, "http:// written: %r" % written.seen)
        check(not any(p.startswith("/api/agent/summary?") for p in written.paths()),
              "a summary of 2446 was fetched: %r" % written.paths())
        row = wait_for(lambda: (lambda r: r if r and r.get("lastContact", "").startswith("2") else None)(
            server.agent("http://" + written.address)))
        check(row and row.get("error") == "summaryModified", "the written agent's row: %r" % row)
    finally:
        stop_role(server.process)


def main():
    work = tempfile.mkdtemp(prefix="tarv-trust-")
    processes = []
    try:
        agent_env, agent_address, agent, summary = agent_with_summary(work)
        processes.append(agent)
        agent_print = thumbprint(certificate_of(agent_env))
        impostor = StandIn(work, "impostor", True, {"/api/hello": {"tool": "Tarv"},
                                                    "/api/agent/status": {"machine": "impostor"}})
        listener = StandIn(work, "listener", False, {"/internal/admin": {"admin": True}})
        stored = "http://%s/internal/admin?y=" % listener.address

        # A server restarted: keys.json holds what its earlier run learned and stored.
        server_env = role_environment(work, "server")
        write_keys(server_env, [
            {"address": agent_address, "key": AGENT_KEY, "thumbprint": agent_print, "machine": ""},
            {"address": impostor.address, "key": AGENT_KEY, "thumbprint": agent_print, "machine": ""},
            {"address": stored, "key": OLD_KEY, "thumbprint": "", "machine": "old"},
        ])
        server = Server(server_env, "--store", os.path.join(work, "cluster"), "--interval", "3600",
                        "--pull", agent_address + "=" + AGENT_KEY, "--pull", impostor.address + "=" + AGENT_KEY)
        processes.append(server.process)
        check_pinning_after_restart(server, agent_address, impostor)
        check_relay_url(server, listener, stored)
        check_stored_addresses(server, server_env, listener)
        check_pairing_names(server, summary)
        check_ingest_times(server, summary)
        check_revocation(server, server_env, agent_address)
        check_live_test_pins(agent_address, agent_print, impostor, role_environment(work, "admin"))
        check_plain_pulls(work)

        code, errors = stop_role(server.process)
        processes.remove(server.process)
        check(code == 0, "the server stops with 0: %d" % code)
        check("remembered the certificate" not in errors, "a saved certificate was remembered again: %r" %
              [line for line in errors.splitlines() if "remembered" in line])
        check(AGENT_KEY not in errors, "the key is never printed")
    finally:
        end_roles(processes, work)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
