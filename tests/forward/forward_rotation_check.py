#!/usr/bin/env python3
"""The forwarder of a built `tarv --agent` against receivers in this script
on 127.0.0.1. Over TCP: started while its target is down, the agent runs and
shows the outage, and lines arrive once the receiver is up; a receiver that
closes the connection loses no line; a log renamed (`mv`) or copied and cut
short (copytruncate) is not sent again: every line arrives exactly once. Over
UDP: datagrams are paced, so a receiver whose buffer holds a quarter of a
second of them gets what was counted as sent; a receiver closed across three
rounds gets every line once when it is back, and the status counts each once.
The system's logrotate compressing a log (without delaycompress) while its
lines are held for a TCP receiver that is down: each arrives once it is back.

usage: forward_rotation_check.py <tarv>
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import api, check, finish, free_port, wait_for  # noqa: E402

TARV = sys.argv[1]
KEY = "CHECKKEY7788ABCDEFGH"
# The datagram receiver's own marks, which no log line looks like.
PROBE = b"probe from the check"
END = b"end of the check"


class TcpReceiver:
    """Accepts connections on a port and keeps every LF-ended message."""

    def __init__(self, port):
        self.listener = socket.create_server(("127.0.0.1", port))
        self.connections = []
        self.messages = []
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.connections.append(connection)
            threading.Thread(target=self._read, args=(connection,), daemon=True).start()

    def _read(self, connection):
        pending = b""
        while True:
            try:
                data = connection.recv(65536)
            except OSError:
                return
            if not data:
                return
            pending += data
            *done, pending = pending.split(b"\n")
            with self.lock:
                self.messages += [m.decode(errors="replace") for m in done]

    def close_connections(self):
        """As a receiver that restarts: the connections go, the port stays."""
        with self.lock:
            for connection in self.connections:
                connection.shutdown(socket.SHUT_RDWR)
                connection.close()
            self.connections = []

    def stop(self):
        """As a receiver that stops: the port refuses connections."""
        try:
            self.listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        except OSError:
            pass
        self.listener.close()
        self.close_connections()

    def paths(self):
        with self.lock:
            return [m.split('"GET ', 1)[1].split(" ", 1)[0] for m in self.messages if '"GET ' in m]


def lines(name, count):
    return "".join('192.0.2.7 - - [16/Dec/2026:12:00:00 +0000] "GET /%s/%d HTTP/1.1" 200 5 "-" "x"\n' % (name, i)
                   for i in range(count))


def append(path, text):
    with open(path, "a") as f:
        f.write(text)


def status(port):
    code, body, _ = api(port, "GET", "/api/agent/status", key=KEY, timeout=30)
    try:
        return json.loads(body) if code == 200 else {}
    except ValueError:
        return {}


def rounds(port):
    return status(port).get("lastRound", {}).get("number", 0)


def expect_each_once(agent_port, receiver, want, what):
    """Waits for the wanted paths, then for a whole round more, and compares."""
    wait_for(lambda: sorted(receiver.paths()) == sorted(want), 30)
    seen = rounds(agent_port)
    wait_for(lambda: rounds(agent_port) >= seen + 2, 60)
    got = receiver.paths()
    missing = sorted(set(want) - set(got))
    extra = [p for p in set(got) if got.count(p) > want.count(p)]
    check(not missing and not extra and len(got) == len(want),
          "%s: %d lines of %d, missing %r, more than once %r" % (what, len(got), len(want), missing[:5], extra[:5]))


def tcp(work):
    logs = os.path.join(work, "tcp-logs")
    os.makedirs(logs)
    log = os.path.join(logs, "access.log")
    append(log, lines("before", 50))
    target = free_port()
    port = free_port()
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"),
               TARV_IIS_CONFIG=os.path.join(work, "none.config"))
    agent = subprocess.Popen([TARV, "--agent", "--no-tls", "--bind", "127.0.0.1", "--port", str(port), "--key", KEY,
                              "--store", os.path.join(work, "tcp-store"), "--no-iis", "--cpu", "0", "--interval", "5",
                              "--agent-path", "shop=" + logs,
                              "--forward", "tcp://127.0.0.1:%d" % target],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    receiver = None
    try:
        # The target is down: the agent runs and its status says so. The
        # receiver comes up only after the first round; the lines that round
        # could not send arrive then.
        down = wait_for(lambda: rounds(port) >= 1 and status(port).get("forward", {}).get("downSince"), 60)
        forward = status(port).get("forward", {})
        check(down and forward.get("lastError") == "cannot connect to 127.0.0.1:%d" % target,
              "an agent whose target is down: %r" % forward)
        receiver = TcpReceiver(target)
        check(wait_for(lambda: "downSince" not in status(port).get("forward", {"downSince": 1}), 30),
              "the outage ends with the receiver up: %r" % status(port).get("forward"))
        want = ["/before/%d" % i for i in range(50)]
        append(log, lines("up", 10))
        want += ["/up/%d" % i for i in range(10)]
        expect_each_once(port, receiver, want, "once the target is up")

        # The receiver closes the connection: the next lines go on a new one.
        receiver.close_connections()
        append(log, lines("reopened", 10))
        want += ["/reopened/%d" % i for i in range(10)]
        expect_each_once(port, receiver, want, "after the receiver closed the connection")

        # Renamed: what the renamed log held is not sent again; what it got
        # after the last round is.
        os.rename(log, log + ".1")
        append(log + ".1", lines("late", 5))
        append(log, lines("renamed", 20))
        want += ["/late/%d" % i for i in range(5)] + ["/renamed/%d" % i for i in range(20)]
        expect_each_once(port, receiver, want, "after mv")

        # Copied and cut short, the older rotation renamed first.
        append(log, lines("copied", 3))
        os.rename(log + ".1", log + ".2")
        shutil.copyfile(log, log + ".1")
        with open(log, "w"):
            pass
        append(log, lines("truncated", 7))
        want += ["/copied/%d" % i for i in range(3)] + ["/truncated/%d" % i for i in range(7)]
        expect_each_once(port, receiver, want, "after copytruncate")

        # The receiver stops, and starts again rounds later: what was written
        # meanwhile arrives, each line once, the log renamed meanwhile too.
        receiver.stop()
        append(log, lines("away", 30))
        seen = rounds(port)
        wait_for(lambda: rounds(port) >= seen + 2, 60)
        os.rename(log + ".2", log + ".3")
        os.rename(log + ".1", log + ".2")
        os.rename(log, log + ".1")
        append(log + ".1", lines("away-late", 4))
        append(log, lines("away-new", 6))
        wait_for(lambda: rounds(port) >= seen + 4, 60)
        check(status(port).get("forward", {}).get("downSince"), "away: %r" % status(port).get("forward"))
        receiver = TcpReceiver(target)
        want += (["/away/%d" % i for i in range(30)] + ["/away-late/%d" % i for i in range(4)]
                 + ["/away-new/%d" % i for i in range(6)])
        expect_each_once(port, receiver, want[len(want) - 40:], "a receiver stopped and started during rounds")
    finally:
        agent.send_signal(signal.SIGINT)
        try:
            _, err = agent.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            agent.kill()
            _, err = agent.communicate()
        if receiver is not None:
            receiver.listener.close()
    err = err.decode(errors="replace")
    said = [line for line in err.splitlines() if line.startswith("Tarv: forwarding: ")]
    check(said[:2] == ["Tarv: forwarding: cannot connect to 127.0.0.1:%d" % target, "Tarv: forwarding: working again"],
          "the outage's start and end: %r" % said)


def udp(work):
    logs = os.path.join(work, "udp-logs")
    os.makedirs(logs)
    count = 5000
    append(os.path.join(logs, "access.log"), lines("udp", count))
    receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    # A quarter of a second of paced datagrams (each takes about a kilobyte
    # of the buffer): a reader that a busy machine keeps off the processor
    # that long loses none, while the 5,000 lines sent as fast as the system
    # takes them would overflow it twice over.
    wanted = 2500 * 1024
    try:
        receiver.setsockopt(socket.SOL_SOCKET, getattr(socket, "SO_RCVBUFFORCE", 33), wanted)
    except OSError:
        receiver.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, wanted)
    receiver.bind(("127.0.0.1", 0))
    address = receiver.getsockname()
    got = []
    listening = threading.Event()

    def read():
        # Reads until the script's own end mark: the agent's datagrams all
        # came before it, since the agent had ended when it was sent.
        while True:
            data = receiver.recv(65536)
            if data == PROBE:
                listening.set()
            elif data == END:
                return
            else:
                got.append(data)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.sendto(PROBE, address)
    check(listening.wait(60), "the datagram receiver reads before the agent starts")
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"),
               TARV_IIS_CONFIG=os.path.join(work, "none.config"))
    done = subprocess.run([TARV, "--agent", "--once", "--store", os.path.join(work, "udp-store"), "--no-iis", "--cpu",
                           "0", "--agent-path", "shop=" + logs, "--forward",
                           "udp://127.0.0.1:%d" % address[1]],
                          env=env, capture_output=True, text=True, timeout=300)
    # A full buffer may drop the end mark too: it goes again until the reader
    # has taken it.
    while reader.is_alive():
        sender.sendto(END, address)
        reader.join(0.5)
    sender.close()
    receiver.close()
    try:
        sent = json.loads(done.stdout).get("forward", {}).get("lines")
    except ValueError:
        sent = None
    check(sent == count and len(got) == sent, "datagrams: %r sent, %d received of %d" % (sent, len(got), count))


def compressed_outage(work):
    logs = os.path.join(work, "compress-logs")
    os.makedirs(logs)
    log = os.path.join(logs, "access.log")
    conf, state = os.path.join(work, "compress.conf"), os.path.join(work, "compress.state")
    with open(conf, "w") as f:
        f.write("%s {\n    rotate 5\n    compress\n    create\n    missingok\n}\n" % log)
    os.chmod(conf, 0o644)
    append(log, lines("first", 20))
    target = free_port()
    port = free_port()
    receiver = TcpReceiver(target)
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"),
               TARV_IIS_CONFIG=os.path.join(work, "none.config"))
    agent = subprocess.Popen([TARV, "--agent", "--no-tls", "--bind", "127.0.0.1", "--port", str(port), "--key", KEY,
                              "--store", os.path.join(work, "compress-store"), "--no-iis", "--cpu", "0",
                              "--interval", "5", "--agent-path", "shop=" + logs,
                              "--forward", "tcp://127.0.0.1:%d" % target],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        want = ["/first/%d" % i for i in range(20)]
        expect_each_once(port, receiver, want, "before the outage")
        receiver.stop()
        append(log, lines("held", 100))
        seen = rounds(port)
        wait_for(lambda: rounds(port) >= seen + 2, 60)
        check(status(port).get("forward", {}).get("downSince"), "held: %r" % status(port).get("forward"))
        done = subprocess.run(["logrotate", "-f", "-s", state, conf], capture_output=True, text=True, timeout=60)
        check(done.returncode == 0 and os.path.exists(log + ".1.gz"), "logrotate: %r" % done.stderr)
        append(log, lines("after", 10))
        seen = rounds(port)
        wait_for(lambda: rounds(port) >= seen + 2, 60)
        receiver = TcpReceiver(target)
        want += ["/held/%d" % i for i in range(100)] + ["/after/%d" % i for i in range(10)]
        expect_each_once(port, receiver, want[20:], "held lines of a log compressed during the outage")
        check("not sent" not in status(port).get("forward", {}).get("lastError", ""),
              "nothing given up: %r" % status(port).get("forward"))
    finally:
        agent.send_signal(signal.SIGINT)
        try:
            agent.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            agent.kill()
            agent.communicate()
        receiver.listener.close()


class UdpReceiver:
    """Keeps every datagram that reaches a port, until it is closed."""

    def __init__(self, port):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", port))
        self.socket.settimeout(0.2)
        self.closed = False
        self.messages = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while not self.closed:
            try:
                data = self.socket.recv(65536)
            except socket.timeout:
                continue
            with self.lock:
                self.messages.append(data.decode(errors="replace"))

    def close(self):
        """As a receiver that stops: its machine refuses the datagrams."""
        self.closed = True
        self.reader.join()
        self.socket.close()

    def paths(self):
        with self.lock:
            return [m.split('"GET ', 1)[1].split(" ", 1)[0] for m in self.messages if '"GET ' in m]


def udp_outage(work):
    logs = os.path.join(work, "udp-outage-logs")
    os.makedirs(logs)
    log = os.path.join(logs, "access.log")
    append(log, lines("before", 20))
    target = free_port()
    port = free_port()
    receiver = UdpReceiver(target)
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"),
               TARV_IIS_CONFIG=os.path.join(work, "none.config"))
    agent = subprocess.Popen([TARV, "--agent", "--no-tls", "--bind", "127.0.0.1", "--port", str(port), "--key", KEY,
                              "--store", os.path.join(work, "udp-outage-store"), "--no-iis", "--cpu", "0",
                              "--interval", "5", "--agent-path", "shop=" + logs,
                              "--forward", "udp://127.0.0.1:%d" % target],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        want = ["/before/%d" % i for i in range(20)]
        expect_each_once(port, receiver, want, "udp before the outage")
        # Closed across three rounds, each of which has new lines to send.
        receiver.close()
        for turn in range(3):
            append(log, lines("away%d" % turn, 20))
            want += ["/away%d/%d" % (turn, i) for i in range(20)]
            seen = rounds(port)
            wait_for(lambda: rounds(port) >= seen + 1, 60)
        forward = status(port).get("forward", {})
        check(forward.get("downSince"), "udp: the outage is shown: %r" % forward)
        receiver = UdpReceiver(target)
        append(log, lines("back", 10))
        want += ["/back/%d" % i for i in range(10)]
        expect_each_once(port, receiver, want[20:], "udp after three rounds closed")
        forward = status(port).get("forward", {})
        check(forward.get("lines") == len(want) and "downSince" not in forward,
              "udp: %d lines, the status: %r" % (len(want), forward))
    finally:
        agent.send_signal(signal.SIGINT)
        try:
            agent.wait(timeout=30)
        except subprocess.TimeoutExpired:
            agent.kill()
            agent.wait()
        receiver.close()


def main():
    work = tempfile.mkdtemp(prefix="tarv-forward-rotation-")
    try:
        udp(work)
        udp_outage(work)
        compressed_outage(work)
        tcp(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
