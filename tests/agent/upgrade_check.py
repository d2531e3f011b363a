#!/usr/bin/env python3
"""A store left by the agent of the previous build: its summary (version 6)
of a log of 1,000 lines of 2026-12-16 and ten stamped four days ahead counts
the ten in its totals, without a record of them. The new agent, on its first
round after the upgrade, makes it again from the log (grown by five lines of
the next day, or not grown at all): the day's review made from the store and
the day's report over the summary count the 1,000 this check wrote for that
day. Where the log is gone, the summary is reported as it is: the day counts
its 1,000 and the ten are said to be left out.

The fixture in tests/data/upgrade was made by that build's agent
(`tarv --agent --once --keep-days 7 --agent-path web=<logs>`, its clock at
2026-12-17 12:00 UTC) over the log there.

usage: upgrade_check.py <tarv> <fixture folder>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish  # noqa: E402

TARV, FIXTURE = sys.argv[1], sys.argv[2]
NAME = "u_ex261216.log"
DAY = "2026-12-16"
MADE = 1797508800  # 2026-12-17 12:00 UTC, when the previous build's agent made the summary
WINDOW = ["--from", DAY + "T00:00:00", "--to", DAY + "T23:59:59"]


def counted():
    """The lines of DAY in the fixture's log, counted here."""
    with open(os.path.join(FIXTURE, NAME)) as f:
        return sum(1 for line in f if line.startswith(DAY + " "))


def tarv(env, *args):
    return subprocess.run([TARV, *args], env=env, capture_output=True, text=True, timeout=300)


def day_report(env, summary):
    done = tarv(env, "--report", summary, "--format", "json", *WINDOW)
    report = json.loads(done.stdout) if done.returncode == 0 else {}
    lines = [c.get("analyses", {}).get("lines", {}) for c in report.get("chapters", []) if c.get("id") == "inventory"]
    return report.get("summary", {}).get("requests"), lines[0] if lines else {}, done.stderr


def main():
    want = counted()
    check(want == 1000, "the fixture's log holds %d lines of %s" % (want, DAY))
    work = tempfile.mkdtemp(prefix="tarv-upgrade-")
    try:
        for case in ("grown", "as it was", "log gone"):
            folder = os.path.join(work, case.replace(" ", "-"))
            logs, store = os.path.join(folder, "logs"), os.path.join(folder, "store")
            os.makedirs(logs)
            os.makedirs(os.path.join(store, "web"))
            env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(folder, "root"),
                       TARV_IIS_CONFIG=os.path.join(folder, "no-iis.config"), TARV_TEST_CLOCK=str(MADE + 1800))
            log, summary = os.path.join(logs, NAME), os.path.join(store, "web", NAME + ".tarvsum")
            shutil.copy(os.path.join(FIXTURE, NAME), log)
            for suffix in ("", ".tail"):
                shutil.copy(os.path.join(FIXTURE, NAME + ".tarvsum" + suffix), summary + suffix)
            os.utime(log, (MADE - 3600, MADE - 3600))
            os.utime(summary, (MADE, MADE))
            if case == "grown":
                with open(log, "a") as f:
                    f.write("".join("2026-12-17 12:%02d:00 10.0.0.1 GET /b 200 5\n" % i for i in range(5)))
                os.utime(log, (MADE + 600, MADE + 600))
            if case == "log gone":
                os.remove(log)
            else:
                done = tarv(env, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0", "--machine",
                            "web01", "--keep-days", "7", "--agent-path", "web=" + logs)
                check(done.returncode == 0, "%s: agent round: %d %r" % (case, done.returncode, done.stderr[-300:]))
            made = tarv(env, "--review", "--day", DAY, "--store", store)
            review = json.loads(made.stdout) if made.returncode == 0 else {}
            check(review.get("requests") == want,
                  "%s: the review of %s counts %r of %d: %r" % (case, DAY, review.get("requests"), want,
                                                               made.stdout[:300] + made.stderr[-300:]))
            requests, lines, error = day_report(env, summary)
            check(requests == want, "%s: the day's report counts %r of %d %r" % (case, requests, want, error[-300:]))
            left_out = lines.get("farDayRequests", 0) + lines.get("unknownLeftOut", 0)
            check(left_out == 10, "%s: the ten lines are said to be left out: %r" % (case, lines))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
