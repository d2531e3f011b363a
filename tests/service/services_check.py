#!/usr/bin/env python3
"""Drives the built tarv and tarv-update from outside, as an administrator and
the installers do: the services through the service manager's stand-in
(install, start, --services, stop, remove) with the service answering
/api/hello while it runs; --stop of hand-started instances; the settings
screen; the services routes with curl, with and without the key; and the
installers' close and restart steps on a service and a hand-started agent.

usage: services_check.py <tarv> <tarv-update>
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import FAILURES, api, free_port, hello, wait_for  # noqa: E402

TARV, UPDATE = sys.argv[1], sys.argv[2]
# The program as built, wherever the clone lies; TARV becomes a copy that only
# root may change when the check runs as root (see main).
BUILT = TARV
# How long a role may take to start: a busy machine is slow, and the checks
# wait for it to answer, not for a time.
STARTED = 120
# How long a process may take to end once told to: what is checked is that it
# ends, and a busy machine running the sanitizer build takes its time.
STOPPED = 120
KEY = "SERVICES-CHECK-KEY-0123"
HEADER = "%-12s %-14s %-10s %s\n" % ("SERVICE", "STATE", "START", "ACCOUNT")
STAND_IN = ("\nsystemd does not run here: Tarv's own stand-in service manager keeps these, and it starts nothing "
            "at boot\n")
USAGE = ("tarv-update: used by the Tarv installers.\n"
         "  --close-for-update <folder>     let whatever runs from that folder step aside, and remember it\n"
         "  --close-for-removal <folder>    the same, without remembering\n"
         "  --restart-after-update <folder> start again what was remembered\n")


def environment(root):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TARV_")}
    env["TARV_PLATFORM_ROOT"] = root
    env["TARV_NO_LAUNCH"] = "1"
    return env


def run(root, program, args, timeout=120):
    done = subprocess.run([program] + args, capture_output=True, text=True, env=environment(root),
                          timeout=timeout)
    return done.stdout, done.stderr, done.returncode


def expect(what, got, wanted):
    if got != wanted:
        FAILURES.append("%s\n  expected %r\n  got      %r" % (what, wanted, got))


def curl(port, method, path, body=None, key=KEY):
    status, text, _ = api(port, method, path, body, key)
    return status, text.decode()


def threads_of(pid):
    """Each thread of a process with its state and where the kernel holds it,
    and, where gdb is at hand, where each stands in the program."""
    lines = []
    folder = "/proc/%d/task" % pid
    for task in sorted(os.listdir(folder), key=int) if os.path.isdir(folder) else []:
        def read(name):
            try:
                with open(os.path.join(folder, task, name)) as f:
                    return f.read().strip()
            except OSError:
                return "?"
        state = read("stat").rsplit(")", 1)[-1].split()[:1]
        lines.append("%s %s %s %s" % (task, read("comm"), "".join(state), read("wchan")))
    if shutil.which("gdb"):
        done = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 12"], capture_output=True,
                              text=True, timeout=120)
        lines.append(done.stdout[-6000:])
    return "\n    ".join(lines)


def ended(process):
    """The exit code of a process told to end, or None, with its threads and
    what it said, when it still runs after STOPPED seconds: a hang says where."""
    try:
        return process.wait(timeout=STOPPED)
    except subprocess.TimeoutExpired:
        threads = threads_of(process.pid)
        process.kill()
        _, said = process.communicate()
        FAILURES.append("%s still ran %d s after it was told to end; its threads:\n    %s\n  it said: %r"
                        % (" ".join(process.args), STOPPED, threads, (said or "")[-2000:]))
        return None


def start_by_hand(root, program, args, cwd=None):
    process = subprocess.Popen([program] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               env=environment(root), cwd=cwd)
    return process


def working_folder_of(program, port):
    """The working folder of the instance of program that serves port, or None."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            args = open("/proc/%s/cmdline" % pid, "rb").read().split(b"\0")
            if os.readlink("/proc/%s/exe" % pid) == program and str(port).encode() in args:
                return os.readlink("/proc/%s/cwd" % pid)
        except OSError:
            continue
    return None


def row(name, state, start, account):
    return "%-12s %-14s %-10s %s\n" % (name, state, start, account)


def check_service_commands(root):
    port = free_port()
    none = HEADER + row("TarvAgent", "not installed", "-", "-") + row("TarvServer", "not installed", "-", "-") + STAND_IN
    expect("--services on a fresh machine", run(root, TARV, ["--services"]), (none, "", 0))
    expect("--services refused", run(root, TARV, ["--services", "--server"]),
           ("", "--services stands on its own: --services\n", 2))
    expect("--service-start web", run(root, TARV, ["--service-start", "web"]),
           ("", "that takes agent or server: --service-install\n", 2))
    expect("--service-start before install", run(root, TARV, ["--service-start", "agent"]),
           ("", "TarvAgent: that service is not installed\n", 2))
    expect("install", run(root, TARV, ["--service-install", "agent", "--port", str(port)]),
           ("TarvAgent: install (stopped)\n", "", 0))
    expect("install again", run(root, TARV, ["--service-install", "Agent"]),
           ("", "TarvAgent: that service is already installed\n", 2))
    expect("--services installed", run(root, TARV, ["--services"]),
           (HEADER + row("TarvAgent", "stopped", "auto", "") + row("TarvServer", "not installed", "-", "-") + STAND_IN,
            "", 0))
    expect("start", run(root, TARV, ["--service-start", "AGENT"]), ("TarvAgent: start (running)\n", "", 0))
    answer = wait_for(lambda: hello(port), STARTED)
    expect("the service answers /api/hello", (answer or {}).get("role"), "agent")
    expect("start a running service", run(root, TARV, ["--service-start", "agent"]),
           ("TarvAgent: start (running)\n", "", 0))
    expect("--services running", run(root, TARV, ["--services"])[0].splitlines()[1], row("TarvAgent", "running", "auto", "").rstrip("\n"))
    expect("--stop leaves services alone", run(root, TARV, ["--stop"]),
           ("no Tarv is running here (a service stops with: tarv --service-stop agent|server)\n", "", 1))
    expect("stop", run(root, TARV, ["--service-stop", "agent"]), ("TarvAgent: stop (stopped)\n", "", 0))
    expect("the stopped service no longer answers", hello(port), None)
    expect("stop a stopped service", run(root, TARV, ["--service-stop", "agent"]),
           ("TarvAgent: stop (stopped)\n", "", 0))
    expect("remove", run(root, TARV, ["--service-remove", "agent"]), ("TarvAgent: remove (removed)\n", "", 0))
    expect("remove again", run(root, TARV, ["--service-remove", "agent"]),
           ("", "TarvAgent: that service is not installed\n", 2))
    expect("--service from a console", run(root, TARV, ["--service"])[2], 1)


def check_failed_start(root):
    """A service that stops as it starts is reported at once, with why."""
    busy = socket.socket()
    busy.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    busy.bind(("0.0.0.0", 0))
    busy.listen()
    port = busy.getsockname()[1]
    try:
        expect("install on a busy port", run(root, TARV, ["--service-install", "agent", "--port", str(port)])[2], 0)
        began = time.monotonic()
        out, err, code = run(root, TARV, ["--service-start", "agent"])
        took = time.monotonic() - began
        expect("a start that fails at once is reported at once", took < 20, True)
        expect("it says the service stopped with its exit code and why",
               (out, err.startswith("TarvAgent: it stopped as it started (exit code 1: "), str(port) in err, code),
               ("", True, True, 2))
        expect("--services shows it stopped", run(root, TARV, ["--services"])[0].splitlines()[1],
               row("TarvAgent", "stopped", "auto", "").rstrip("\n"))
    finally:
        busy.close()
        run(root, TARV, ["--service-remove", "agent"])


def check_failed_start_under_systemd(root):
    """Under systemd too a service that stops as it starts is reported at once
    with its exit code and the status it announced, and not by how a run
    before the start ended."""
    if os.geteuid() != 0:
        print("a failed start under systemd: skipped, it needs root")
        return
    # A systemctl whose unit failed before (exit code 9) and fails again the
    # second time it is shown after a start: the first look still finds the
    # run before.
    tools = os.path.join(root, "tools")
    os.makedirs(tools)
    before = ("ActiveState=failed\nUnitFileState=enabled\nResult=exit-code\nExecMainCode=1\nExecMainStatus=9\n"
              "StatusText=\nInvocationID=aaaa\n")
    after = ("ActiveState=failed\nUnitFileState=enabled\nResult=exit-code\nExecMainCode=1\nExecMainStatus=3\n"
             "StatusText=the role did not start: its port is taken\nInvocationID=bbbb\n")
    for name, text in (("before", before), ("after", after)):
        with open(os.path.join(tools, name), "w") as f:
            f.write(text)
    with open(os.path.join(tools, "systemctl"), "w") as f:
        f.write('#!/bin/sh\ncd "%s"\n'
                '[ "$1" = start ] && echo 1 >looks && exit 0\n'
                '[ "$1" = show ] || exit 0\n'
                'if [ ! -e looks ]; then cat before; elif [ "$(cat looks)" = 1 ]; then echo 2 >looks; cat before;'
                ' else cat after; fi\n' % tools)
    os.chmod(os.path.join(tools, "systemctl"), 0o755)
    os.makedirs(os.path.join(root, "etc", "systemd", "system"))
    env = dict(environment(root), TARV_SERVICE_MANAGER="systemd", PATH=tools + ":" + os.environ["PATH"])

    def systemd_run(args):
        done = subprocess.run([TARV] + args, capture_output=True, text=True, env=env, timeout=120)
        return done.stdout, done.stderr, done.returncode

    expect("install under systemd", systemd_run(["--service-install", "agent"])[2], 0)
    began = time.monotonic()
    out, err, code = systemd_run(["--service-start", "agent"])
    expect("a failed start under systemd is reported at once", time.monotonic() - began < 20, True)
    expect("it says the exit code of the start and the status it announced", (out, err, code),
           ("", "TarvAgent: it stopped as it started (exit code 3: the role did not start: its port is taken)\n", 2))


def check_stop(root):
    ports = [free_port(), free_port()]
    first = start_by_hand(root, TARV, ["--agent", "--no-tls", "--port", str(ports[0])])
    second = start_by_hand(root, TARV, ["--server", "--no-tls", "--port", str(ports[1]), "--key", KEY])
    for process in (first, second):
        wait_for(lambda: os.path.exists(socket_of(root, process)), STARTED)
    expect("--stop of two", run(root, TARV, ["--stop"]), ("asked 2 Tarvs to stop\n", "", 0))
    for process in (first, second):
        try:
            expect("a hand-started instance stops", ended(process), 0)
        except subprocess.TimeoutExpired:
            process.kill()
            FAILURES.append("a hand-started instance did not stop")
    third = start_by_hand(root, TARV, ["--agent", "--no-tls", "--port", str(ports[0])])
    wait_for(lambda: os.path.exists(socket_of(root, third)), STARTED)
    expect("--stop of one", run(root, TARV, ["--stop"]), ("asked 1 Tarv to stop\n", "", 0))
    expect("the one stops", ended(third), 0)
    expect("--stop of none", run(root, TARV, ["--stop"])[2], 1)


def check_foreign_runtime_folder(root):
    """A runtime folder that another user made first is refused with a
    sentence by --stop and the settings screen; a role still starts and says
    that --stop cannot reach it."""
    folder = os.path.join(root, "run", "tarv-%d" % os.geteuid())
    os.makedirs(folder)
    for owner, mode in ((65534, 0o777), (65534, 0o700)):
        os.chown(folder, owner, -1)
        os.chmod(folder, mode)
        sentence = ("Tarv: %s belongs to user %d with mode %04o, not to this user: remove it, "
                    "then start Tarv again\n" % (folder, owner, mode))
        expect("--stop in a foreign runtime folder", run(root, TARV, ["--stop"]), ("", sentence, 1))
        expect("the settings screen in a foreign runtime folder",
               run(root, TARV, ["--config", "--port", str(free_port())]), ("", sentence, 1))
    port = free_port()
    agent = start_by_hand(root, TARV, ["--agent", "--no-tls", "--port", str(port)])
    try:
        wait_for(lambda: hello(port, tls=False), STARTED)
        lines = [agent.stderr.readline() for _ in range(3)]
        expect("a role says --stop cannot reach it", lines[2],
               "Tarv: tarv --stop cannot reach this process: " + sentence[len("Tarv: "):])
    finally:
        agent.terminate()
        ended(agent)
    os.rmdir(folder)
    expect("--stop once it is gone", run(root, TARV, ["--stop"])[2], 1)


def check_settings_screen(root):
    expect("--config refused", run(root, TARV, ["--config", "--agent"]),
           ("", "--config stands on its own: --config\n", 2))
    port = free_port()
    screen = start_by_hand(root, TARV, ["--config", "--port", str(port)])
    line = screen.stderr.readline()
    wait_for(lambda: os.path.exists(socket_of(root, screen)), STARTED)
    prefix = "Tarv 1.7.3: settings on http://127.0.0.1:%d/?token=" % port
    expect("the screen's address", line.startswith(prefix) and line.endswith("#settings\n"), True)
    key = line[len(prefix):-len("#settings\n")]
    expect("the screen's key is fresh", len(key), 20)
    status, _ = curl(port, "GET", "/api/services", key=None)
    expect("the screen's services without the key", status, 401)
    status, text = curl(port, "GET", "/api/services", key=key)
    expect("the screen lists the services", (status, [s["name"] for s in json.loads(text)["services"]]),
           (200, ["TarvAgent", "TarvServer"]))
    status, _ = curl(port, "POST", "/api/quit", body="{}", key=key)
    expect("the quit route", status, 200)
    try:
        expect("the screen closes on quit", ended(screen), 0)
    except subprocess.TimeoutExpired:
        screen.kill()
        FAILURES.append("the settings screen did not close on the quit request")


def check_routes(root):
    port = free_port()
    service_port = free_port()
    server = start_by_hand(root, TARV, ["--server", "--no-tls", "--port", str(port), "--key", KEY])
    try:
        wait_for(lambda: hello(port, tls=False), STARTED)
        status, _ = curl(port, "GET", "/api/services", key=None)
        expect("GET without the key", status, 401)
        status, _ = curl(port, "POST", "/api/services", '{"service":"TarvAgent","action":"start"}', key="WRONG")
        expect("POST with a wrong key", status, 401)
        status, text = curl(port, "GET", "/api/services")
        expect("GET with the key", (status, json.loads(text)),
               (200, {"writable": True, "services": [
                   {"name": "TarvAgent", "agent": True, "installed": False},
                   {"name": "TarvServer", "agent": False, "installed": False}]}))
        expect("the pretty form", text.startswith('{\n  "writable": true,\n  "services": [\n    {\n'), True)
        for body, code in (("", "badBody"), ("[1]", "badBody"), ('{"service":"x","action":"y"}', "svc.unknown"),
                           ('{"service":"tarvagent","action":"Start"}', "svc.unknownAction"),
                           ('{"service":"../TarvAgent","action":"install"}', "svc.unknown"),
                           ('{"service":"TarvAgent","action":"start",}', "badBody"),
                           ('{"service":"TarvAgent","action":"install","port":0}', "svc.badPort"),
                           ('{"service":"TarvAgent","action":"install","port":-7790}', "svc.badPort"),
                           ('{"service":"TarvAgent","action":"install","port":65536}', "svc.badPort"),
                           ('{"service":"TarvAgent","action":"install","port":4294974086}', "svc.badPort")):
            status, text = curl(port, "POST", "/api/services", body)
            expect("POST %r" % body, (status, json.loads(text).get("error")), (400, code))
        status, text = curl(port, "POST", "/api/services",
                            '{"service":"TarvServer","action":"install","port":"7790"}')
        answer = json.loads(text)
        expect("install through the route", (status, answer["ok"], answer["services"][1]["state"]),
               (200, True, "stopped"))
        status, text = curl(port, "GET", "/api/services")
        expect("a port that is a string writes none", json.loads(text)["services"][1]["binPath"].endswith("--service"),
               True)
        status, text = curl(port, "POST", "/api/services", '{"service":"TarvServer","action":"install"}')
        answer = json.loads(text)
        expect("install an existing one", (status, answer["ok"], answer["error"], answer["services"][1]["installed"]),
               (200, False, "svc.exists", True))
        curl(port, "POST", "/api/services", '{"service":"TarvServer","action":"remove"}')
        status, text = curl(port, "POST", "/api/services",
                            '{"service":"tarvagent","action":"install","port":%d.9,"password":"SECRET-PW"}'
                            % service_port)
        expect("the password never comes back", "SECRET-PW" in text, False)
        status, text = curl(port, "GET", "/api/services")
        expect("a fraction of a port is cut", json.loads(text)["services"][0]["binPath"].endswith(
            "--service --agent --port %d" % service_port), True)
        status, text = curl(port, "POST", "/api/services", '{"service":"tarvagent","action":"start"}')
        answer = json.loads(text)
        expect("start through the route", (status, answer["ok"], answer["services"][0]["state"]),
               (200, True, "running"))
        expect("the started service answers", (wait_for(lambda: hello(service_port), STARTED) or {}).get("role"),
               "agent")
        status, text = curl(port, "POST", "/api/services", '{"service":"TarvAgent","action":"remove"}')
        answer = json.loads(text)
        expect("remove a running service", (answer["ok"], answer["services"][0]["installed"]), (True, False))
        expect("the removed service stopped", hello(service_port), None)
    finally:
        server.terminate()
        ended(server)


def socket_of(root, process):
    return os.path.join(root, "run", "tarv-%d" % os.geteuid(), "close-%d.sock" % process.pid)


def send(path, text):
    """True when the listener at path took the message (it answers "ok")."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        try:
            s.connect(path)
            s.sendall(text.encode())
            return s.recv(2) == b"ok"
        except OSError:
            return False


def check_close_socket(root):
    port = free_port()
    agent = start_by_hand(root, TARV, ["--agent", "--no-tls", "--port", str(port)])
    path = socket_of(root, agent)
    wait_for(lambda: os.path.exists(path), STARTED)
    expect("the socket is the owner's alone", oct(os.stat(path).st_mode & 0o777), "0o600")
    expect("the runtime folder is private", oct(os.stat(os.path.dirname(path)).st_mode & 0o777), "0o700")
    if os.geteuid() == 0:
        # Opened up by hand, the socket still takes no stop from another user.
        for folder in (root, os.path.join(root, "run"), os.path.dirname(path)):
            os.chmod(folder, 0o755)
        os.chmod(path, 0o777)
        child = os.fork()
        if child == 0:
            os.setgid(65534)
            os.setuid(65534)
            os._exit(0 if send(path, "stop") else 3)
        _, status = os.waitpid(child, 0)
        expect("another user's stop is refused", os.waitstatus_to_exitcode(status), 3)
        time.sleep(0.5)
        expect("the instance runs on", (hello(port, False) or {}).get("role"), "agent")
    expect("an unknown message is taken and ignored", send(path, "hello"), True)
    time.sleep(0.3)
    expect("the instance runs on after it", (hello(port, False) or {}).get("role"), "agent")
    expect("the owner's stop", send(path, "stop"), True)
    expect("it stops", ended(agent), 0)
    expect("its socket is gone", os.path.exists(path), False)


def worker_prefix(program, folder=None):
    """How the worker list starts an instance of the program run by this
    test: the system account's with its real program and working folder."""
    if os.geteuid() != 0:
        return "account|%d|" % os.geteuid()
    return "system|%s %s " % (os.path.realpath(program), os.path.realpath(folder or os.getcwd()))


def check_noted_for_restart(root):
    """An instance closed while an installer holds the lock notes itself."""
    import fcntl
    store = os.path.join(root, "var/lib/tarv/update/update.json")
    lock_path = os.path.join(root, "run/lock/tarv-installer.lock")
    os.makedirs(os.path.dirname(lock_path), exist_ok=True)
    # Noted with the working folder it ran in.
    who = worker_prefix(TARV, root)
    port = free_port()
    args = ["--agent", "--no-tls", "--port", str(port)]
    # Without an installation running, a SIGTERM notes nothing.
    agent = start_by_hand(root, TARV, args)
    wait_for(lambda: hello(port, False), STARTED)
    agent.terminate()
    expect("SIGTERM stops it", ended(agent), 0)
    expect("nothing noted without an installation", os.path.exists(store), False)
    with open(lock_path, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for how in ("SIGTERM", "close", "stop", "SIGINT"):
            agent = start_by_hand(root, TARV, args, cwd=root)
            wait_for(lambda: os.path.exists(socket_of(root, agent)), STARTED)
            if how == "SIGTERM":
                agent.terminate()
            elif how == "SIGINT":
                agent.send_signal(2)
            else:
                send(socket_of(root, agent), how)
            expect("%s stops it" % how, ended(agent), 0)
    with open(store) as f:
        noted = json.load(f)
    line = " ".join(args)
    expect("noted by SIGTERM and the close message only", noted["Workers"], [who + line, who + line])
    expect("the log says so", noted["Log"],
           ["asked to close during an installation, noted for restart  " + line] * 2)


def check_update_steps(root):
    expect("tarv-update without arguments", run(root, UPDATE, []), ("", USAGE, 2))
    expect("tarv-update with one", run(root, UPDATE, ["--close-for-update"]), ("", USAGE, 2))
    expect("tarv-update with three", run(root, UPDATE, ["--close-for-update", "a", "b"]), ("", USAGE, 2))
    expect("tarv-update in capitals", run(root, UPDATE, ["--Close-For-Update", "a"]), ("", USAGE, 2))
    # The folder only root may change, named through a link as installers
    # often do (/opt/tarv -> /opt/tarv-1.7.3).
    real = tempfile.mkdtemp(prefix="installed-", dir=os.path.dirname(os.path.realpath(TARV)))
    folder = os.path.join(root, "installed")
    os.symlink(real, folder)
    program = os.path.join(real, "tarv")
    shutil.copy2(TARV, program)
    agent_port, service_port, other_port, screen_port = free_port(), free_port(), free_port(), free_port()
    hook_port = free_port()
    expect("install from the folder", run(root, program, ["--service-install", "server", "--port", str(service_port)])[2], 0)
    # What it said when it did not start, so that a failure names its cause.
    _, said, code = run(root, program, ["--service-start", "server"])
    expect("start from the folder", (code, said if code else ""), (0, ""))
    # The agent runs in a working folder of its own, where relative paths in its arguments point.
    worked_in = os.path.join(root, "worked-in")
    os.makedirs(worked_in)
    agent = start_by_hand(root, program, ["--agent", "--no-tls", "--port", str(agent_port)], cwd=worked_in)
    # A server whose key and webhook address are secrets: the log never shows them.
    hooked_args = "--server --no-tls --port %d --key %s --webhook https://hooks.example/T0K3N" % (hook_port, KEY)
    hooked = start_by_hand(root, program, hooked_args.split(), cwd=worked_in)
    hooked_logged = "--server --no-tls --port %d --key (hidden) --webhook (hidden)" % hook_port
    # The same program from another folder is left alone.
    other = start_by_hand(root, TARV, ["--agent", "--no-tls", "--port", str(other_port)])
    # A settings screen from the folder is closed too, but it is no worker.
    screen = start_by_hand(root, program, ["--config", "--port", str(screen_port)])
    for port, tls in ((agent_port, False), (service_port, True), (other_port, False), (hook_port, False)):
        wait_for(lambda: hello(port, tls), STARTED)
    wait_for(lambda: os.path.exists(socket_of(root, screen)), STARTED)
    expect("close for update", run(root, UPDATE, ["--close-for-update", folder]), ("", "", 0))
    expect("the hand-started agent was closed", ended(agent), 0)
    expect("the hand-started server was closed", ended(hooked), 0)
    expect("the settings screen was closed", ended(screen), 0)
    expect("the service was stopped", hello(service_port), None)
    expect("another folder's instance runs on", (hello(other_port, False) or {}).get("role"), "agent")
    with open(os.path.join(root, "var/lib/tarv/update/update.json")) as f:
        store = json.load(f)
    who = worker_prefix(program, worked_in)
    expect("the workers remembered", sorted(store["Workers"]),
           sorted(["service|TarvServer", who + "--agent --no-tls --port %d" % agent_port, who + hooked_args]))
    expect("the close step's log", sorted(store["Log"]),
           sorted(["pid %d closed  --config --port %d" % (screen.pid, screen_port),
                   "pid %d closed  worker  --agent --no-tls --port %d" % (agent.pid, agent_port),
                   "pid %d closed  worker  %s" % (hooked.pid, hooked_logged),
                   "service TarvServer stopped"]))
    expect("the store is private", oct(os.stat(os.path.join(root, "var/lib/tarv/update/update.json")).st_mode & 0o777),
           "0o600")
    expect("restart after update", run(root, UPDATE, ["--restart-after-update", folder]), ("", "", 0))
    expect("the service runs again", (wait_for(lambda: hello(service_port), STARTED) or {}).get("role"), "server")
    if os.geteuid() == 0:
        expect("the agent runs again", (wait_for(lambda: hello(agent_port, False), STARTED) or {}).get("role"),
               "agent")
        expect("in the working folder it ran in", working_folder_of(program, agent_port), os.path.realpath(worked_in))
    with open(os.path.join(root, "var/lib/tarv/registry/HKLM/Software/Kelvo.Net/Tarv.json")) as f:
        last = json.load(f)["LastUpdate"]["data"]
    restarted = "restarted  " if os.geteuid() == 0 else "not restarted, this step does not run as root: "
    expect("the restart step's log follows the close step's", (last[:4] == store["Log"], sorted(last[4:])),
           (True, sorted(["service TarvServer started", restarted + "--agent --no-tls --port %d" % agent_port,
                          restarted + hooked_logged])))
    expect("no secret in the update log", [line for line in last if KEY in line or "T0K3N" in line], [])
    expect("the store is gone", os.path.exists(os.path.join(root, "var/lib/tarv/update/update.json")), False)
    expect("a second restart finds nothing", run(root, UPDATE, ["--restart-after-update", folder]), ("", "", 0))
    # tarv itself runs the same steps; a removal forgets what it closed.
    expect("tarv --close-for-removal", run(root, program, ["--close-for-removal", folder]), ("", "", 0))
    expect("nothing is remembered for a removal",
           os.path.exists(os.path.join(root, "var/lib/tarv/update/update.json")), False)
    expect("the restarted agent was closed again", hello(agent_port, False), None)
    run(root, program, ["--service-remove", "server"])
    run(root, TARV, ["--stop"])
    try:
        other.wait(timeout=STOPPED)
    except subprocess.TimeoutExpired:
        other.kill()
    shutil.rmtree(real, ignore_errors=True)


def check_restart_refusals(root):
    """The restart step runs as root only a program that root alone may
    change, in folders that root alone may change."""
    if os.geteuid() != 0:
        print("restart refusals: skipped, they need root")
        return
    safe = os.path.dirname(os.path.realpath(TARV))
    cases = [
        ("group-writable", safe, lambda program: os.chmod(program, 0o775), lambda program: program),
        ("not root's", safe, lambda program: os.chown(program, 65534, 65534), lambda program: program),
        ("below /tmp", "/tmp", lambda program: None, lambda program: "/tmp"),
    ]
    for what, parent, spoil, offender in cases:
        folder = tempfile.mkdtemp(prefix="installed-", dir=parent)
        program = os.path.join(folder, "tarv")
        shutil.copy2(TARV, program)
        os.chmod(folder, 0o755)
        port = free_port()
        args = "--agent --no-tls --port %d" % port
        agent = start_by_hand(root, program, args.split())
        wait_for(lambda: hello(port, False), STARTED)
        expect(what + ": close", run(root, UPDATE, ["--close-for-update", folder]), ("", "", 0))
        expect(what + ": closed", ended(agent), 0)
        spoil(program)
        refused = "not restarted, %s may be changed by others than root: %s" % (offender(program), args)
        # What it left down is a failure, said on standard error too.
        expect(what + ": restart", run(root, UPDATE, ["--restart-after-update", folder]),
               ("", "tarv-update: %s\n" % refused, 1))
        with open(os.path.join(root, "var/lib/tarv/registry/HKLM/Software/Kelvo.Net/Tarv.json")) as f:
            last = json.load(f)["LastUpdate"]["data"]
        expect(what + ": the restart step's line", last[-1], refused)
        expect(what + ": nothing was started", hello(port, False), None)
        shutil.rmtree(folder, ignore_errors=True)


def check_service_account(root):
    """A service installed for an account runs as that account, with its
    home, and reports its state to the stand-in from there."""
    if os.geteuid() != 0:
        print("service account: skipped, it needs root")
        return
    import pwd
    os.chmod(root, 0o755)
    name = "tarvsvc%d" % os.getpid()
    home = os.path.join(root, "home-" + name)
    subprocess.run(["useradd", "-r", "-M", "-d", home, "-s", "/usr/sbin/nologin", name], check=True)
    try:
        uid = pwd.getpwnam(name).pw_uid
        # What an administrator makes over to a service's account: its store
        # and, under a platform root, its local data (its own certificate).
        for folder in (home, os.path.join(root, "var/lib/tarv/store"), os.path.join(root, "localappdata")):
            os.makedirs(folder)
            os.chown(folder, uid, uid)
        port = free_port()
        expect("install for the account", run(root, TARV, ["--service-install", "agent", "--port", str(port),
                                                           "--account", name]),
               ("TarvAgent: install (stopped)\n", "", 0))
        expect("start as the account", run(root, TARV, ["--service-start", "agent"]),
               ("TarvAgent: start (running)\n", "", 0))
        expect("it answers", (wait_for(lambda: hello(port), STARTED) or {}).get("role"), "agent")
        expect("--services shows the account", run(root, TARV, ["--services"])[0].splitlines()[1],
               row("TarvAgent", "running", "auto", name).rstrip("\n"))
        with open(os.path.join(root, "services", "TarvAgent.run", "status")) as f:
            pid = json.load(f)["pid"]
        with open("/proc/%d/status" % pid) as f:
            uids = [line.split()[1:] for line in f if line.startswith("Uid:")][0]
        expect("the service's process runs as the account", uids, [str(uid)] * 4)
        expect("stop", run(root, TARV, ["--service-stop", "agent"]), ("TarvAgent: stop (stopped)\n", "", 0))
        expect("remove", run(root, TARV, ["--service-remove", "agent"]), ("TarvAgent: remove (removed)\n", "", 0))
    finally:
        run(root, TARV, ["--service-remove", "agent"])
        subprocess.run(["userdel", name])


def other_local_address():
    """An address of this machine that is not loopback, or None."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.connect(("192.0.2.1", 9))
            address = s.getsockname()[0]
        except OSError:
            return None
    return None if address.startswith("127.") else address


def check_service_role_options(root):
    """The role options given with --service-install are carried in the
    service's command line, where the service reads them, or refused with
    the setting that holds them: no secret stands in a command line."""
    port = free_port()
    store = os.path.join(root, "agent-store")
    os.makedirs(store)
    record = os.path.join(root, "services", "TarvAgent.json")
    for args, said in (
            (["--key", "SERVICE-KEY-SECRET-1"], "--key cannot go into a service's command line, which every user of "
             "this machine can read; store the key with tarv --set key - (typed, not shown), or let the service make "
             "one: --key\n"),
            (["--push", "https://server.example:7788", "--push-key", "SERVICE-KEY-SECRET-1"],
             "--push-key cannot go into a service's command line, which every user of this machine can read; store "
             "it with tarv --set agent.server-key - (typed, not shown): --push-key\n"),
            (["--webhook", "https://hooks.example/SERVICE-KEY-SECRET-1"], "--webhook cannot go into a service's "
             "command line, which every user of this machine can read; its path is its secret: store it with tarv "
             "--set alerts.webhook <url>: --webhook\n"),
            (["--pull", "web01:7788=SERVICE-KEY-SECRET-1"], "--pull cannot go into a service's command line, which "
             "every user of this machine can read; store the agents with tarv --set server.agents \"host:port KEY\": "
             "--pull\n"),
            (["--once"], "--once runs one round by hand; a service runs every round: --once\n"),
            (["--store", "x\ny"], "a service's command line takes no control characters: --store\n")):
        out, err, code = run(root, TARV, ["--service-install", "agent"] + args)
        expect("install with %s" % args[0], (out, err, code), ("", said, 2))
        expect("nothing installed after %s" % args[0], os.path.exists(record), False)
    expect("an agent's option for the server", run(root, TARV, ["--service-install", "server", "--machine", "web1"]),
           ("", "--push, --push-key, --agent-path, --no-iis, --cpu and --machine belong to: --agent\n", 2))
    expect("a role option on a start", run(root, TARV, ["--service-start", "agent", "--bind", "127.0.0.1"]),
           ("", "the options of a service's role are given when it is installed, with --service-install: --bind\n", 2))

    expect("install with role options", run(root, TARV, [
        "--service-install", "agent", "--port", str(port), "--bind", "127.0.0.1", "--no-tls", "--store", store,
        "--interval", "30"]), ("TarvAgent: install (stopped)\n", "", 0))
    with open(record) as f:
        command = json.load(f)["command"]
    expect("the recorded command carries them", command[1:],
           ["--service", "--agent", "--port", str(port), "--bind", "127.0.0.1", "--no-tls", "--store", store,
            "--interval", "30"])
    try:
        expect("start", run(root, TARV, ["--service-start", "agent"]), ("TarvAgent: start (running)\n", "", 0))
        answer = wait_for(lambda: hello(port, tls=False), STARTED)
        expect("the service answers without TLS", (answer or {}).get("role"), "agent")
        other = other_local_address()
        if other is None:
            print("the service bound to 127.0.0.1 alone: not checked, this machine has no other address")
        else:
            with socket.socket() as s:
                s.settimeout(5)
                expect("the service takes no connection on %s" % other, s.connect_ex((other, port)) != 0, True)
    finally:
        run(root, TARV, ["--service-remove", "agent"])


def check_install_refusals(root):
    """An install the system refuses says why, and leaves nothing behind;
    an account made ready for a service is told what it must be able to write."""
    data = os.path.join(root, "var", "lib", "tarv")
    expect("an account made ready", run(root, TARV, ["--grant-service-logon", "nobody"]),
           ("nobody can run a service: any account of this machine can, and no right needs granting.\nGive that account read access to the log folders, and let it write:\n"
            "  %s/store    the agent's summaries (%s/cluster for the server)\n"
            "  %s/localappdata/Tarv/certs    its certificate, unless it may write %s/certs\n"
            "Then point the service at it:\n  tarv --service-install agent --account \"nobody\"\n" % (data, data, root, data),
            "", 0))
    expect("an account that does not exist", run(root, TARV, ["--service-install", "agent", "--account", "no-such-tarv-user"]),
           ("", "TarvAgent: that account cannot run a service here (unknown account: no user of that "
                "name on this machine)\n", 2))
    if os.geteuid() != 0:
        print("install refusals under systemd: skipped, they need root")
        return
    # The stand-in starts the program as root: a copy that others may replace
    # (below /tmp) is neither installed nor, once its folder opens, started.
    copy = os.path.join(root, "bin", "tarv")
    os.makedirs(os.path.dirname(copy))
    shutil.copy(TARV, copy)
    unsafe = ("", "TarvAgent: the program lies where others than root may change it; copy it into a folder that root "
                  "owns and no group or other user may write (such as /opt/tarv, with /opt owned by root), and install "
                  "from there\n", 2)
    expect("an install from a folder others may change", run(root, copy, ["--service-install", "agent"]), unsafe)
    expect("nothing installed", run(root, TARV, ["--services"])[0].splitlines()[1],
           row("TarvAgent", "not installed", "-", "-").rstrip("\n"))
    record = os.path.join(root, "services", "TarvAgent.json")
    expect("install", run(root, TARV, ["--service-install", "agent"]), ("TarvAgent: install (stopped)\n", "", 0))
    with open(record) as f:
        text = f.read().replace(json.dumps(os.path.realpath(TARV)), json.dumps(copy))
    with open(record, "w") as f:
        f.write(text)
    expect("a start of a program others may change", run(root, TARV, ["--service-start", "agent"]), unsafe)
    run(root, TARV, ["--service-remove", "agent"])
    # systemd that takes the unit file but refuses to enable it, as a masked unit does.
    tools = os.path.join(root, "tools")
    os.makedirs(tools)
    with open(os.path.join(tools, "systemctl"), "w") as f:
        f.write('#!/bin/sh\n[ "$1" = enable ] || exit 0\n'
                'echo "Created nothing." >&2\necho "Failed to enable unit: Unit file $3 is masked." >&2\nexit 1\n')
    os.chmod(os.path.join(tools, "systemctl"), 0o755)
    units = os.path.join(root, "etc", "systemd", "system")
    os.makedirs(units)
    env = dict(environment(root), TARV_SERVICE_MANAGER="systemd", PATH=tools + ":" + os.environ["PATH"])
    refused = ("", "TarvAgent: the service manager refused it (Failed to enable unit: Unit file tarv-agent.service "
                   "is masked.)\n", 2)
    for attempt in ("first", "second"):
        done = subprocess.run([TARV, "--service-install", "agent"], capture_output=True, text=True, env=env, timeout=60)
        expect("a refused enable, %s install" % attempt, (done.stdout, done.stderr, done.returncode), refused)
        expect("no unit file is left", os.listdir(units), [])


def stop_signals_blocked(pid):
    """Whether the process holds SIGTERM back (its SigBlk in /proc)."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("SigBlk:"):
                    return int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)) != 0
    except OSError:
        pass
    return False


def check_stop_while_starting(root):
    """A stop asked for at any moment of a role's start is a clean stop once
    the role has started: exit 0, the process gone with its close socket, its
    port free. The delays count from the moment the program holds the stop
    signals back, its very first step: the time before it belongs to the
    system's loader (and a sanitizer's start), in which none of the program
    runs. A start that does not hold them back within STARTED fails."""
    forwarder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    forwarder.bind(("127.0.0.1", 0))
    roles = (["--agent", "--forward", "udp://127.0.0.1:%d" % forwarder.getsockname()[1]], ["--server", "--key", KEY])
    for case, (delay, role) in enumerate((d, r) for d in (0, 0, 0.005, 0.01, 0.02, 0.04, 0.1, 0.2, 0.4, 0.8, 1.5)
                                         for r in roles):
        what = "SIGTERM %.3f s into the start of %s" % (delay, role[0])
        # A port found free may be taken by another check before the role
        # binds it; that start is made again on another port.
        for attempt in range(8):
            own = os.path.join(root, "start-%d-%d" % (case, attempt))
            port = free_port()
            process = start_by_hand(own, TARV, role + ["--no-tls", "--port", str(port)])
            end = time.monotonic() + STARTED
            while not stop_signals_blocked(process.pid) and process.poll() is None and time.monotonic() < end:
                pass
            time.sleep(delay)
            held = stop_signals_blocked(process.pid)
            process.terminate()
            try:
                code = process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                code = "still running a minute after"
            if not held and code == -signal.SIGTERM:
                code = "the stop signals were not held back %.3f s after the start" % delay
                continue
            if code != 1 or "is in use by another program" not in process.stderr.read():
                break
        expect(what + ": the exit code", code, 0)
        sockets = os.path.join(own, "run", "tarv-%d" % os.geteuid())
        expect(what + ": no close socket is left",
               [n for n in os.listdir(sockets) if n.startswith("close-")] if os.path.isdir(sockets) else [], [])
        with socket.socket() as probe:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                probe.bind(("0.0.0.0", port))
                free = True
            except OSError:
                free = False
        expect(what + ": the port is free", free, True)
    forwarder.close()


def only_root_may_change(path):
    """The rule for what root runs: the file and every folder above it are
    root's and no group or other user may write them."""
    path = os.path.realpath(path)
    while True:
        info = os.lstat(path)
        if info.st_uid != 0 or info.st_mode & 0o022:
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


def root_only_copy(program):
    """A folder of the check's own with a copy of the program that only root
    may change, as a service run as root must be: the clone may lie below
    /tmp or in a home folder others may write."""
    parent = next(p for p in ("/opt", "/var/lib", "/root", "/usr/local/lib") if os.path.isdir(p) and
                  only_root_may_change(p))
    folder = tempfile.mkdtemp(prefix="tarv-services-check-", dir=parent)
    os.chmod(folder, 0o755)
    copy = os.path.join(folder, os.path.basename(program))
    shutil.copy2(program, copy)
    os.chmod(copy, 0o755)
    return folder, copy


def check_start_reason(root):
    """A role that cannot start as a service says why on standard error, which
    the service manager's journal keeps."""
    with open(os.path.join(root, "var"), "w") as f:
        f.write("a file where the data folder belongs")
    env = dict(environment(root), TARV_SERVICE_HOST="TarvAgent")
    done = subprocess.run([TARV, "--service", "--agent", "--no-tls", "--port", str(free_port())], capture_output=True,
                          text=True, env=env, timeout=60)
    expect("the reason of a failed start", (done.returncode, done.stderr),
           (1, "Tarv: the agent cannot create its store folder (%s/var/lib/tarv/store); run it as root or "
               "give --store\n" % root))


def main():
    global TARV
    copied = None
    if os.geteuid() == 0:
        copied, TARV = root_only_copy(BUILT)
    try:
        run_checks()
    finally:
        if copied:
            shutil.rmtree(copied, ignore_errors=True)
    for failure in FAILURES:
        print(failure)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


def run_checks():
    for check in (check_service_commands, check_failed_start, check_failed_start_under_systemd, check_stop,
                  check_foreign_runtime_folder, check_settings_screen, check_routes, check_close_socket,
                  check_noted_for_restart, check_update_steps, check_restart_refusals, check_service_account,
                  check_install_refusals, check_service_role_options, check_stop_while_starting,
                  check_start_reason):
        started = time.monotonic()
        with tempfile.TemporaryDirectory() as root:
            try:
                check(root)
            except Exception:
                # A check that breaks off is one failure among the others,
                # which are printed with it: an earlier one often tells why.
                FAILURES.append("%s broke off:\n%s" % (check.__name__, traceback.format_exc()))
            finally:
                # Whatever a failed check left running from this root is ended.
                run(root, TARV, ["--stop"])
                for name in ("agent", "server"):
                    run(root, TARV, ["--service-remove", name])
        # Said as it goes: a run that ctest ends still shows how far it came.
        print("%s: %.0f s" % (check.__name__, time.monotonic() - started), flush=True)


if __name__ == "__main__":
    sys.exit(main())
