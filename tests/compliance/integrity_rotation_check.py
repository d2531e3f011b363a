#!/usr/bin/env python3
"""Sealed logs through rotation with the built `tarv --agent --once` and
`tarv --integrity`: a sealed log renamed and then gzipped, and one rotated by
the system's logrotate with `compress` and `rotate 1`, keep their seals in the
compressed files; a sealed log that retention removes once it is older than
the store keeps logs is retired, no alarm; one removed before stays missing.
A table of the rotations logrotate does (create, copytruncate, compress,
delaycompress, rotate 1), each with the clock inside and past the store's
window, gives each seal the state of where its bytes went.

usage: integrity_rotation_check.py <tarv>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish  # noqa: E402

TARV = sys.argv[1]
KEEP_DAYS = 2


def write_log(path, tag, count=40, age=3 * 3600):
    with open(path, "w") as f:
        for i in range(count):
            f.write('192.0.2.%d - - [16/Dec/2026:09:%02d:00 +0000] "GET /%s/%d HTTP/1.1" 200 %d "-" "x"\n'
                    % (i % 200, i % 60, tag, i, 100 + i))
    past = time.time() - age
    os.utime(path, (past, past))


def agent_round(env, store, folder, clock=None):
    run_env = dict(env, TARV_TEST_CLOCK=str(int(clock))) if clock else env
    done = subprocess.run([TARV, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0",
                           "--keep-days", str(KEEP_DAYS), "--agent-path", "shop=" + folder],
                          capture_output=True, text=True, env=run_env, timeout=300)
    check(done.returncode == 0, "agent round: %d %r" % (done.returncode, done.stderr))
    return done.stderr


def integrity(env, store):
    done = subprocess.run([TARV, "--integrity", "--store", store], capture_output=True, text=True, env=env,
                          timeout=60)
    try:
        return done.returncode, json.loads(done.stdout)
    except ValueError:
        check(False, "--integrity printed no JSON: %r %r" % (done.stdout, done.stderr))
        return done.returncode, {}


def states(report):
    return [(os.path.basename(f["path"]), f["state"]) for f in report.get("files", [])]


def moved_then_gzipped(work, env):
    folder, store = os.path.join(work, "mv-logs"), os.path.join(work, "mv-store")
    os.makedirs(folder)
    log = os.path.join(folder, "access.log")
    write_log(log, "mv")
    agent_round(env, store, folder)
    code, report = integrity(env, store)
    check(code == 0 and states(report) == [("access.log", "ok")], "sealed: %d %r" % (code, report))
    os.rename(log, log + ".1")
    subprocess.run(["gzip", log + ".1"], check=True)
    said = agent_round(env, store, folder)
    check("gone" not in said and "changed" not in said, "no alarm for the compressed log: %r" % said)
    code, report = integrity(env, store)
    check(code == 0 and states(report) == [("access.log.1.gz", "ok")] and report["files"][0].get("compressed"),
          "mv then gzip: %d %r" % (code, report))
    # Removed long before the store lets logs go: an alarm.
    os.remove(log + ".1.gz")
    said = agent_round(env, store, folder)
    check("1 gone" in said, "the warning of the round: %r" % said)
    code, report = integrity(env, store)
    check(code == 1 and states(report) == [("access.log.1.gz", "missing")], "removed early: %d %r" % (code, report))


def logrotated(work, env):
    folder, store = os.path.join(work, "lr-logs"), os.path.join(work, "lr-store")
    os.makedirs(folder)
    log = os.path.join(folder, "access.log")
    conf, state = os.path.join(work, "logrotate.conf"), os.path.join(work, "logrotate.state")
    with open(conf, "w") as f:
        f.write("%s {\n    rotate 1\n    compress\n    missingok\n}\n" % log)
    os.chmod(conf, 0o644)

    def rotate():
        done = subprocess.run(["logrotate", "-f", "-s", state, conf], capture_output=True, text=True, timeout=60)
        check(done.returncode == 0, "logrotate: %r" % done.stderr)

    write_log(log, "first")
    agent_round(env, store, folder)
    rotate()
    said = agent_round(env, store, folder)
    check("gone" not in said and "changed" not in said, "no alarm after compress: %r" % said)
    code, report = integrity(env, store)
    check(code == 0 and states(report) == [("access.log.1.gz", "ok")], "compressed by logrotate: %d %r" % (code, report))

    # The next log is sealed, then rotated: `rotate 1` removes the first
    # one's compressed file and gives its name to the second. Once past the
    # store's window, the first is retired and the second followed.
    write_log(log, "second")
    agent_round(env, store, folder)
    rotate()
    said = agent_round(env, store, folder, clock=time.time() + (KEEP_DAYS + 1) * 86400)
    check("gone" not in said and "changed" not in said, "no alarm after rotate 1: %r" % said)
    code, report = integrity(env, store)
    check(code == 0 and states(report) == [("access.log.1.gz", "retired"), ("access.log.1.gz", "ok")]
          and report.get("retired") == 1, "rotate 1: %d %r" % (code, report))


# (name, directives, rotations, where the first log's bytes go, its state
# inside the store's window, and past it)
ROTATIONS = [
    ("create", "rotate 5\n    create\n", 1, "access.log.1", "ok", "ok"),
    ("copytruncate", "rotate 5\n    copytruncate\n", 1, "access.log.1", "ok", "ok"),
    ("compress", "rotate 5\n    compress\n", 1, "access.log.1.gz", "ok", "ok"),
    ("delaycompress", "rotate 5\n    compress\n    delaycompress\n    create\n", 2, "access.log.2.gz", "ok", "ok"),
    ("rotate 1", "rotate 1\n    compress\n", 2, "access.log.1.gz", "missing", "retired"),
]


def rotation_table(work, env):
    for name, directives, rotations, went, inside, past in ROTATIONS:
        for clock, want in (("inside", inside), ("past", past)):
            case = "%s, %s the window" % (name, clock)
            base = os.path.join(work, "table-%s-%s" % (name.replace(" ", ""), clock))
            folder, store = base + "-logs", base + "-store"
            os.makedirs(folder)
            log = os.path.join(folder, "access.log")
            conf, state = base + ".conf", base + ".state"
            with open(conf, "w") as f:
                f.write("%s {\n    %s    missingok\n}\n" % (log, directives))
            os.chmod(conf, 0o644)
            write_log(log, "first")
            agent_round(env, store, folder)
            for turn in range(rotations):
                done = subprocess.run(["logrotate", "-f", "-s", state, conf], capture_output=True, text=True,
                                      timeout=60)
                check(done.returncode == 0, "%s: logrotate: %r" % (case, done.stderr))
                # The server writes on into the log begun anew, and the next
                # log is sealed before the next rotation.
                write_log(log, "next%d" % turn)
                if turn + 1 < rotations:
                    agent_round(env, store, folder)
            later = time.time() + (KEEP_DAYS + 1) * 86400 if clock == "past" else None
            agent_round(env, store, folder, clock=later)
            code, report = integrity(env, store)
            got = states(report)
            first = (report.get("files") or [{}])[0]
            check(first.get("state") == want and (want == "missing" or os.path.basename(first["path"]) == went),
                  "%s: the first log's seal: %r" % (case, got))
            check(all(s == "ok" for _, s in got[1:]) and code == (1 if want == "missing" else 0),
                  "%s: the others, and the exit code: %d %r" % (case, code, got))


def main():
    work = tempfile.mkdtemp(prefix="tarv-integrity-rotation-")
    try:
        env = {k: v for k, v in os.environ.items() if not k.startswith("TARV_")}
        env.update(TARV_PLATFORM_ROOT=os.path.join(work, "root"), TARV_IIS_CONFIG=os.path.join(work, "none.config"))
        moved_then_gzipped(work, env)
        logrotated(work, env)
        rotation_table(work, env)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
