#!/usr/bin/env python3
"""A small fleet on 127.0.0.1: a built server, an agent that pushes to it and
an agent it pulls, all running with rounds a second apart, over logs of some
thirty hours that grow, are renamed and later compressed, rotated as Debian
rotates them (compressed a rotation late, keeping their time) and copied and
cut short as copytruncate does. After each step the server comes to keep one
summary per log and its report of the site to count what `tarv --report`
over the same logs counts; at the end each machine's report, and each day's
report and review, agree with it too: requests, each day's requests and
errors, status classes, and each status where the report is not of one day.

usage: fleet_check.py <tarv>
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import (certificate_of, check, end_roles, finish, request, role_environment, start_role,  # noqa: E402
                     stop_roles, thumbprint, wait_for)

TARV = sys.argv[1]
SERVER_KEY = "SERVERKEY0123456789AB"
AGENT_KEY = "AGENTKEY0123456789AB"
# The lines span the thirty hours before the check starts, 90 seconds apart.
FIRST = int(time.time()) // 60 * 60 - 30 * 3600
STEP_SECONDS = 90


def status_of(i):
    for status, every in ((500, 11), (404, 7), (301, 13)):
        if i % every == 0:
            return status
    return 200


class Machine:
    """One web server's logs, written as a server writes them and rotated as
    logrotate does, each line numbered and stamped later than the last."""

    def __init__(self, work, name, seed):
        self.name = name
        self.logs = os.path.join(work, "logs-" + name)
        os.makedirs(self.logs)
        self.log = os.path.join(self.logs, "access.log")
        self.next = 0
        self.seed = seed

    def write(self, path, count):
        with open(path, "a") as f:
            for i in range(self.next, self.next + count):
                when = time.gmtime(FIRST + i * STEP_SECONDS + self.seed)
                f.write('192.0.2.%d - - [%s] "GET /page/%d HTTP/1.1" %d %d "-" "Mozilla/5.0"\n' % (
                    (i + self.seed) % 200 + 1, time.strftime("%d/%b/%Y:%H:%M:%S +0000", when), i % 17,
                    status_of(i + self.seed), 512 + i))
        self.next += count

    def rotate(self):
        """logrotate with compress and delaycompress, as Debian rotates a web
        server's logs: the compressed ones move up a number, the last
        rotated one is compressed, keeping its time, and the log is renamed."""
        log = self.log
        for n in range(9, 0, -1):
            if os.path.exists("%s.%d.gz" % (log, n)):
                os.rename("%s.%d.gz" % (log, n), "%s.%d.gz" % (log, n + 1))
        if os.path.exists(log + ".1"):
            os.rename(log + ".1", log + ".2")
            subprocess.run(["gzip", log + ".2"], check=True)
        os.rename(log, log + ".1")

    def copy_and_cut(self):
        """logrotate's copytruncate with dated names."""
        shutil.copyfile(self.log, self.log + "-" + time.strftime("%Y%m%d", time.gmtime()))
        os.truncate(self.log, 0)

    def steps(self):
        """Each step's name and change; every step also writes new lines, so
        that the server's count only agrees once a round has seen it."""
        log = self.log
        return (
            ("written", lambda: self.write(log, 200)),
            ("grown", lambda: self.write(log, 200)),
            # The server keeps writing the renamed file until it reopens its log.
            ("renamed", lambda: (os.rename(log, log + ".1"), self.write(log + ".1", 20), self.write(log, 200))),
            ("compressed", lambda: (subprocess.run(["gzip", log + ".1"], check=True), self.write(log, 100))),
            ("rotated", lambda: (self.rotate(), self.write(log, 150))),
            ("rotated again", lambda: (self.rotate(), self.write(log, 100))),
            ("copied and cut", lambda: (self.copy_and_cut(), self.write(log, 80))),
        )


def direct(env, folders, *window):
    done = subprocess.run([TARV, *(a for f in folders for a in ("--report", f)), "--format", "json", *window],
                          env=env, capture_output=True, text=True, timeout=300)
    return json.loads(done.stdout) if done.returncode == 0 else {"error": done.stderr[-300:]}


def served(port, query):
    status, body, _ = request("https://127.0.0.1:%d/api/report?%s" % (port, query), key=SERVER_KEY, timeout=300,
                              extra=["-k"])
    try:
        return json.loads(body) if status == 200 else {"status": status, "error": body[-300:].decode()}
    except ValueError:
        return {"status": status}


def analysis(report, chapter, name):
    for item in report.get("chapters", []):
        if item.get("id") == chapter:
            return item.get("analyses", {}).get(name, {})
    return {}


def figures(report, by_status=True):
    """What the reports must agree on: requests, each day's requests and
    errors and their minutes, the period, the status classes and, unless
    by_status is False, each status with its count (which a window over
    summaries counts for whole files, and says so)."""
    days = {d["date"]: (sum(d["requests"]), sum(d["errors4xx"]), sum(d["errors5xx"]))
            for d in analysis(report, "traffic", "overTime").get("days", [])}
    minutes = {d["date"]: (d["requests"], d["errors4xx"], d["errors5xx"])
               for d in analysis(report, "traffic", "overTime").get("days", []) if sum(d["requests"])}
    period = analysis(report, "inventory", "period")
    statuses = sorted((s["status"], s["requests"]) for s in analysis(report, "errors", "statusCodes").get("items", []))
    return {"requests": report.get("summary", {}).get("requests"), "days": days, "minutes": minutes,
            "period": (period.get("from"), period.get("to"), period.get("minutesWithTraffic")),
            "statuses": statuses if by_status else None,
            "classes": analysis(report, "overview", "keyNumbers").get("status"), "error": report.get("error")}


def day_figures(report, day):
    """figures() of a report of one day: only that day's series."""
    mine = figures(report, False)
    mine["days"] = {d: v for d, v in mine["days"].items() if d == day and v != (0, 0, 0)}
    return mine


def differences(mine, theirs):
    """The figures that differ, each as (the server's, the logs'); minute
    series only by the days that differ."""
    found = {k: (mine.get(k), theirs.get(k)) for k in theirs if k != "minutes" and mine.get(k) != theirs.get(k)}
    days = sorted(d for d in set(mine.get("minutes", {})) | set(theirs.get("minutes", {}))
                  if mine["minutes"].get(d) != theirs["minutes"].get(d))
    if days:
        found["minutes of"] = days
    return found


def stored(cluster, machine):
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(cluster, machine, "shop", "*.tarvsum")))


def listed(machine):
    return sorted(n + ".tarvsum" for n in os.listdir(machine.logs))


def main():
    work = tempfile.mkdtemp(prefix="tarv-fleet-")
    processes = []
    try:
        def environment(name):
            return dict(role_environment(work, name), TARV_TEST_MINUTE_SECONDS="12")

        server_env, pushing_env, pulled_env = environment("server"), environment("pushing"), environment("pulled")
        cluster = os.path.join(work, "cluster")
        pushing, pulled = Machine(work, "web07", 0), Machine(work, "web08", 37)
        agent_port, agent = start_role(TARV, pulled_env, "--agent", "--key", AGENT_KEY, "--store",
                                       os.path.join(work, "store-web08"), "--no-iis", "--cpu", "0", "--machine",
                                       "web08", "--interval", "5", "--agent-path", "shop=" + pulled.logs)
        processes.append(agent)
        port, server = start_role(TARV, server_env, "--server", "--key", SERVER_KEY, "--store", cluster,
                                  "--interval", "5", "--pull", "127.0.0.1:%d=%s" % (agent_port, AGENT_KEY))
        processes.append(server)
        url = "https://127.0.0.1:%d#%s" % (port, thumbprint(certificate_of(server_env)))
        _, pusher = start_role(TARV, pushing_env, "--agent", "--key", AGENT_KEY, "--store",
                               os.path.join(work, "store-web07"), "--no-iis", "--cpu", "0", "--machine", "web07",
                               "--interval", "5", "--agent-path", "shop=" + pushing.logs, "--push", url,
                               "--push-key", SERVER_KEY)
        processes.append(pusher)

        folders = [pushing.logs, pulled.logs]
        for (step, push_change), (_, pull_change) in zip(pushing.steps(), pulled.steps()):
            push_change()
            pull_change()
            want = figures(direct(server_env, folders))

            def agrees():
                return (all(stored(cluster, m.name) == listed(m) for m in (pushing, pulled))
                        and figures(served(port, "site=shop")) == want)

            check(wait_for(agrees, 90), "%s: the server keeps %r and %r for logs %r and %r; differs in %r"
                  % (step, stored(cluster, "web07"), stored(cluster, "web08"), listed(pushing), listed(pulled),
                     differences(figures(served(port, "site=shop")), want)))
        check(pushing.next == 1050 and figures(direct(server_env, [pushing.logs]))["requests"] == 1050,
              "the pushing agent's logs hold each line once")

        for machine in (pushing, pulled):
            mine, theirs = figures(served(port, "site=shop&machine=" + machine.name)), figures(
                direct(server_env, [machine.logs]))
            check(mine == theirs, "%s's report differs in %r" % (machine.name, differences(mine, theirs)))
        days = sorted(figures(direct(server_env, folders))["days"])
        check(len(days) >= 2, "the logs span days: %r" % days)
        reviewer = environment("reviewer")
        for day in days:
            theirs = day_figures(direct(server_env, folders, "--from", day, "--to", day), day)
            mine = day_figures(served(port, "site=shop&from=%s&to=%s" % (day, day)), day)
            check(mine == theirs, "the report of %s differs in %r" % (day, differences(mine, theirs)))
            done = subprocess.run([TARV, "--review", "--day", day, "--site", "shop", "--store", cluster],
                                  env=reviewer, capture_output=True, text=True, timeout=300)
            review = json.loads(done.stdout) if done.returncode == 0 else {"error": done.stderr}
            check(review.get("requests") == theirs["requests"] and not review.get("error"),
                  "the review of %s: %r, the logs %r requests" % (day, done.stdout[:300] or done.stderr,
                                                                 theirs["requests"]))

        stop_roles(processes)
        processes = []
    finally:
        end_roles(processes, work)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
