#!/usr/bin/env python3
"""What the built tarv tells a user about this machine's own folders, files
and accounts: the real paths, never a Windows variable, tool or account.
Each row runs one command in a scratch platform root and looks for its
sentence on the stream named.

usage: machine_words_check.py <tarv>
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish, free_port, hello, role_environment, stop_role, wait_for  # noqa: E402

TARV = sys.argv[1]
WINDOWS_WORDS = ("%ProgramData%", "ProgramData", "LOCALAPPDATA", "SYSTEM", "Administrators", "HKLM", "sc.exe",
                 "Windows service", "LocalSystem", "NT SERVICE", "DOMAIN\\")


def blocked_root(work):
    """A platform root whose data folder cannot be made: a file stands where /var belongs."""
    root = os.path.join(work, "blocked")
    os.makedirs(root)
    with open(os.path.join(root, "var"), "w") as f:
        f.write("a file where a folder belongs")
    return root


def registry_with_token(env):
    """The machine's settings holding a key, as an older version kept it."""
    folder = os.path.join(env["TARV_PLATFORM_ROOT"], "var", "lib", "tarv", "registry", "HKLM", "Software", "Kelvo.Net")
    os.makedirs(folder)
    with open(os.path.join(folder, "Tarv.json"), "w") as f:
        json.dump({"Token": {"type": "REG_SZ", "data": "OLD-REGISTRY-TOKEN-0123"}}, f)


def role_says(env, *args):
    """Standard error of a role started on a free port and stopped once it answers or ends."""
    port = free_port()
    process = subprocess.Popen([TARV, *args, "--no-tls", "--bind", "127.0.0.1", "--port", str(port)], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wait_for(lambda: process.poll() is not None or hello(port, tls=False) is not None, 30)
    if process.poll() is not None:
        return process.stderr.read().decode(errors="replace")
    return stop_role(process)[1]


def run(env, args, stdin=""):
    done = subprocess.run([TARV, *args], env=env, input=stdin, capture_output=True, text=True, timeout=120)
    return {"stdout": done.stdout, "stderr": done.stderr}


def main():
    with tempfile.TemporaryDirectory() as work:
        env = role_environment(work, "plain")
        blocked = dict(env, TARV_PLATFORM_ROOT=blocked_root(work))
        data = os.path.join(blocked["TARV_PLATFORM_ROOT"], "var", "lib", "tarv")
        migrated = role_environment(work, "migrated")
        registry_with_token(migrated)
        no_cache = dict(env, TARV_SSH_CACHE=os.path.join(work, "cache-file", "ssh"))
        with open(os.path.join(work, "cache-file"), "w") as f:
            f.write("x")
        rows = [
            # (what, how it is run, stream, the sentence it holds)
            ("the agent's store folder", lambda: {"stderr": role_says(blocked, "--agent")}, "stderr",
             "the agent cannot create its store folder (%s/store)" % data),
            ("the server's cluster folder", lambda: {"stderr": role_says(blocked, "--server")}, "stderr",
             "the server cannot create its cluster folder (%s/cluster)" % data),
            ("keys moved out of the settings", lambda: {"stderr": role_says(migrated, "--server")}, "stderr",
             "Tarv: 1 key(s) moved from the machine's settings to %s, readable only by its owner\n"
             % migrated["TARV_KEYS"]),
            ("a saved ssh password", lambda: run(env, ["--ssh-save-password", "ops@web01"], "pw-0123\n"), "stdout",
             "saved for ops@web01:22 in %s, readable only by its owner.\n" % env["TARV_KEYS"]),
            ("no folder for files fetched over ssh", lambda: run(no_cache, ["--report", "ssh://ops@127.0.0.1:1/x"]),
             "stderr", "cannot make a folder for the files fetched over ssh: set HOME, XDG_DATA_HOME or "
             "TARV_SSH_CACHE to a folder that may be written\n"),
        ]
        for what, how, stream, sentence in rows:
            said = how()
            check(sentence in said[stream], "%s: %r lacks %r" % (what, said[stream], sentence))
            for word in WINDOWS_WORDS:
                check(word not in "".join(said.values()), "%s names %s: %r" % (what, word, said))
    sys.exit(finish())


main()
