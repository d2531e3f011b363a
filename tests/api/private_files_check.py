#!/usr/bin/env python3
"""Runs the built tarv's roles under umask 000, as root, in a platform root
that every user may enter, and looks at what they wrote as another local
user would:

- every file that holds log content or secrets (scheduled reports, the
  event log's stand-in, summaries, the audit trail, keys) is 0600 in a 0700
  folder, and the other user can open none of them; only the settings key,
  which is meant for every user, stays readable;
- no lock file opens for the other user, not even for reading;
- while another process holds the settings' or the schedules' lock, reading
  the settings answers at once, and a change answers within the lock's wait
  with an error that names the process that holds it.

usage: private_files_check.py <tarv> <samples folder>
"""
import fcntl
import json
import os
import pwd
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import api, check, finish, free_port, hello, wait_for  # noqa: E402

TARV, SAMPLES = sys.argv[1:3]
KEY = "PRIVATEFILESKEY7Q2W"
LOGS = os.path.join(SAMPLES, "nginx")
# Meant for every user: the machine's settings key (as the registry's HKLM);
# the schedules, which name log and output folders, are the owner's alone.
PUBLIC = ("var/lib/tarv/registry/HKLM/Software/Kelvo.Net/Tarv.json",)


def environment(root):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TARV_")}
    env["TARV_PLATFORM_ROOT"] = root
    return env


def tarv(root, *args):
    return subprocess.run([TARV, *args], env=environment(root), capture_output=True, text=True, timeout=300)


def as_other_user(paths):
    """The paths that the user nobody can open for reading."""
    probe = ("import sys\nfor p in sys.stdin.read().split('\\0'):\n"
             "    try:\n        open(p, 'rb').close()\n        print(p)\n    except OSError:\n        pass\n")
    done = subprocess.run(["runuser", "-u", "nobody", "--", "/usr/bin/python3", "-c", probe],
                          input="\0".join(paths), capture_output=True, text=True, timeout=120)
    check(done.returncode == 0, f"the probe as nobody: {done.stderr}")
    return set(line for line in done.stdout.splitlines() if line)


def write_everything(root, port):
    """Runs the roles once over a log: an agent's store, a server's schedules
    with their reports (one in the data folder's reports, one in a folder of
    its own below the data folder), the alerts' event log and the audit trail."""
    done = tarv(root, "--agent", "--once", "--no-iis", "--cpu", "0", "--machine", "web01",
                "--agent-path", "web=" + LOGS)
    check(done.returncode == 0, f"agent --once: {done.stderr}")
    data = os.path.join(root, "var", "lib", "tarv")
    schedules = {"reports": [
        {"name": "nightly", "path": os.path.join(LOGS, "access.log"), "every": "day", "at": "06:00"},
        {"name": "weekly", "path": os.path.join(LOGS, "access.log"), "every": "day", "at": "06:00",
         "format": "json", "out": os.path.join(data, "weekly")}]}
    status, body, _ = api(port, "PUT", "/api/reports", json.dumps(schedules), key=KEY)
    check(status == 200 and json.loads(body).get("saved") is True, f"schedules: {status} {body[:300]!r}")
    for name in ("nightly", "weekly"):
        status, body, _ = api(port, "POST", "/api/reports/run?name=" + name, "{}", key=KEY)
        check(status == 200, f"report {name}: {status} {body[:300]!r}")
    status, body, _ = api(port, "POST", "/api/settings/try", json.dumps({"name": "alerts.event-log"}), key=KEY)
    check(status == 200 and json.loads(body).get("ok") is True, f"event log: {status} {body[:300]!r}")
    status, body, _ = api(port, "PUT", "/api/settings/all", json.dumps({"agent.interval": "400"}), key=KEY)
    check(status == 200 and json.loads(body).get("changed") is True, f"settings: {status} {body[:300]!r}")
    expected = [os.path.join(data, "eventlog", "Application.jsonl"), os.path.join(data, "reports.json.lock"),
                os.path.join(data, "registry", "HKLM", "Software", "Kelvo.Net", "Tarv.json.lock")]
    for path in expected:
        check(os.path.exists(path), f"{path} was written")
    reports = [os.path.join(folder, name) for folder in (os.path.join(data, "reports"), os.path.join(data, "weekly"))
               for name in (os.listdir(folder) if os.path.isdir(folder) else [])]
    check(len(reports) == 2, f"the two reports: {reports}")


def check_modes_and_other_user(root):
    files, folders = [], []
    for folder, subfolders, names in os.walk(root):
        folders += [os.path.join(folder, name) for name in subfolders]
        files += [os.path.join(folder, name) for name in names]
    readable = as_other_user(files)
    public = {os.path.join(root, path) for path in PUBLIC}
    check(readable == public & set(files), f"the user nobody reads {sorted(readable - public)}")
    # What the roles made for the owner alone is so by its own rights too,
    # not only by a folder above it.
    data = os.path.join(root, "var", "lib", "tarv")
    for path in files:
        if path in public or not path.startswith(data + "/") or "/services/" in path:
            continue
        mode = os.lstat(path).st_mode & 0o777
        check(mode & 0o077 == 0, f"{path} is {oct(mode)}")
    # A folder that others can reach (every folder above it lets them pass)
    # is the owner's alone, unless it is the settings key's.
    for folder in folders:
        if not folder.startswith(data + "/") or "/registry" in folder or "/services" in folder:
            continue
        above = os.path.dirname(folder)
        reachable = True
        while above.startswith(root) and reachable:
            reachable = os.lstat(above).st_mode & 0o001 != 0
            above = os.path.dirname(above)
        mode = os.lstat(folder).st_mode & 0o777
        check(not reachable or mode & 0o077 == 0, f"the folder {folder} is {oct(mode)}")
    locks = [path for path in files if path.endswith(".lock")]
    check(locks, "lock files were made")
    for path in locks:
        check(os.lstat(path).st_mode & 0o077 == 0, f"the lock {path} is {oct(os.lstat(path).st_mode & 0o777)}")


def check_held_locks(root, port):
    """The test holds the settings' and the schedules' locks, as another
    process of the same user would."""
    data = os.path.join(root, "var", "lib", "tarv")
    held = []
    for path in (os.path.join(data, "registry", "HKLM", "Software", "Kelvo.Net", "Tarv.json.lock"),
                 os.path.join(data, "reports.json.lock")):
        f = open(path, "rb")
        fcntl.flock(f, fcntl.LOCK_EX)
        held.append(f)
    try:
        started = time.monotonic()
        status, body, _ = api(port, "GET", "/api/settings/all", key=KEY, timeout=60)
        check(status == 200 and time.monotonic() - started < 5,
              f"reading the settings while their lock is held: {status} after {time.monotonic() - started:.1f} s")
        holder = "is held by process %d (python" % os.getpid()
        started = time.monotonic()
        status, body, _ = api(port, "PUT", "/api/settings/all", json.dumps({"agent.interval": "500"}), key=KEY,
                              timeout=60)
        result = (json.loads(body).get("results") or [{}])[0] if status == 200 else {}
        check(result.get("error") == "settingsLocked" and holder in result.get("detail", "") and
              time.monotonic() - started < 30, f"a change while the lock is held: {status} {body[:400]!r}")
        schedules = {"reports": [{"name": "n", "path": os.path.join(LOGS, "access.log"), "every": "day",
                                  "at": "06:00"}]}
        status, body, _ = api(port, "PUT", "/api/reports", json.dumps(schedules), key=KEY, timeout=60)
        answer = json.loads(body) if status == 200 else {}
        check(answer.get("saved") is False and answer.get("error") == "locked" and
              holder in answer.get("detail", ""), f"schedules while their lock is held: {status} {body[:400]!r}")
    finally:
        for f in held:
            f.close()


def main():
    if os.geteuid() != 0:
        print("private files: skipped, it needs root to be another user")
        return 0
    os.umask(0)
    with tempfile.TemporaryDirectory() as root:
        os.chmod(root, 0o755)
        port = free_port()
        server = subprocess.Popen([TARV, "--server", "--no-tls", "--bind", "127.0.0.1", "--port", str(port),
                                   "--key", KEY], env=environment(root), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            check(wait_for(lambda: hello(port, tls=False), 60) is not None, "the server answers")
            write_everything(root, port)
            check_modes_and_other_user(root)
            check_held_locks(root, port)
        finally:
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=60)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
