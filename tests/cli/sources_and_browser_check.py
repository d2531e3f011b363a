#!/usr/bin/env python3
"""Runs the built tarv where its sources and its browser are not what they
seem: an ssh:// summary source beside a local folder of the same spelling,
browsers that fail, start or hand over, and a user without HOME.

usage: sources_and_browser_check.py <tarv> <samples folder>
"""
import os
import pwd
import subprocess
import sys
import tempfile

TARV, SAMPLES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
LOG = os.path.join(SAMPLES, "nginx", "access.log")
FAILURES = []


def run(args, env=None, cwd=None, user=None):
    full = dict(os.environ)
    full.update(env or {})
    for name in [k for k, v in full.items() if v is None]:
        del full[name]
    return subprocess.run([TARV] + args, capture_output=True, text=True, timeout=300, env=full, cwd=cwd, user=user)


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def check_remote_summary(work):
    # ssh://web01/logs folded as a local path is ssh:/web01/logs: such a folder
    # exists here, and is not what the user named.
    local = os.path.join(work, "ssh:", "web01", "logs")
    os.makedirs(local)
    with open(LOG, "rb") as source, open(os.path.join(local, "access.log"), "wb") as target:
        target.write(source.read())
    out = os.path.join(work, "web01.tarvsum")
    for url in ["ssh://web01/logs", "sftp://admin@web01:2222/logs"]:
        result = run(["--summary", url, "--out", out], cwd=work, env={"PATH": "/nonexistent"})
        check(result.returncode == 1 and result.stderr ==
              f"cannot read {url}: cannot start ssh (notFound); install the OpenSSH client\n",
              f"--summary {url}: exit {result.returncode} {result.stderr!r}")
        check(not os.path.exists(out), f"--summary {url} wrote a summary of a local folder")
    result = run(["--summary", local, "--out", out])
    check(result.returncode == 0 and os.path.exists(out), f"--summary of the local folder: {result.stderr!r}")


def browser(work, name, body):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)
    return path


def check_open(work):
    # No xdg-open and no chromium that works: what $BROWSER does decides.
    tools = os.path.join(work, "bin")
    os.mkdir(tools)
    browser(tools, "xdg-open", "exit 4")
    browser(tools, "chromium", "exit 1")
    seen = os.path.join(work, "seen")
    failing = browser(work, "failing", "echo 'cannot open display' >&2; exit 1")
    crashing = browser(work, "crashing", "kill -SEGV $$")
    taking = browser(work, "taking", f'echo "$1" > {seen}; exit 0')
    staying = browser(work, "staying", f'echo "$1" > {seen}; exec sleep 4')
    base = {"PATH": tools + ":/usr/bin:/bin", "TARV_NO_LAUNCH": None}
    cases = [
        (failing, 1), (crashing, 1), (f"{failing}:{crashing}", 1),
        (taking, 0), (staying, 0), (f"{failing}:{taking}", 0),
    ]
    for browsers, code in cases:
        if os.path.exists(seen):
            os.remove(seen)
        result = run(["--open", LOG], env=dict(base, BROWSER=browsers))
        lines = result.stdout.splitlines()
        check(result.returncode == code, f"--open with BROWSER={browsers}: exit {result.returncode} {result.stderr!r}")
        check(len(lines) == 1 and os.path.isfile(lines[0]), f"--open printed {result.stdout!r}")
        if code == 0:
            given = open(seen).read().strip() if os.path.exists(seen) else None
            check(given == lines[0], f"the browser {browsers} was given {given!r}")
        else:
            check("the report could not be opened in a browser" in result.stderr,
                  f"--open with BROWSER={browsers} says {result.stderr!r}")


def check_home_from_password_database(_):
    # Without HOME the data folder is the user's own, not root's.
    if os.geteuid() != 0:
        return
    nobody = pwd.getpwnam("nobody")
    if os.path.exists(nobody.pw_dir):
        return
    env = {"HOME": None, "TARV_PLATFORM_ROOT": None, "LOCALAPPDATA": None, "XDG_DATA_HOME": None,
           "TARV_NO_LAUNCH": "1"}
    result = run(["--open", LOG], env=env, cwd="/", user=nobody.pw_uid)
    expected = "cannot write " + nobody.pw_dir + "/.local/share/tarv/Reports/access.log-"
    check(result.returncode == 1 and expected in result.stderr,
          f"--open without HOME: exit {result.returncode} {result.stderr!r}")


def main():
    with tempfile.TemporaryDirectory() as scratch:
        os.environ["TARV_PLATFORM_ROOT"] = os.path.join(scratch, "root")
        for step in [check_remote_summary, check_open, check_home_from_password_database]:
            work = os.path.join(scratch, step.__name__)
            os.mkdir(work)
            step(work)
    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
