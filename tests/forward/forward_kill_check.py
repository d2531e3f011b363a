#!/usr/bin/env python3
"""A built `tarv --agent` killed (SIGKILL) in the middle of forwarding a log of
a million lines to a TCP receiver in this script, then started again: every
line arrives, and the lines that arrive twice are no more than the place
saved as the lines go leaves to send again (4 MiB of the log, and the batch
in flight).

usage: forward_kill_check.py <tarv>
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish, free_port, wait_for  # noqa: E402

TARV = sys.argv[1]
LINES = 1000000
LINE = '192.0.2.7 - - [16/Dec/2026:12:00:00 +0000] "GET /k/%d HTTP/1.1" 200 5 "-" "x"\n'
# The log's bytes between two saves of the place, and the batch of messages
# that may be on its way when the process dies.
SAVED_EVERY = 4 << 20
BATCH = 64 << 10
NUMBER = re.compile(rb'"GET /k/(\d+) ')


class CountingReceiver:
    """Counts each line number it receives, reading slowly enough that the
    agent is still forwarding when it is killed."""

    def __init__(self, port):
        self.listener = socket.create_server(("127.0.0.1", port))
        self.counts = bytearray(LINES)
        self.received = 0
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._read, args=(connection,), daemon=True).start()

    def _read(self, connection):
        pending = b""
        while True:
            data = connection.recv(65536)
            if not data:
                return
            pending += data
            *done, pending = pending.split(b"\n")
            with self.lock:
                for message in done:
                    match = NUMBER.search(message)
                    if match:
                        n = int(match.group(1))
                        self.counts[n] = min(self.counts[n] + 1, 255)
                        self.received += 1
            time.sleep(0.002)

    def seen(self):
        with self.lock:
            return self.received, LINES - self.counts.count(0)


def start(env, work, port, target, logs):
    return subprocess.Popen([TARV, "--agent", "--no-tls", "--bind", "127.0.0.1", "--port", str(port), "--key",
                             "CHECKKEY7788ABCDEFGH", "--store", os.path.join(work, "store"), "--no-iis", "--cpu", "0",
                             "--interval", "5", "--agent-path", "shop=" + logs,
                             "--forward", "tcp://127.0.0.1:%d" % target],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    work = tempfile.mkdtemp(prefix="tarv-forward-kill-")
    agent = None
    try:
        logs = os.path.join(work, "logs")
        os.makedirs(logs)
        with open(os.path.join(logs, "access.log"), "w") as f:
            f.write("".join(LINE % i for i in range(LINES)))
        target = free_port()
        receiver = CountingReceiver(target)
        env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"),
                   TARV_IIS_CONFIG=os.path.join(work, "none.config"))
        agent = start(env, work, free_port(), target, logs)
        check(wait_for(lambda: receiver.seen()[0] >= LINES // 3, 600), "the first third arrives: %r" % (receiver.seen(),))
        agent.send_signal(signal.SIGKILL)
        agent.wait()
        time.sleep(1)  # what the killed process had handed the system arrives
        before = receiver.seen()
        check(before[1] < LINES, "killed in the middle: %r" % (before,))
        agent = start(env, work, free_port(), target, logs)
        check(wait_for(lambda: receiver.seen()[1] == LINES, 600), "every line arrives: %r" % (receiver.seen(),))
        time.sleep(6)  # a round more: nothing else goes
        received, distinct = receiver.seen()
        bound = (SAVED_EVERY + BATCH) // (len(LINE % 0) - 2) + 1
        check(distinct == LINES and received - LINES <= bound,
              "%d lines received, %d again (at most %d may), %d before the kill" % (received, received - LINES,
                                                                                    bound, before[0]))
    finally:
        if agent is not None and agent.poll() is None:
            agent.send_signal(signal.SIGINT)
            try:
                agent.wait(timeout=30)
            except subprocess.TimeoutExpired:
                agent.kill()
                agent.wait()
        shutil.rmtree(work, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
