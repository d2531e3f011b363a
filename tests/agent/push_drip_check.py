#!/usr/bin/env python3
"""A push over a slow link: `tarv --agent --once` pushes a summary of about
120 KB to `tarv --server` through a proxy on 127.0.0.1 that passes the
agent's bytes on at 2 KB/s (the server's answers at once). The keyed body
keeps arriving, so it is bounded by silence, not by a deadline: the summary
lands whole in the server's store, byte for byte the agent's.

usage: push_drip_check.py <tarv> <make-bench-logs>
"""
import glob
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish, paired_key_store, start_role, stop_role  # noqa: E402

TARV, MAKE_LOGS = sys.argv[1], sys.argv[2]
SERVER_KEY = "SERVERKEY0123456789AB"
AGENT_KEY = "AGENTKEY-web03-0123456789"
BYTES_PER_SECOND = 2000


class SlowProxy:
    """Passes each connection on to the server, the client's bytes at 2 KB/s."""

    def __init__(self, target_port):
        self.target = ("127.0.0.1", target_port)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(self.target)
            threading.Thread(target=self.pipe, args=(client, server, True), daemon=True).start()
            threading.Thread(target=self.pipe, args=(server, client, False), daemon=True).start()

    @staticmethod
    def pipe(source, sink, slow):
        step = BYTES_PER_SECOND // 10
        try:
            while True:
                data = source.recv(step if slow else 65536)
                if not data:
                    break
                sink.sendall(data)
                if slow:
                    time.sleep(len(data) / BYTES_PER_SECOND)
        except OSError:
            pass
        finally:
            for end in (source, sink):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self):
        self.listener.close()


def main():
    work = tempfile.mkdtemp(prefix="tarv-push-drip-")
    server = None
    proxy = None
    try:
        keys = paired_key_store(work, {"web03": AGENT_KEY})
        server_env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "server"), TARV_KEYS=keys)
        agent_env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "agent"),
                         TARV_KEYS=os.path.join(work, "agent-keys.json"))
        logs = os.path.join(work, "logs")
        os.makedirs(logs)
        subprocess.run([sys.executable, MAKE_LOGS, os.path.join(logs, "u_ex270101.log"), "200K", "--days", "1",
                        "--seed", "3"], check=True, capture_output=True)
        cluster = os.path.join(work, "cluster")
        port, server = start_role(TARV, server_env, "--server", "--no-tls", "--key", SERVER_KEY, "--store", cluster,
                                  "--interval", "3600", tls=False)
        proxy = SlowProxy(port)
        store = os.path.join(work, "store")
        started = time.time()
        done = subprocess.run([TARV, "--agent", "--once", "--store", store, "--no-iis", "--no-context", "--cpu", "0",
                               "--machine", "web03", "--agent-path", "shop=" + logs, "--push",
                               "http://127.0.0.1:%d" % proxy.port, "--push-key", AGENT_KEY],
                              env=agent_env, capture_output=True, text=True, timeout=600)
        took = time.time() - started
        check(done.returncode == 0, "the push over 2 KB/s: exit %d after %.0f s %r"
              % (done.returncode, took, done.stderr[-400:]))
        made = glob.glob(os.path.join(store, "shop", "*.tarvsum"))
        landed = glob.glob(os.path.join(cluster, "web03", "shop", "*.tarvsum"))
        if check(len(made) == 1 and len(landed) == 1, "summaries: made %r, landed %r" % (made, landed)):
            with open(made[0], "rb") as a, open(landed[0], "rb") as b:
                mine, theirs = a.read(), b.read()
            check(len(mine) >= 100000 and mine == theirs,
                  "the landed summary is the agent's: %d and %d bytes" % (len(mine), len(theirs)))
            # Slow enough that a deadline of the body's size would have ended it.
            check(took > len(mine) / BYTES_PER_SECOND * 0.8, "the push took %.0f s" % took)
    finally:
        if proxy is not None:
            proxy.close()
        if server is not None and server.poll() is None:
            stop_role(server)
        shutil.rmtree(work, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
