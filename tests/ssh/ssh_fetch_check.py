#!/usr/bin/env python3
"""Fetches logs over SSH with the built tarv from the system's OpenSSH server,
run unprivileged on 127.0.0.1 on a free port with a generated host key, an
authorized key and a temporary known-hosts file: a report over ssh://, a
second run that transfers only the appended tails, a rotated file, a file
that is no log, a .gz log, the password through tarv as ssh's password
helper, a remote command that hangs, hostile targets, an agent round and the
SSH routes of a running agent asked with curl.

usage: ssh_fetch_check.py <tarv> <make-bench-logs>
"""
import gzip
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import api, check, finish, free_port  # noqa: E402

TARV, MAKE_LOGS = os.path.abspath(sys.argv[1]), sys.argv[2]
SSH, SSHD = shutil.which("ssh"), "/usr/sbin/sshd"
KEY = "CHECKKEY7788ABCDEFGH"


def write_tool(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def start_sshd(work, port):
    """The system's sshd in the foreground on 127.0.0.1, for the current user."""
    for name in ["host_key", "user_key"]:
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(work, name)], check=True)
    shutil.copyfile(os.path.join(work, "user_key.pub"), os.path.join(work, "authorized_keys"))
    os.chmod(os.path.join(work, "authorized_keys"), 0o600)
    config = os.path.join(work, "sshd_config")
    with open(config, "w") as f:
        f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nAuthorizedKeysFile %s .ssh/authorized_keys\nPidFile %s\n"
                "UsePAM no\nStrictModes no\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                "KbdInteractiveAuthentication no\n"
                % (port, os.path.join(work, "host_key"), os.path.join(work, "authorized_keys"),
                   os.path.join(work, "sshd.pid")))
    # sshd insists on its privilege separation folder.
    os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
    sshd = subprocess.Popen([SSHD, "-D", "-e", "-f", config], stderr=open(os.path.join(work, "sshd.log"), "wb"))
    # A busy machine can be slow to start it: wait for it to listen.
    end = time.monotonic() + 120
    while time.monotonic() < end:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return sshd
        time.sleep(0.05)
    raise RuntimeError("sshd did not start: " + open(os.path.join(work, "sshd.log")).read())


def tarv(args, env, stdin=None, timeout=300):
    return subprocess.run([TARV] + args, env=env, capture_output=True, text=True, input=stdin, timeout=timeout)


def counting_ssh(work):
    """An ssh on PATH that runs the real one and notes, per remote command, the
    bytes it received."""
    tools = os.path.join(work, "counting")
    os.makedirs(tools)
    write_tool(os.path.join(tools, "ssh"), f"""#!{sys.executable}
import subprocess, sys
run = subprocess.Popen([{SSH!r}] + sys.argv[1:], stdout=subprocess.PIPE)
count = 0
for chunk in iter(lambda: run.stdout.read(65536), b""):
    count += len(chunk)
    sys.stdout.buffer.write(chunk)
sys.stdout.flush()
code = run.wait()
with open({os.path.join(work, "counts")!r}, "a") as f:
    f.write("%d\\t%s\\n" % (count, sys.argv[-1].split(" ")[0]))
sys.exit(code)
""")
    return tools


def counts(work):
    """The (bytes, first word of the remote command) of each run since the last call."""
    path = os.path.join(work, "counts")
    if not os.path.exists(path):
        return []
    lines = open(path).read().splitlines()
    os.remove(path)
    return [(int(line.split("\t")[0]), line.split("\t")[1]) for line in lines]


def open_to_others(root):
    """The folders and files under root, root included, that anyone but the
    owner may read or enter: copies of a server's logs are private."""
    found = []
    for folder, _, files in os.walk(root):
        for path in [folder] + [os.path.join(folder, name) for name in files]:
            if os.stat(path).st_mode & 0o077:
                found.append("%s %o" % (os.path.relpath(path, root), os.stat(path).st_mode & 0o777))
    return found


def report_json(env, source, extra=()):
    done = tarv(["--report", source, "--format", "json"] + list(extra), env)
    return done, (json.loads(done.stdout) if done.returncode == 0 else {})


def check_report_and_increments(work, env, url, remote, key_args):
    # A first report: everything is new.
    done, over_ssh = report_json(env, url, key_args)
    user, port = url[len("ssh://"):].split("@")[0], int(url.split(":")[2].split("/")[0])
    cache_folder = cached_folder(os.path.join(work, "cache"), user, port, remote) or "no cache folder"
    check(done.returncode == 0, "report over ssh: %d %s" % (done.returncode, done.stderr))
    check(done.stderr.startswith("Tarv: %s: " % url) and " MB fetched over ssh, in %s\n" % cache_folder in done.stderr,
          "progress line: %r" % done.stderr)
    _, local = report_json(env, remote)
    check(over_ssh.get("summary") == local.get("summary") and over_ssh.get("summary", {}).get("requests", 0) > 0,
          "report over ssh %r, of the folder itself %r" % (over_ssh.get("summary"), local.get("summary")))
    for name in ["access.log", "old/access.log.2.gz", "old/2026/access.log.3"]:
        check(read(os.path.join(cache_folder, name)) == read(os.path.join(remote, name)), name + " copied whole")
        check(int(os.stat(os.path.join(cache_folder, name)).st_mtime) == int(os.stat(os.path.join(remote, name)).st_mtime),
              name + ": the remote modification time")
    check(not os.path.exists(os.path.join(cache_folder, "notes.log")), "a file that is no log was copied")
    cache_root = os.path.dirname(cache_folder)
    check(open_to_others(cache_root) == [], "the cache is open to others: %r" % open_to_others(cache_root))
    counts(work)

    # Nothing new: the listing and the probe of the file that is no log, which
    # is probed again every time.
    done = tarv(["--report", url, "--format", "json"] + key_args, env)
    check(done.returncode == 0 and ": 4.0 KB fetched over ssh" in done.stderr, "second run: %r" % done.stderr)
    check([c[1] for c in counts(work)] == ["LC_ALL=C", "head"], "runs of an unchanged fetch")

    # Appended: only the tails travel, and a copy an earlier version left
    # open to others is narrowed.
    os.chmod(os.path.join(cache_folder, "access.log"), 0o644)
    with open(os.path.join(remote, "access.log"), "ab") as f:
        tail = subprocess.run([sys.executable, MAKE_LOGS, "/dev/stdout", "10K", "--format", "combined", "--seed", "9"],
                              capture_output=True, check=True).stdout
        f.write(tail)
    done = tarv(["--report", url, "--format", "json"] + key_args, env)
    runs = counts(work)
    check(open_to_others(cache_root) == [], "an appended copy is open to others: %r" % open_to_others(cache_root))
    data = [c for c in runs if c[1] not in ("LC_ALL=C", "head")]
    check(done.returncode == 0 and "%.1f KB fetched" % ((len(tail) + 4096) / 1024) in done.stderr,
          "append: %r" % done.stderr)
    check(len(data) == 1 and data[0] == (len(tail), "if"), "bytes of the append: %r, appended %d" % (runs, len(tail)))
    check(read(os.path.join(cache_folder, "access.log")) == read(os.path.join(remote, "access.log")), "appended copy")

    # Rotated: the new, shorter file is copied whole.
    os.rename(os.path.join(remote, "access.log"), os.path.join(remote, "access.log.1"))
    with open(os.path.join(remote, "access.log"), "wb") as f:
        f.write(tail[:5000])
    done = tarv(["--report", url, "--format", "json"] + key_args, env)
    check(done.returncode == 0, "after rotation: %r" % done.stderr)
    check(read(os.path.join(cache_folder, "access.log")) == tail[:5000], "rotated file copied whole")
    check(read(os.path.join(cache_folder, "access.log.1")) == read(os.path.join(remote, "access.log.1")),
          "the rotated-away file")
    check(("cat" in [c[1] for c in counts(work)]), "rotation copies with cat")


def check_password_helper(work, env, port, remote, user):
    """ssh asks tarv, started as its password helper, for the stored password;
    a stand-in ssh asks the way OpenSSH does, then signs in with the key."""
    tools = os.path.join(work, "askpass-ssh")
    os.makedirs(tools)
    seen = os.path.join(work, "askpass-seen")
    write_tool(os.path.join(tools, "ssh"), f"""#!/bin/sh
printf '%s\\n' "$SSH_ASKPASS_REQUIRE" "$@" > {seen}
answer=$("$SSH_ASKPASS" "{user}@127.0.0.1's password: ") || exit 255
refused=0; "$SSH_ASKPASS" "Enter passphrase for key '/k': " > /dev/null && refused=1
[ "$refused" = 0 ] || {{ echo 'passphrase answered' >&2; exit 255; }}
[ "$answer" = "$(cat {os.path.join(work, "password")})" ] || {{ echo 'Permission denied (password).' >&2; exit 255; }}
exec {SSH} -i {os.path.join(work, "user_key")} -o UserKnownHostsFile={os.path.join(work, "known_hosts")} "$@"
""")
    with open(os.path.join(work, "password"), "w") as f:
        f.write("pa ss'w\"rd")
    target = "%s@127.0.0.1:%d" % (user, port)
    done = tarv(["--ssh-save-password", "ssh://%s/x" % target], env, stdin="pa ss'w\"rd\n")
    check(done.returncode == 0 and done.stdout.startswith("saved for %s in " % target), "save: %r" % done.stdout)
    done = tarv(["--ssh-passwords"], env)
    check(done.returncode == 0 and done.stdout.endswith("\n  %s\n" % target), "list: %r" % done.stdout)

    penv = dict(env, PATH=tools + ":" + env["PATH"])
    url = "ssh://%s%s" % (target, remote)
    done = tarv(["--report", url, "--format", "json"], penv)
    check(done.returncode == 0, "report with the stored password: %r" % done.stderr)
    args = open(seen).read().splitlines()
    check(args[0] == "force" and "NumberOfPasswordPrompts=1" in args and "BatchMode=yes" not in args,
          "password run: %r" % args)
    check(not any("pa ss" in a for a in args), "the password was on ssh's command line")

    with open(os.path.join(work, "password"), "w") as f:
        f.write("another")
    done = tarv(["--report", url, "--format", "json"], penv)
    check(done.returncode == 1 and done.stderr.endswith(": Permission denied (password).\n"),
          "wrong password: %d %r" % (done.returncode, done.stderr))
    done = tarv(["--ssh-forget-password", target], env)
    check(done.returncode == 0 and done.stdout == "the password for %s is removed\n" % target, "forget: %r" % done.stdout)


def check_hang(work, env, port, remote, user):
    """A remote command that never ends: the deadline ends ssh and its group."""
    tools = os.path.join(work, "hang-ssh")
    os.makedirs(tools)
    pid_file = os.path.join(work, "hang.pid")
    write_tool(os.path.join(tools, "ssh"), f"""#!/bin/sh
echo $$ > {pid_file}
exec {SSH} -i {os.path.join(work, "user_key")} -o UserKnownHostsFile={os.path.join(work, "known_hosts")} \\
  -p {port} -o BatchMode=yes -- {user}@127.0.0.1 'sleep 90'
""")
    start = time.time()
    done = tarv(["--report", "ssh://%s@127.0.0.1:%d%s" % (user, port, remote)], dict(env, PATH=tools + ":" + env["PATH"]))
    took = time.time() - start
    check(done.returncode == 1 and done.stderr.endswith(": ssh did not answer within 60 s\n") and 59 < took < 75,
          "hang: %d after %.1f s: %r" % (done.returncode, took, done.stderr))
    pid = open(pid_file).read().strip()
    alive = os.path.exists("/proc/%s/stat" % pid) and ") Z" not in open("/proc/%s/stat" % pid).read()
    check(not alive, "ssh left running after the time-out")


def cache_name(user, port, path):
    """The readable part of a cache folder's name; a digest follows it."""
    return "%s@127.0.0.1_%d%s" % (user, port, path.replace("/", "_"))


def cached_folder(cache, user, port, path):
    names = [n for n in os.listdir(cache) if n.startswith(cache_name(user, port, path) + "-")]
    return os.path.join(cache, names[0]) if len(names) == 1 else None


def check_cache_names(work, env, port, user, key_args):
    """/a/b and /a_b of one host each get a cache folder of their own, so no
    report shows the other's log."""
    base = os.path.join(work, "remote", "names")
    os.makedirs(os.path.join(base, "a", "b"))
    os.makedirs(os.path.join(base, "a_b"))
    for folder, seed in (("a/b", "21"), ("a_b", "22")):
        subprocess.run([sys.executable, MAKE_LOGS, os.path.join(base, folder, "access.log"), "20K", "--format",
                        "combined", "--seed", seed], check=True, capture_output=True)
    cache = os.path.join(work, "names-cache")
    nenv = dict(env, TARV_SSH_CACHE=cache)
    targets = [(user, base + "/a/b"), (user, base + "/a_b")]
    for who, path in targets:
        done = tarv(["--report", "ssh://%s@127.0.0.1:%d%s" % (who, port, path), "--format", "json"] + key_args, nenv)
        check(done.returncode == 0, "report of %s: %r" % (path, done.stderr))
    copies = sorted(read(os.path.join(cache, name, "access.log")) for name in os.listdir(cache))
    originals = sorted(read(os.path.join(path, "access.log")) for _, path in targets)
    check(len(copies) == 2 and copies == originals and copies[0] != copies[1],
          "two targets, two folders, each with its own log: %r" % os.listdir(cache))


def check_silence(work, env, port, remote, user):
    """The deadline counts silence: a copy that streams slowly past it goes
    through, a copy that goes silent ends at it. The silence also covers
    OpenSSH's start, slow on a busy machine: the slow copy is allowed 15 s of
    it, far above any start, and streams a second apart for some 20 s."""
    for kind, feeder, silence, ok in (
            ("slow", "import sys, time\nfor chunk in iter(lambda: sys.stdin.buffer.read(4096), b''):\n"
                     "    sys.stdout.buffer.write(chunk); sys.stdout.flush(); time.sleep(1)\n", 15, True),
            ("silent", "import sys, time\ndata = sys.stdin.buffer.read()\ntime.sleep(8)\n"
                       "sys.stdout.buffer.write(data)\n", 4, False)):
        tools = os.path.join(work, kind + "-ssh")
        os.makedirs(tools)
        write_tool(os.path.join(tools, "feed.py"), feeder)
        write_tool(os.path.join(tools, "ssh"), f"""#!/bin/sh
for last; do :; done
case "$last" in
  cat\ *) {SSH} -i {os.path.join(work, "user_key")} -o UserKnownHostsFile={os.path.join(work, "known_hosts")} "$@" \
           | {sys.executable} {os.path.join(tools, "feed.py")} ;;
  *) exec {SSH} -i {os.path.join(work, "user_key")} -o UserKnownHostsFile={os.path.join(work, "known_hosts")} "$@" ;;
esac
""")
        slow = os.path.join(work, "remote", kind)
        os.makedirs(slow)
        subprocess.run([sys.executable, MAKE_LOGS, os.path.join(slow, "access.log"), "80K", "--format", "combined"],
                       check=True, capture_output=True)
        senv = dict(env, PATH=tools + ":" + env["PATH"], TARV_SSH_CACHE=os.path.join(work, kind + "-cache"),
                    TARV_SSH_SILENCE_SECONDS=str(silence))
        start = time.time()
        done = tarv(["--report", "ssh://%s@127.0.0.1:%d%s" % (user, port, slow), "--format", "json"], senv)
        took = time.time() - start
        if ok:
            folder = cached_folder(os.path.join(work, kind + "-cache"), user, port, slow)
            check(done.returncode == 0 and took > silence and folder is not None and
                  read(os.path.join(folder, "access.log")) == read(os.path.join(slow, "access.log")),
                  "a slow copy: %d after %.1f s: %r" % (done.returncode, took, done.stderr))
        else:
            # Its data would come after 8 s of silence: the code and the
            # message show the deadline cut it; the time bounds the wait only.
            check(done.returncode == 1 and done.stderr.endswith(": ssh did not answer within 4 s\n") and took < 30,
                  "a silent copy: %d after %.1f s: %r" % (done.returncode, took, done.stderr))


def items_not_read(value):
    """Every inventory item of a report that says it was not read."""
    if isinstance(value, dict):
        found = [value] if value.get("status") == "notRead" else []
        return found + [i for v in value.values() for i in items_not_read(v)]
    if isinstance(value, list):
        return [i for v in value for i in items_not_read(v)]
    return []


def check_unreadable(work, env, port, key_args):
    """An account that may not read one subfolder (Debian's /var/log/private)
    nor one file beside a readable access.log (nginx's 0640 root:adm) still
    gets its report; the unread file is named in the inventory."""
    if os.geteuid() != 0:
        print("unreadable files: skipped, they need a second account")
        return
    import pwd
    name = "tarvlog%d" % os.getpid()
    home = os.path.join(work, "home-" + name)
    subprocess.run(["useradd", "-M", "-d", home, "-s", "/bin/sh", "-p", "*", name], check=True)
    try:
        uid = pwd.getpwnam(name).pw_uid
        os.chmod(work, 0o711)
        os.makedirs(os.path.join(home, ".ssh"))
        shutil.copyfile(os.path.join(work, "user_key.pub"), os.path.join(home, ".ssh", "authorized_keys"))
        for path in (home, os.path.join(home, ".ssh"), os.path.join(home, ".ssh", "authorized_keys")):
            os.chown(path, uid, uid)
        logs = os.path.join(work, "shared-logs")
        os.makedirs(os.path.join(logs, "private"))
        os.chmod(logs, 0o755)
        os.chmod(os.path.join(logs, "private"), 0o700)
        for relative in ("access.log", "error.log", "private/secret.log"):
            subprocess.run([sys.executable, MAKE_LOGS, os.path.join(logs, relative), "20K", "--format", "combined"],
                           check=True, capture_output=True)
        os.chmod(os.path.join(logs, "access.log"), 0o644)
        os.chmod(os.path.join(logs, "error.log"), 0o640)
        done, report = report_json(env, "ssh://%s@127.0.0.1:%d%s" % (name, port, logs), key_args)
        check(done.returncode == 0 and report.get("summary", {}).get("requests", 0) > 0,
              "report with unreadable parts: %d %r" % (done.returncode, done.stderr))
        unread = items_not_read(report)
        check(len(unread) == 1 and unread[0].get("name") == "error.log" and
              unread[0].get("reason", "").startswith("not read on the server: ") and
              "Permission denied" in unread[0].get("reason", ""), "the unread file in the inventory: %r" % unread)
    finally:
        os.chmod(work, 0o700)
        subprocess.run(["userdel", name])


def check_hostile(work, env):
    marker = os.path.join(work, "pwned")
    for url in ["ssh://-oProxyCommand=touch${IFS}%s/x" % marker,
                "ssh://root@-oProxyCommand=touch%%20%s/logs" % marker,
                "ssh://-oProxyCommand=x@127.0.0.1/logs",
                "ssh://root@127.0.0.1;touch%s/logs" % marker]:
        done = tarv(["--report", url], env)
        check(done.returncode != 0 and not os.path.exists(marker), "hostile %s: %r" % (url, done.stderr))
    done = tarv(["--ssh-save-password", "-oProxyCommand=x"], env, stdin="pw\n")
    check(done.returncode == 2 and done.stderr.startswith("give a target such as"), "hostile save: %r" % done.stderr)


def curl(port, method, path, body=None):
    status, text, _ = api(port, method, path, body, KEY, timeout=120)
    return status, text.decode()


def check_agent(work, env, port, remote, user, key_args):
    """One agent round fetches into the store's _ssh folder; the SSH routes of a
    running agent answer curl."""
    store = os.path.join(work, "agent-store")
    url = "ssh://%s@127.0.0.1:%d%s" % (user, port, remote)
    done = tarv(["--agent", "--once", "--store", store, "--no-iis", "--agent-path", "web=" + url] + key_args, env)
    folders = os.listdir(os.path.join(store, "_ssh")) if os.path.isdir(os.path.join(store, "_ssh")) else []
    folder = os.path.join(store, "_ssh", folders[0] if len(folders) == 1 else "none")
    check(done.returncode == 0 and os.path.exists(os.path.join(folder, "access.log")),
          "agent round: %d %r" % (done.returncode, done.stderr))
    ssh_root = os.path.join(store, "_ssh")
    check(open_to_others(ssh_root) == [], "the agent's _ssh folder is open to others: %r" % open_to_others(ssh_root))

    # The check uses the agent's own key and known-hosts files, a fresh one
    # here, and never the account's ~/.ssh.
    home = os.path.join(work, "agent-home")
    os.makedirs(home)
    known = os.path.join(work, "agent_known_hosts")
    api_port = free_port()
    agent = subprocess.Popen([TARV, "--agent", "--no-tls", "--bind", "127.0.0.1", "--port", str(api_port), "--key", KEY,
                              "--store", os.path.join(work, "store2"), "--no-iis", "--cpu", "0", "--ssh-key",
                              os.path.join(work, "user_key"), "--ssh-known-hosts", known],
                             env=dict(env, HOME=home), stderr=subprocess.DEVNULL)
    fingerprint = subprocess.run(["ssh-keygen", "-lf", os.path.join(work, "host_key.pub")], capture_output=True,
                                 text=True, check=True).stdout.split()[1]
    try:
        for _ in range(100):
            status, _ = curl(api_port, "GET", "/api/ssh")
            if status == 200:
                break
            time.sleep(0.1)
        status, text = curl(api_port, "PUT", "/api/ssh", json.dumps({"target": "deploy@web03", "password": "pw1"}))
        check(status == 200 and '{"target":"deploy@web03:22","password":"set"}' in text and "pw1" not in text,
              "PUT /api/ssh: %d %s" % (status, text))
        status, text = curl(api_port, "GET", "/api/ssh")
        check(status == 200 and json.loads(text)["targets"] == [{"target": "deploy@web03:22", "password": "set"}],
              "GET /api/ssh: %s" % text)
        status, text = curl(api_port, "POST", "/api/ssh/check",
                            json.dumps({"target": "%s@127.0.0.1:%d" % (user, port), "path": remote[1:]}))
        answer = json.loads(text) if status == 200 else {}
        check(answer.get("ok") is True and answer.get("files") == 5 and len(answer.get("names", [])) == 5,
              "POST /api/ssh/check: %d %s" % (status, text))
        check(answer.get("newHostKey") == "ssh-ed25519 " + fingerprint and os.path.exists(known) and
              not os.path.exists(os.path.join(home, ".ssh")),
              "a new host key is shown and kept in the configured file: %s" % text)
        status, text = curl(api_port, "POST", "/api/ssh/check",
                            json.dumps({"target": "%s@127.0.0.1:%d" % (user, port), "path": remote[1:]}))
        check(status == 200 and "newHostKey" not in json.loads(text), "a known host key is not new: %s" % text)
        empty = os.path.join(work, "remote", "empty")
        os.makedirs(empty)
        for folder, detail in [(empty, "no files in %s on 127.0.0.1" % empty),
                               ("/nonexistent", "find: '/nonexistent': No such file or directory")]:
            status, text = curl(api_port, "POST", "/api/ssh/check",
                                json.dumps({"target": "%s@127.0.0.1:%d" % (user, port), "path": folder}))
            answer = json.loads(text) if status == 200 else {}
            check(answer.get("ok") is False and answer.get("code") == "ssh.failed" and answer.get("detail") == detail,
                  "check of %s: %s" % (folder, text))
        marker = os.path.join(work, "pwned-api")
        for target in ["-oProxyCommand=touch %s" % marker, "root@-oProxyCommand=x", "a;touch %s@h" % marker]:
            status, text = curl(api_port, "POST", "/api/ssh/check", json.dumps({"target": target}))
            check(status == 400 and '"bad.sshTarget"' in text and not os.path.exists(marker),
                  "hostile check %r: %d %s" % (target, status, text))
        status, text = curl(api_port, "PUT", "/api/ssh", json.dumps({"target": "deploy@web03:22", "remove": True}))
        check(status == 200 and json.loads(text)["targets"] == [], "forget: %d %s" % (status, text))
    finally:
        agent.terminate()
        agent.wait(timeout=60)


def main():
    work = tempfile.mkdtemp(prefix="tarv-ssh-")
    sshd = None
    hang = None
    try:
        port = free_port()
        sshd = start_sshd(work, port)
        user = subprocess.run(["id", "-un"], capture_output=True, text=True, check=True).stdout.strip()
        remote = os.path.join(work, "remote", "logs")
        os.makedirs(os.path.join(remote, "old", "2026"))
        subprocess.run([sys.executable, MAKE_LOGS, os.path.join(remote, "access.log"), "24M", "--format", "combined"],
                       check=True, capture_output=True)
        old = subprocess.run([sys.executable, MAKE_LOGS, "/dev/stdout", "300K", "--format", "combined", "--seed", "3"],
                             capture_output=True, check=True).stdout
        with gzip.open(os.path.join(remote, "old", "access.log.2.gz"), "wb") as f:
            f.write(old)
        # Two subfolder levels down, as deep as a local folder is read.
        subprocess.run([sys.executable, MAKE_LOGS, os.path.join(remote, "old", "2026", "access.log.3"), "100K",
                        "--format", "combined", "--seed", "4"], check=True, capture_output=True)
        with open(os.path.join(remote, "notes.log"), "wb") as f:
            f.write(bytes(range(256)) * 20)
        env = {k: v for k, v in os.environ.items() if not k.startswith("TARV_")}
        env.update(TARV_PLATFORM_ROOT=os.path.join(work, "root"), TARV_SSH_CACHE=os.path.join(work, "cache"),
                   TARV_IIS_CONFIG=os.path.join(work, "none.config"))
        env["PATH"] = counting_ssh(work) + ":" + env.get("PATH", "/usr/bin:/bin")
        key_args = ["--ssh-key", os.path.join(work, "user_key"), "--ssh-known-hosts", os.path.join(work, "known_hosts")]
        url = "ssh://%s@127.0.0.1:%d%s" % (user, port, remote)

        check_report_and_increments(work, env, url, remote, key_args)
        # The hang waits out the whole deadline of a minute, beside the other
        # checks; it needs the host key the first report kept.
        hang = threading.Thread(target=check_hang, args=(work, env, port, remote, user))
        hang.start()
        check_password_helper(work, env, port, remote, user)
        check_hostile(work, env)
        check_agent(work, env, port, remote, user, key_args)
        check_cache_names(work, env, port, user, key_args)
        check_unreadable(work, env, port, key_args)
        check_silence(work, env, port, remote, user)
    finally:
        if hang is not None:
            hang.join()
        if sshd is not None:
            sshd.terminate()
            sshd.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
