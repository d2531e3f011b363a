#!/usr/bin/env python3
"""The README's lines that reach a server over TLS, run as a new user runs
them against a built server on 127.0.0.1: the curl line with the certificate
the line before it takes out, and --remote with the fingerprint the line
after it prints. Only the machine's name, port, data folder and key are
put in for this run.

usage: readme_check.py <tarv> <README.md> <samples>
"""
import os
import shlex
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import certificate_of, check, finish, role_environment, start_role, stop_role  # noqa: E402

TARV, README, SAMPLES = sys.argv[1:4]
KEY = "README-CHECK-KEY-0123456789"


def example(start):
    """The README line that begins with `start`, without its comment, as arguments."""
    for line in open(README).read().splitlines():
        if line.strip().startswith(start):
            return shlex.split(line.split(" #")[0].strip())
    check(False, "the README has no line starting with %r" % start)
    return []


def run(args, env, cwd):
    args = [a for a in args if a != "sudo"]
    if not args:
        return subprocess.CompletedProcess(args, 1, "", "no such line")
    return subprocess.run(args, env=env, cwd=cwd, capture_output=True, text=True, timeout=120)


def main():
    with tempfile.TemporaryDirectory() as work:
        env = role_environment(work, "server")
        env["KEY"] = KEY
        port, process = start_role(TARV, env, "--server", "--key", KEY, "--store", os.path.join(work, "cluster"))
        try:
            data = os.path.dirname(os.path.dirname(certificate_of(env)))
            here = lambda args: [a.replace("/var/lib/tarv", data) for a in args]  # noqa: E731
            common = subprocess.run(["openssl", "x509", "-in", certificate_of(env), "-noout", "-subject", "-nameopt",
                                     "multiline"], capture_output=True, text=True).stdout
            name = [line.split("=", 1)[1].strip() for line in common.splitlines() if "commonName" in line][0]

            took = run(here(example("sudo openssl x509 -in /var/lib/tarv/certs/Tarv.pem -out")), env, work)
            check(took.returncode == 0, "taking out the certificate: %r" % took.stderr)
            curl = [a.replace("web01:7788", "%s:%d" % (name, port)).replace("$KEY", KEY)
                     .replace("/var/log/nginx", urllib.parse.quote(os.path.join(SAMPLES, "nginx")))
                    for a in example("curl ")]
            asked = run(curl[:1] + ["-s", "-o", "/dev/null", "-w", "%{http_code}", "--resolve",
                                    "%s:%d:127.0.0.1" % (name, port)] + curl[1:], env, work)
            check(asked.stdout == "200", "the curl line: %r %r" % (asked.stdout, asked.stderr))

            printed = run(here(example("sudo openssl x509 -in /var/lib/tarv/certs/Tarv.pem -noout")), env, work)
            fingerprint = printed.stdout.strip().split("=", 1)[-1]
            remote = [a.replace("server:7788", "127.0.0.1:%d" % port).replace("FINGERPRINT", fingerprint)
                      .replace("KEY", KEY) for a in example("tarv --remote ")]
            listed = run([TARV] + remote[1:], env, work)
            check(listed.returncode == 0 and "[machine]" in listed.stdout,
                  "the --remote line: %d %r" % (listed.returncode, listed.stderr))
        finally:
            stop_role(process)
    sys.exit(finish())


main()
