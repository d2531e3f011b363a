#!/usr/bin/env python3
"""The forwarder and the ETW stand-in from outside: rsyslogd, run in the
foreground with its own configuration, listens on 127.0.0.1 over UDP and TCP
and writes every message it receives to a file; the built `tarv --agent`
forwards the lines of growing logs to it, raw and as CEF, all or those that
match a query, through a restart of the receiver; the settings' live test
reaches it; and events written to the ETW feed come out as W3C lines that the
report reads back.

usage: forward_check.py <tarv> <make-bench-logs>
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import FAILURES, api, check, free_port  # noqa: E402

TARV, MAKE_LOGS = sys.argv[1], sys.argv[2]
KEY = "CHECKKEY7788ABCDEFGH"
HEADER = re.compile(r"<14>1 \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \S+ Tarv - - - ")


def cef_escape(text):
    return text.replace("\\", "\\\\").replace("=", "\\=").replace("\r", " ").replace("\n", " ")


class Rsyslog:
    """rsyslogd on two loopback ports, writing each message as received."""

    def __init__(self, work):
        self.work = work
        self.udp, self.tcp = free_port(), free_port()
        self.out = os.path.join(work, "received.log")
        self.conf = os.path.join(work, "rsyslog.conf")
        with open(self.conf, "w") as f:
            f.write('global(workDirectory="%s" maxMessageSize="128k")\n' % work)
            f.write('module(load="imudp")\nmodule(load="imtcp")\n')
            f.write('input(type="imudp" address="127.0.0.1" port="%d")\n' % self.udp)
            f.write('input(type="imtcp" address="127.0.0.1" port="%d")\n' % self.tcp)
            f.write('template(name="asReceived" type="string" string="%rawmsg%\\n")\n')
            f.write('*.* action(type="omfile" file="%s" template="asReceived")\n' % self.out)
        self.process = None
        self.taken = 0

    def start(self):
        self.process = subprocess.Popen(["rsyslogd", "-n", "-f", self.conf, "-i", os.path.join(self.work, "rs.pid")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.tcp), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        FAILURES.append("rsyslogd did not start listening")

    def stop(self):
        if self.process is not None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=20)
            self.process = None

    def new_messages(self, count, wait=20.0):
        """The messages received since the last call, once `count` are in
        (or the time is up; a second more to see that no more come)."""
        end = time.time() + wait
        lines = []
        while time.time() < end:
            lines = self._lines()[self.taken:]
            if len(lines) >= count:
                break
            time.sleep(0.1)
        time.sleep(1)
        lines = self._lines()[self.taken:]
        self.taken += len(lines)
        return lines

    def _lines(self):
        if not os.path.exists(self.out):
            return []
        with open(self.out, encoding="utf-8", errors="replace") as f:
            return f.read().split("\n")[:-1]


def body(message):
    match = HEADER.match(message)
    return message[match.end():] if match else None


def log_lines(text):
    return [line.rstrip("\r") for line in text.split("\n") if line.rstrip("\r") and not line.startswith("#")]


def masked_equal(got, want):
    """The same line, or one whose secret values or card numbers were starred."""
    return got == want or ("*" in got and got.count("*") > want.count("*"))


def run_once(env, site, folder, store, *more):
    done = subprocess.run([TARV, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0",
                           "--agent-path", site + "=" + folder] + list(more),
                          capture_output=True, text=True, env=env, timeout=900)
    try:
        return json.loads(done.stdout), done.stderr
    except ValueError:
        FAILURES.append("the status is not JSON: %r %r" % (done.stdout[:200], done.stderr))
        return {}, done.stderr


def forwarded(status):
    return status.get("forward", {}).get("lines", 0), status.get("forward", {}).get("failures", 0)


def append(path, text):
    with open(path, "a", newline="") as f:
        f.write(text)


def combined(status, path, agent="Mozilla/5.0", query=""):
    return ('192.0.2.%d - - [12/Sep/2026:07:05:00 +0000] "GET %s%s HTTP/1.1" %d 512 "-" "%s"\n'
            % (status % 200, path, query, status, agent))


def agent_status(port):
    _, body, _ = api(port, "GET", "/api/agent/status", key=KEY, timeout=30)
    try:
        return json.loads(body)
    except ValueError:
        return {}


def wait_rounds(port, rounds):
    """The status once `rounds` more rounds than now have finished."""
    start = agent_status(port).get("lastRound", {}).get("number", 0)
    status = {}
    for _ in range(300):
        status = agent_status(port)
        if status.get("lastRound", {}).get("number", 0) >= start + rounds:
            break
        time.sleep(0.1)
    return status


work = tempfile.mkdtemp(prefix="tarv-forward-")
receiver = Rsyslog(work)
agent = None
try:
    root = os.path.join(work, "root")
    env = dict(os.environ, TARV_PLATFORM_ROOT=root, TARV_IIS_CONFIG=os.path.join(work, "none.config"))
    receiver.start()
    tcp = "tcp://127.0.0.1:%d" % receiver.tcp
    udp = "udp://127.0.0.1:%d" % receiver.udp

    # A W3C log of several days, forwarded whole over TCP at its first
    # round, then only what was added.
    w3c = os.path.join(work, "w3c")
    os.makedirs(w3c)
    log = os.path.join(w3c, "u_ex260301.log")
    subprocess.run([sys.executable, MAKE_LOGS, log, "24M", "--days", "4", "--field-sets", "1"], check=True,
                   capture_output=True)
    with open(log, encoding="utf-8", errors="surrogateescape") as f:
        expected = log_lines(f.read())
    status, err = run_once(env, "web", w3c, os.path.join(work, "store-w3c"), "--forward", tcp)
    check("Tarv: forwarding log lines to %s\n" % tcp in err, "forwarding line: %r" % err)
    check(forwarded(status) == (len(expected), 0), "whole log: %r of %d" % (forwarded(status), len(expected)))
    got = [body(m) for m in receiver.new_messages(len(expected), wait=120)]
    check(len(got) == len(expected), "whole log received: %d of %d" % (len(got), len(expected)))
    wrong = [(g, w) for g, w in zip(got, expected) if g is None or not masked_equal(g, w)]
    check(not wrong, "%d lines differ, the first %r" % (len(wrong), wrong[:1]))

    more = os.path.join(work, "more.log")
    subprocess.run([sys.executable, MAKE_LOGS, more, "200K", "--days", "1", "--field-sets", "1", "--seed", "9"],
                   check=True, capture_output=True)
    with open(more, encoding="utf-8", errors="surrogateescape") as f:
        added = log_lines(f.read())
    append(log, "\n".join(added) + "\n")
    status, _ = run_once(env, "web", w3c, os.path.join(work, "store-w3c"), "--forward", tcp)
    got = [body(m) for m in receiver.new_messages(len(added))]
    check(len(got) == len(added) and all(masked_equal(g or "", w) for g, w in zip(got, added)),
          "added lines: %d of %d" % (len(got), len(added)))
    check(forwarded(status) == (len(added), 0), "added lines counted: %r" % (forwarded(status),))

    # A combined log as CEF over UDP: fields escaped as CEF wants them.
    shop = os.path.join(work, "shop")
    os.makedirs(shop)
    access = os.path.join(shop, "access.log")
    with open(access, "w") as f:
        f.write(combined(200, "/start"))
    store = os.path.join(work, "store-shop")
    run_once(env, "shop", shop, store)
    odd = [combined(200, "/a=b", agent="x\\y=z"), combined(404, "/c", query="?q=1&w=\\"),
           combined(200, "/login", query="?user=ann&password=hunter2")]
    append(access, "".join(odd))
    status, _ = run_once(env, "shop", shop, store, "--forward", udp, "--forward-format", "cef")
    got = receiver.new_messages(len(odd))
    want = ["CEF:0|Kelvo.Net|Tarv|1.7.3|line|log line|1|cs1Label=site cs1=shop fname=access.log msg="
            + cef_escape(line.rstrip("\n")) for line in odd[:2]]
    check([body(m) for m in got[:2]] == want, "CEF over UDP: %r" % got)
    check(len(got) == 3 and "hunter2" not in got[2] and "password\\=********" in got[2], "masked: %r" % got[2:])
    check(forwarded(status) == (3, 0), "CEF lines counted: %r" % (forwarded(status),))

    # Only the lines that match the query, at severity 3.
    mixed = [combined(200, "/ok"), combined(500, "/boom"), combined(404, "/gone"), combined(503, "/busy")]
    append(access, "".join(mixed))
    status, err = run_once(env, "shop", shop, store, "--forward", tcp, "--forward-format", "cef",
                           "--forward-what", "status:5xx")
    check("Tarv: forwarding log lines to %s (status:5xx)\n" % tcp in err, "forwarding with a query: %r" % err)
    got = [body(m) for m in receiver.new_messages(2)]
    check(got == ["CEF:0|Kelvo.Net|Tarv|1.7.3|line|log line|3|cs1Label=site cs1=shop fname=access.log msg="
                  + cef_escape(mixed[i].rstrip("\n")) for i in (1, 3)], "matches: %r" % got)

    # A line too long for one datagram fails and is counted; a long one that
    # fits arrives whole.
    append(access, combined(200, "/" + "L" * 20000) + combined(200, "/" + "x" * 70000))
    status, err = run_once(env, "shop", shop, store, "--forward", udp)
    got = receiver.new_messages(1)
    check(len(got) == 1 and body(got[0]) == combined(200, "/" + "L" * 20000).rstrip("\n"),
          "long datagram: %r" % [len(m) for m in got])
    check(forwarded(status) == (1, 1) and status["forward"].get("lastError") == "cannot send to 127.0.0.1",
          "oversize datagram: %r" % status.get("forward"))
    check("Tarv: forwarding: cannot send to 127.0.0.1\n" in err, "said once: %r" % err)

    # Refused configurations end with exit code 2; a target that is down is
    # no wrong argument.
    for args, said in ((["--forward", tcp, "--forward-format", "json"], "--forward: --forward-format takes raw or cef"),
                       (["--forward", tcp, "--forward-what", "status:"], "--forward: --forward-what: ")):
        done = subprocess.run([TARV, "--agent", "--once", "--no-iis", "--store", store] + args,
                              capture_output=True, text=True, env=env, timeout=60)
        check(done.returncode == 2 and done.stderr.startswith(said), "%r: %d %r" % (args, done.returncode, done.stderr))

    # The settings' live test sends one line.
    for target, format_word in ((tcp, "raw"), (udp, "cef")):
        subprocess.run([TARV, "--set", "agent.forward-format", format_word], env=env, capture_output=True, timeout=60)
        done = subprocess.run([TARV, "--try", "agent.forward", target], capture_output=True, text=True, env=env,
                              timeout=60)
        got = [body(m) for m in receiver.new_messages(1)]
        check(done.returncode == 0 and " ok " in done.stdout, "--try %s: %r %r" % (target, done.stdout, done.stderr))
        test_line = ("127.0.0.1 - - [-] \"GET /tarv/test HTTP/1.1\" 200 0 \"-\" \"Tarv settings screen: test line\""
                     if format_word == "raw" else
                     "CEF:0|Kelvo.Net|Tarv|1.7.3|settings.test|Tarv test line|1|src=127.0.0.1 request=/tarv/test "
                     "msg=This is a test line from the Tarv settings screen; nothing is wrong")
        check(got == [test_line], "test line over %s: %r" % (target, got))
    subprocess.run([TARV, "--set", "agent.forward-format"], env=env, capture_output=True, timeout=60)

    # A running agent forwards over one TCP connection; the receiver goes
    # away: that round's lines cannot connect; after the restart the next
    # round's lines arrive, and the console hears when the outage began and
    # when it ended. Beside it the ETW listener reads its feed. Its rounds
    # come a second apart: a minute of its rounds lasts 12 s here.
    port = free_port()
    agent = subprocess.Popen([TARV, "--agent", "--no-tls", "--bind", "127.0.0.1", "--port", str(port), "--key", KEY,
                              "--store", store, "--no-iis", "--cpu", "0", "--interval", "5",
                              "--agent-path", "shop=" + shop, "--forward", tcp, "--etw"],
                             env=dict(env, TARV_TEST_MINUTE_SECONDS="12"), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    status = wait_rounds(port, 1)
    first = forwarded(status)
    append(access, "".join(combined(200, "/before%d" % i) for i in range(3)))
    status = wait_rounds(port, 2)
    check(len(receiver.new_messages(3)) == 3, "before the restart")
    receiver.stop()
    append(access, "".join(combined(200, "/lost%d" % i) for i in range(5)))
    status = wait_rounds(port, 2)
    check(forwarded(status) == (first[0] + 3, first[1] + 5), "while away: %r" % status.get("forward"))
    check(status.get("forward", {}).get("lastError") == "cannot connect to 127.0.0.1:%d" % receiver.tcp,
          "error while away: %r" % status.get("forward"))
    receiver.start()
    append(access, "".join(combined(200, "/after%d" % i) for i in range(4)))
    status = wait_rounds(port, 2)
    got = [body(m) for m in receiver.new_messages(4)]
    check(got == [combined(200, "/after%d" % i).rstrip("\n") for i in range(4)], "after the restart: %r" % got)
    check(forwarded(status) == (first[0] + 7, first[1] + 5), "after the restart: %r" % status.get("forward"))

    feed = os.path.join(root, "var", "lib", "tarv", "etw", "Tarv.events")
    events = [{"Method": "GET", "UriStem": "/etw/%d" % i, "UriQuery": "", "ClientIp": "192.0.2.9",
               "UserAgent": "Mozilla/5.0 (Windows NT 10.0)", "HttpStatus": 200 + 300 * (i % 2), "HttpSubStatus": 0,
               "Win32Status": 0, "ServerPort": 443, "TimeTaken": 15, "ServerIp": "10.0.0.1", "HostHeader": "shop"}
              for i in range(6)]
    with open(feed, "w") as f:
        f.write("".join(json.dumps(e) + "\n" for e in events) + "{}\n")
    for _ in range(100):
        if agent_status(port).get("etw", {}).get("events") == 6:
            break
        time.sleep(0.1)
    check(agent_status(port).get("etw", {}).get("events") == 6, "etw status: %r" % agent_status(port).get("etw"))
    agent.send_signal(signal.SIGINT)
    out, err = agent.communicate(timeout=30)
    agent = None
    err = err.decode(errors="replace")
    check(err.count("Tarv: forwarding: cannot connect to 127.0.0.1:%d\n" % receiver.tcp) == 1
          and err.count("Tarv: forwarding: working again\n") == 1
          and err.index("cannot connect") < err.index("working again"), "outage begins and ends: %r" % err)
    check("Tarv: listening for log events on %s: W3C lines" % feed in err and "--status" not in err
          and "Log Event Destination" not in err, "etw start: %r" % err)
    check(not os.path.exists(feed), "the feed is removed at exit")
    lines = out.decode().splitlines()
    check(len(lines) == 6 and all(len(line.split(" ")) == 18 for line in lines), "etw lines: %r" % lines)
    etw_log = os.path.join(work, "etw.log")
    with open(etw_log, "w") as f:
        f.write("#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
                "cs(Referer) cs-host sc-status sc-substatus sc-win32-status sc-bytes cs-bytes time-taken\n")
        f.write("\n".join(lines) + "\n")
    done = subprocess.run([TARV, "--report", etw_log, "--format", "json"], capture_output=True, text=True, env=env,
                          timeout=120)
    report = json.loads(done.stdout) if done.returncode == 0 else {}
    check(report.get("summary", {}).get("requests") == 6, "etw lines read back: %r" % done.stderr)
    done = subprocess.run([TARV, "--search", etw_log, "status:5xx"], capture_output=True, text=True, env=env,
                          timeout=120)
    check(done.stdout.count("\n") == 3, "etw lines searched: %r" % done.stdout)
finally:
    if agent is not None:
        agent.kill()
        agent.wait()
    receiver.stop()
    shutil.rmtree(work, ignore_errors=True)

for failure in FAILURES:
    print("FAIL:", failure[:2000])
sys.exit(1 if FAILURES else 0)
