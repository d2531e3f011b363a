#!/usr/bin/env python3
"""A server pulls an agent through a proxy that passes a summary's answer at
a trickle, so that it takes more than two minutes: the pull goes on as long
as bytes keep coming, the agent shows as heard from and not silent while
they come, and the summary lands whole in the server's store.

usage: pull_drip_check.py <tarv>
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, end_roles, finish, request, role_environment, start_role, waited  # noqa: E402

TARV = sys.argv[1]
AGENT_KEY = "AGENTKEY0123456789AB"
SERVER_KEY = "SERVERKEY0123456789AB"
# How long the summary's answer takes through the proxy: more than any
# bound on a whole pull would allow, each piece well within a silence.
DRIP_SECONDS = 135


class DripProxy:
    """Forwards each connection to the agent; the answer to a summary request
    goes in pieces, one every half second, over DRIP_SECONDS."""

    def __init__(self, agent_port, summary_bytes):
        self.agent_port = agent_port
        self.rate = max(1, summary_bytes // (DRIP_SECONDS * 2))  # bytes per half second
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.summaries = []  # [seconds so far, bytes passed so far] of each summary answer
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        with client, socket.create_connection(("127.0.0.1", self.agent_port)) as agent:
            head = b""
            while b"\r\n\r\n" not in head:
                data = client.recv(65536)
                if not data:
                    return
                head += data
            agent.sendall(head)
            drip = head.startswith(b"GET /api/agent/summary?")
            started, passed = time.time(), [0.0, 0]
            if drip:
                self.summaries.append(passed)
            while True:
                data = agent.recv(65536)
                if not data:
                    return
                if not drip:
                    client.sendall(data)
                    continue
                for at in range(0, len(data), self.rate):
                    try:
                        client.sendall(data[at:at + self.rate])
                    except OSError:
                        return
                    passed[0], passed[1] = time.time() - started, passed[1] + len(data[at:at + self.rate])
                    time.sleep(0.5)


def agents(port):
    code, body, _ = request("https://127.0.0.1:%d/api/agents" % port, key=SERVER_KEY, timeout=60, extra=["-k"])
    return json.loads(body).get("agents", []) if code == 200 else []


def main():
    work = tempfile.mkdtemp(prefix="tarv-pull-drip-")
    processes = []
    try:
        agent_env, server_env = role_environment(work, "agent"), role_environment(work, "server")
        logs, store, cluster = (os.path.join(work, n) for n in ("logs", "store", "cluster"))
        os.makedirs(logs)
        with open(os.path.join(logs, "access.log"), "w") as f:
            for i in range(3000):
                f.write('192.0.2.%d - - [16/Dec/2026:12:%02d:00 +0000] "GET /page/%d HTTP/1.1" 200 %d "-" "agent %d"\n'
                        % (i % 250, i % 60, i, 100 + i, i % 40))
        agent_port, agent = start_role(TARV, agent_env, "--agent", "--no-tls", "--key", AGENT_KEY, "--store", store,
                                       "--no-iis", "--cpu", "0", "--machine", "web07", "--interval", "600",
                                       "--agent-path", "shop=" + logs, tls=False)
        processes.append(agent)

        def manifest():
            code, body, _ = request("http://127.0.0.1:%d/api/agent/summaries" % agent_port, key=AGENT_KEY)
            return json.loads(body).get("summaries", []) if code == 200 else []

        listed = waited("the agent's summary", manifest)
        size = listed[0]["bytes"]
        proxy = DripProxy(agent_port, size)
        server_port, server = start_role(TARV, server_env, "--server", "--key", SERVER_KEY, "--store", cluster,
                                         "--interval", "5", "--pull",
                                         "http://127.0.0.1:%d=%s" % (proxy.port, AGENT_KEY))
        processes.append(server)
        # A minute into the answer, whose first bytes came long ago.
        waited("a minute of the dripped answer", lambda: proxy.summaries and proxy.summaries[0][0] > 60, 120)
        entry = [a for a in agents(server_port) if a.get("machine") == "web07"]
        check(entry and entry[0].get("lastContact") and not entry[0].get("silent") and not entry[0].get("error"),
              "heard from while the pull goes on: %r" % entry)
        pulled = os.path.join(cluster, "web07", "shop", "access.log.tarvsum")
        landed = waited("the dripped summary in the server's store",
                        lambda: os.path.exists(pulled) and os.path.getsize(pulled) == size, DRIP_SECONDS + 90)
        check(landed, "the summary of %d bytes was not pulled: %r, %r" % (size, proxy.summaries, agents(server_port)))
        check(proxy.summaries and proxy.summaries[0][0] > 125 and proxy.summaries[0][1] > size,
              "one answer of more than two minutes passed whole: %r" % proxy.summaries)
        entry = [a for a in agents(server_port) if a.get("machine") == "web07"]
        check(entry and not entry[0].get("error"), "the agent is pulled without an error: %r" % entry)
    finally:
        end_roles(processes, work)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
