#!/usr/bin/env python3
"""The line a role prints as it starts: its port, whether it speaks HTTP or
HTTPS, and whose key it runs with (the one given with --key, else the
stored one that tarv --show-key shows).

usage: start_lines_check.py <tarv>
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish, role_environment, start_role, stop_role  # noqa: E402

TARV = sys.argv[1]
GIVEN = "GIVEN-START-KEY-0123456789"

ROWS = [
    # (role arguments, TLS, the start line after "Tarv <version>: " with {port})
    (["--agent", "--key", GIVEN], False,
     "agent on port {port} over HTTP, waiting for the server to fetch, every 60 s. Key: ...6789 "
     "(the one given with --key)"),
    (["--agent"], True,
     "agent on port {port} over HTTPS, waiting for the server to fetch, every 60 s. Key: ...{stored} "
     "(tarv --show-key shows it)"),
    (["--server", "--key", GIVEN], True,
     "serving the API on port {port} over HTTPS, fetching from 0 agent(s). Key: ...6789 (the one given with --key)"),
    (["--server"], False,
     "serving the API on port {port} over HTTP, fetching from 0 agent(s). Key: ...{stored} (tarv --show-key shows it)"),
]


def main():
    with tempfile.TemporaryDirectory() as work:
        for number, (args, tls, line) in enumerate(ROWS):
            env = role_environment(work, "role%d" % number)
            store = ["--store", os.path.join(work, "store%d" % number)]
            port, process = start_role(TARV, env, *args, *store, *([] if tls else ["--no-tls"]), tls=tls)
            _, said = stop_role(process)
            stored = subprocess.run([TARV, "--show-key"], env=env, capture_output=True, text=True).stdout.strip()
            want = line.format(port=port, stored=stored[-4:])
            started = [text for text in said.splitlines() if text.startswith("Tarv ") and ": " in text and " port " in text]
            check(any(text.split(": ", 1)[1] == want for text in started),
                  "tarv %s: %r lacks the start line %r" % (" ".join(args), said, want))
    sys.exit(finish())


main()
