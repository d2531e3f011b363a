#!/usr/bin/env python3
"""Runs the built tarv's settings commands (--settings, --get, --set, --try,
--setup) against a fresh and then a filled settings store, and compares what
they print, exactly, with the exit codes.

usage: settings_commands_check.py <tarv>
"""
import glob
import http.server
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

TARV = sys.argv[1]
# No service is installed, so a change needs no restart to be said.
RESTART = ""
# With the agent's service installed, the command that restarts it.
RESTART_AGENT = "restart the service before it counts: tarv --service-stop agent && tarv --service-start agent\n"
# What the query parser says of status:(((.
QUERY_ERROR = "status takes codes such as 500, 50x or 5xx, not: ((("
failures = []

ROWS = [
    ("machine", ["page-port", "server-port", "tls", "mask", "remote-config", "key"]),
    ("agent", ["agent.paths", "agent.read-iis", "agent.interval", "agent.keep-days", "agent.cpu",
               "agent.server-url", "agent.server-key", "agent.forward", "agent.forward-what",
               "agent.forward-format", "agent.ssh-key", "agent.ssh-known-hosts"]),
    ("server", ["server.agents", "server.interval", "server.keep-days", "server.machine-mib"]),
    ("alerts", ["alerts.event-log", "alerts.webhook", "alerts.syslog"]),
]
DEFAULTS = {"page-port": "7668", "server-port": "7788", "tls": "on", "mask": "off", "remote-config": "off",
            "agent.read-iis": "on", "agent.interval": "60", "agent.keep-days": "7", "agent.cpu": "10",
            "server.interval": "60", "server.keep-days": "7", "server.machine-mib": "20480",
            "alerts.event-log": "on"}


def listing(values):
    """The --settings text for {name: (value, own)}; names not given show their default."""
    out = []
    for index, (scope, names) in enumerate(ROWS):
        out.append(("\n" if index else "") + "[%s]\n" % scope)
        for name in names:
            value, own = values.get(name, (DEFAULTS.get(name, ""), False))
            first, *rest = (value or "-").split("\n")
            out.append("  %-18s %-24s %s\n" % (name, first, "" if own else "(default)"))
            # Further lines of a value stand under its column.
            out.extend("  %-18s %s\n" % ("", line) for line in rest)
    return "".join(out)


def run(root, args, stdin=None, env_extra=None):
    env = {k: v for k, v in os.environ.items() if k not in ("TARV_SETTINGS_HKCU", "TARV_KEYS")}
    env["TARV_PLATFORM_ROOT"] = root
    env.update(env_extra or {})
    done = subprocess.run([TARV] + args, input=stdin, capture_output=True, text=True, env=env, timeout=60)
    return done.stdout, done.stderr, done.returncode


def check(root, args, out, err, code, stdin=None, env_extra=None):
    got = run(root, args, stdin, env_extra)
    if got != (out, err, code):
        failures.append("tarv %s\n  expected %r\n  got      %r" % (" ".join(args), (out, err, code), got))


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Hello(http.server.BaseHTTPRequestHandler):
    """A plain-http agent: answers the hello only."""
    def do_GET(self):
        self.send_response(200 if self.path == "/api/hello" else 404)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")

    def log_message(self, *args):
        pass


def try_rows(root, closed):
    """--try from outside: one row per target, what it prints and its exit code."""
    receiver = socket.socket()
    receiver.bind(("127.0.0.1", 0))
    receiver.listen(4)
    syslog = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    syslog.bind(("::1", 0))
    plain = http.server.HTTPServer(("127.0.0.1", 0), Hello)
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    tcp = "tcp://127.0.0.1:%d" % receiver.getsockname()[1]
    v6 = "[::1]:%d" % syslog.getsockname()[1]
    agent = "127.0.0.1:%d AGENT-KEY-0123456789" % plain.server_address[1]
    rows = [
        (["alerts.syslog", "127.0.0.1:99999"], "FAIL", "not a host, or host:port", 1),
        (["agent.server-url", "HTTPS://127.0.0.1:%d" % closed], "FAIL",
         "no answer from that address - nothing accepts a connection there (refused or unreachable)", 1),
        (["alerts.webhook", "HTTPS://127.0.0.1:%d/hook" % closed], "FAIL",
         "no answer from that address - nothing accepts a connection there (refused or unreachable)", 1),
        (["alerts.syslog", v6], "ok", "sent (UDP gives no answer, so this says sent, not arrived) - " + v6, 0),
        (["agent.forward", "tcp://127.0.0.1:%d" % closed], "FAIL",
         "no answer from that address - nothing accepts a connection there (refused or unreachable)", 1),
        (["agent.forward", tcp], "ok", "sent over a TCP connection the receiver accepted - %s (tcp)" % tcp[6:], 0),
        (["server.agents", agent], "ok", "answers only over plain http, so the key was not sent; write http:// "
         "before the address to send it there - http", 0),
    ]
    for args, state, said, code in rows:
        target = args[1].split(" ")[0]
        # A webhook's path is its secret: the target is named without it.
        target = target[:target.index("/", 8)] + "/..." if args[0] == "alerts.webhook" else target
        check(root, ["--try"] + args, "%-24s %-4s %s\n" % (target, state, said), "", code)
    plain.shutdown()
    receiver.close()
    syslog.close()


def main():
    with tempfile.TemporaryDirectory() as root:
        # A fresh store: every default, nothing stored.
        check(root, ["--settings"], listing({}), "", 0)
        check(root, ["--settings", "--get", "tls"], listing({}), "", 0)
        check(root, ["--get", "TLS"], "on\n", "", 0)
        check(root, ["--get", "key"], "\n", "", 0)
        check(root, ["--get", "nope"], "", "unknown setting: nope (use --settings for the list)\n", 2)
        check(root, ["--set", "nope", "1"], "", "unknown setting: nope (use --settings for the list)\n", 2)
        check(root, ["--settings", "--server"], "", "--settings, --get and --set stand on their own: --settings\n", 2)
        check(root, ["--get", "tls", "--search", "x"], "", "--settings, --get and --set stand on their own: --settings\n", 2)
        check(root, ["--try", "mask"], "",
              "mask: nothing to try here; --try works on server.agents, agent.server-url, agent.forward, "
              "alerts.webhook, alerts.syslog and alerts.event-log\n", 2)
        check(root, ["--try", "server.agents"], "%-24s %-4s %s\n" % ("server.agents", "FAIL", "nothing is set here yet"), "", 1)
        port = closed_port()
        target = "http://127.0.0.1:%d" % port
        check(root, ["--try", "agent.server-url", target],
              "%-24s %-4s %s - nothing accepts a connection there (refused or unreachable)\n"
              % (target, "FAIL", "no answer from that address"), "", 1)
        try_rows(root, port)

        # Changes, and what they read back.
        folder = os.path.join(root, "logs a")
        os.makedirs(folder)
        key_file = os.path.join(root, "key.txt")
        with open(key_file, "w") as f:
            f.write("FILE-KEY-0123456789\nsecond line\n")
        check(root, ["--set", "agent.interval", " 300 "], "agent.interval: 300\n" + RESTART, "", 0)
        check(root, ["--set", "agent.interval", "4"], "",
              "agent.interval: outside the range this setting allows\n", 2)
        check(root, ["--get", "agent.interval"], "300\n", "", 0)
        check(root, ["--set", "page-port", "-5"], "", "page-port: not a port (1-65535)\n", 2)
        check(root, ["--set", "tls", "Nee"], "tls: off\n" + RESTART, "", 0)
        check(root, ["--service-install", "agent"], "TarvAgent: install (stopped)\n", "", 0)
        check(root, ["--set", "tls", "off"], "tls: off\n" + RESTART_AGENT, "", 0)
        check(root, ["--service-remove", "agent"], "TarvAgent: remove (removed)\n", "", 0)
        check(root, ["--set", "mask", "on"], "mask: on\n", "", 0)
        check(root, ["--set", "mask"], "mask: back to the default (off)\n", "", 0)
        check(root, ["--set", "agent.paths", folder], "agent.paths: %s\n" % folder + RESTART, "", 0)
        check(root, ["--set", "agent.forward-format", "CEF"], "agent.forward-format: CEF\n" + RESTART, "", 0)
        check(root, ["--set", "agent.forward-format", "json"], "",
              "agent.forward-format: not one of the values this setting takes\n", 2)
        check(root, ["--set", "key", "@" + key_file], "key: set\n" + RESTART, "", 0)
        check(root, ["--set", "agent.server-key", "-"], "agent.server-key: set\n" + RESTART,
              "--set: ", 0, stdin="TYPED-SERVER-KEY-12345\n")
        # A query the search cannot read is refused when it is saved, with the parser's words.
        check(root, ["--set", "agent.forward-what", "status:((("], "",
              "agent.forward-what: not a query the search can read: %s\n" % QUERY_ERROR, 2)
        check(root, ["--get", "agent.forward-what"], "\n", "", 0)
        check(root, ["--set", "agent.forward-what", "status:5xx path:/api"],
              "agent.forward-what: status:5xx path:/api\n" + RESTART, "", 0)
        check(root, ["--set", "agent.forward-what", ""], "agent.forward-what: back to the default ()\n" + RESTART, "", 0)
        check(root, ["--set", "key", "short"], "", "key: a key needs at least twelve characters\n", 2)
        check(root, ["--get", "key"], "set\n", "", 0)
        check(root, ["--set", "server.agents", "web01:7788 AGENT-KEY-OF-WEB01\nweb02:7788 AGENT-KEY-OF-WEB02"],
              "server.agents: web01:7788 set\nweb02:7788 set\n" + RESTART, "", 0)
        check(root, ["--set", "server.agents", "web01:7788 short"], "",
              "server.agents: the key of that agent is too short\n", 2)
        check(root, ["--get", "server.agents"], "web01:7788 set\nweb02:7788 set\n", "", 0)
        check(root, ["--set", "server.agents", "web02:7788 set"], "server.agents: web02:7788 set\n" + RESTART, "", 0)
        check(root, ["--set", "alerts.webhook", "https://hooks.example/tarv"],
              "alerts.webhook: https://hooks.example/...\n" + RESTART, "", 0)

        filled = {"agent.interval": ("300", True), "tls": ("off", True), "agent.paths": (folder, True),
                  "agent.forward-format": ("CEF", True), "key": ("set", True), "agent.server-key": ("set", True),
                  "server.agents": ("web02:7788 set", True), "alerts.webhook": ("https://hooks.example/...", True)}
        check(root, ["--settings"], listing(filled), "", 0)

        # No secret is printed or kept in the settings key.
        registry = glob.glob(os.path.join(root, "**", "Tarv.json"), recursive=True)
        if len(registry) != 1:
            failures.append("settings key file: %r" % registry)
        stored = open(registry[0]).read() if registry else ""
        for secret in ("FILE-KEY-0123456789", "TYPED-SERVER-KEY-12345", "AGENT-KEY-OF-WEB0"):
            if secret in stored:
                failures.append("secret %s stored in the settings key" % secret)
            for args in (["--settings"], ["--get", "key"], ["--get", "server.agents"]):
                if secret in "".join(map(str, run(root, args))):
                    failures.append("secret %s printed by %s" % (secret, args))

        # Control bytes: refused when set, shown as escapes when a stored value has them.
        for name, value in (("agent.forward-what", "status:5\x1b]0;owned\x07"), ("agent.forward-what", "a\tb"),
                            ("alerts.webhook", "https://hooks.example/\x1b[2J"),
                            ("agent.server-key", "SERVER-KEY-0123\x08\x08"), ("agent.forward-what", "a\x7fb"),
                            ("agent.forward-what", "a\u0085b"), ("agent.forward-what", "status\u202e5:sutats"),
                            ("alerts.webhook", "https://hooks.example/\u2066a")):
            check(root, ["--set", name, value], "",
                  "%s: control characters cannot be part of it\n" % name, 2)
        forged = {"ForwardWhat": "x\n  key                set\x1b]0;owned\x07\u202e\u0085\x7f",
                  "AgentServerUrl": "https://web01.example:7788/\x1b[2J\r",
                  "AgentPaths": folder + "\n" + folder + "\x1b[1A"}
        data = json.loads(open(registry[0]).read())
        for value_name, value in forged.items():
            data[value_name] = {"type": "REG_SZ", "data": value}
        with open(registry[0], "w") as f:
            json.dump(data, f)
        shown = {"agent.forward-what": "x\\x0A  key                set\\x1B]0;owned\\x07\\u202E\\u0085\\x7F",
                 "agent.server-url": "https://web01.example:7788/\\x1B[2J\\x0D",
                 "agent.paths": folder + "\\x0A" + folder + "\\x1B[1A"}
        alone = dict(shown, **{"agent.paths": folder + "\n" + folder + "\\x1B[1A"})
        check(root, ["--settings"], listing(dict(filled, **{k: (v, True) for k, v in alone.items()})), "", 0)
        for name, value in alone.items():
            check(root, ["--get", name], value + "\n", "", 0)
        with open(registry[0], "w") as f:
            f.write(stored)

        # The webhook's path and token: kept with the keys, shown hidden; no URL holds user info.
        for name, url in (("alerts.webhook", "https://tarv:PASSWORD-1@hooks.example/tarv"),
                          ("agent.server-url", "https://u:PASSWORD-1@web01.example:7788")):
            check(root, ["--set", name, url], "",
                  name + ": a url here holds no user name or password (user:password@): every user of the machine "
                  "may read the settings\n", 2)
        check(root, ["--set", "alerts.webhook", "https://hooks.example/PASSWORD-1/tarv?token=TOKEN-1"],
              "alerts.webhook: https://hooks.example/...\n" + RESTART, "", 0)
        check(root, ["--get", "alerts.webhook"], "https://hooks.example/...\n", "", 0)
        keys = glob.glob(os.path.join(root, "**", "keys.json"), recursive=True)
        if len(keys) != 1 or os.stat(keys[0]).st_mode & 0o077:
            failures.append("keys.json: %r" % [(k, oct(os.stat(k).st_mode)) for k in keys])
        for args in (["--settings"], ["--get", "alerts.webhook"]):
            printed = "".join(map(str, run(root, args)))
            if "PASSWORD-1" in printed or "TOKEN-1" in printed:
                failures.append("the webhook's secrets printed by %s" % args)
        if "TOKEN-1" in open(registry[0]).read():
            failures.append("the webhook's token kept in the settings key")
        check(root, ["--set", "alerts.webhook", "https://hooks.example/tarv"],
              "alerts.webhook: https://hooks.example/...\n" + RESTART, "", 0)

        # A damaged settings file: reads give the defaults, changes are refused
        # and the file is left as it was.
        damaged = stored.replace("{", "{ broken", 1)
        with open(registry[0], "w") as f:
            f.write(damaged)
        check(root, ["--set", "tls", "on"], "",
              "tls: the settings file cannot be read, so nothing is changed; mend or remove it\n", 2)
        check(root, ["--get", "tls"], "on\n", "", 0)
        check(root, ["--setup", "iis"], "",
              "--setup: the settings file cannot be read, so nothing is changed; mend or remove it\n", 2)
        check(root, ["--setup", "none"], "",
              "--setup: the settings file cannot be read, so nothing is changed; mend or remove it\n", 2)
        if open(registry[0]).read() != damaged:
            failures.append("the damaged settings file was rewritten")

    with tempfile.TemporaryDirectory() as root:
        choices = ("How do you get your logs?\n\n"
                   "  iis       the logs of this machine: nginx and Apache under /var/log, or IIS sites with the "
                   "HTTP.sys error log\n"
                   "  folder    log files you copy into Tarv's own folder\n"
                   "  ssh       another Linux web server over SSH - nothing to install there\n"
                   "  unc       a Windows machine's shared log folder - nothing to install there, but slow\n"
                   "  cluster   several web servers with Tarv on each as an agent, this machine as the server\n"
                   "  reports   only reports, on a schedule, from logs that are already there\n"
                   "  manual    no questions: set it up yourself\n"
                   "\n  tarv --setup <choice>\n")
        check(root, ["--setup"], choices, "", 0)
        check(root, ["--setup", "web"], "", "--setup: that is not one of the choices\n", 2)
        check(root, ["--setup", "--agent"], "", "--setup stands on its own: --setup\n", 2)
        check(root, ["--set", "tls", "off"], "tls: off\n" + RESTART, "", 0)
        check(root, ["--setup", "cluster"],
              "set tls = on\nset server.interval = 60\nset alerts.event-log = on\n"
              "Set up as: cluster\n\n"
              "  [ ]  service               the service is installed and running (TarvServer)\n"
              "  [ ]  server.agents         connect the two sides: the server needs its web servers, an agent its server (0)\n"
              "  [ ]  tls                   optional: listen with TLS, so keys do not travel in the clear\n"
              "  [ ]  reports               optional: a report on a schedule (0)\n"
              "  [ ]  alerts.webhook        optional: alerts somewhere besides the event log: a webhook or your SIEM\n"
              "\n2 steps left before this machine does its work.\n", "", 0)
        check(root, ["--get", "tls"], "off\n", "", 0)
        check(root, ["--setup", "ssh"],
              "set agent.read-iis = off\n"
              "Set up as: ssh\n\n"
              "  [ ]  ssh                   the Linux server: user, host and the folder with the logs (0)\n"
              "  [ ]  agent.ssh-key         optional: a key instead of a stored password\n"
              "  [ ]  reports               optional: a report on a schedule (0)\n"
              "  [ ]  alerts.webhook        optional: alerts somewhere besides the event log: a webhook or your SIEM\n"
              "\n1 step left before this machine does its work.\n", "", 0)
        check(root, ["--setup", "manual"], "Set up as: manual\n\n\n0 steps left before this machine does its work.\n", "", 0)
        check(root, ["--setup", "none"], choices, "", 0)

    # A pairing code names the server that runs on this machine, else the
    # one the settings start, and says which.
    with tempfile.TemporaryDirectory() as root:
        run(root, ["--set", "tls", "off"])
        run(root, ["--set", "server-port", "7791"])
        settings = ("http://%s:7791" % socket.gethostname(),
                    "No server runs on this machine now: the scheme and port are those of the tls and server-port "
                    "settings; a server started with --port or --no-tls listens elsewhere.\n")
        port = closed_port()
        env = {k: v for k, v in os.environ.items() if k not in ("TARV_SETTINGS_HKCU", "TARV_KEYS")}
        env["TARV_PLATFORM_ROOT"] = root
        server = subprocess.Popen([TARV, "--server", "--no-tls", "--bind", "127.0.0.1", "--port", str(port), "--key",
                                   "PAIR-CHECK-SERVER-KEY-01", "--store", os.path.join(root, "cluster")],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            note = os.path.join(root, "var", "lib", "tarv", "server-address.json")
            for _ in range(300):
                if os.path.exists(note):
                    break
                time.sleep(0.1)
            running = ("http://%s:%d" % (socket.gethostname(), port),
                       "The scheme and port are those of the server that runs on this machine now.\n")
            for what, (url, said) in (("a server runs", running), ("no server runs", settings)):
                if what == "no server runs":
                    server.terminate()
                    server.wait(timeout=60)
                out, err, code = run(root, ["--pair-key"])
                push = "    tarv --agent --push %s --pair %s\n" % (url, out.strip())
                if code != 0 or push not in err or said not in err:
                    failures.append("tarv --pair-key when %s: %r" % (what, (out, err, code)))
        finally:
            server.kill()
            server.wait()

    # The API key: made once, then the same key every time; never with a role.
    with tempfile.TemporaryDirectory() as root:
        first = run(root, ["--show-key"])
        if first[2] != 0 or len(first[0].strip()) < 16 or first[1] != "":
            failures.append("tarv --show-key on a fresh store: %r" % (first,))
        check(root, ["--show-key"], first[0], "", 0)
        check(root, ["--show-key", "--server"], "", "--show-key stands on its own: --show-key\n", 2)
        check(root, ["--show-key", "--report", "x.log"], "", "--show-key stands on its own: --show-key\n", 2)
        with open("/dev/full", "w") as full:
            env = dict(os.environ, TARV_PLATFORM_ROOT=root)
            done = subprocess.run([TARV, "--show-key"], stdout=full, stderr=subprocess.PIPE, text=True, env=env)
        if (done.returncode, done.stderr) != (1, "cannot write to standard output\n"):
            failures.append("tarv --show-key > /dev/full: %r" % ((done.returncode, done.stderr),))

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("settings commands: all cases passed")


main()
