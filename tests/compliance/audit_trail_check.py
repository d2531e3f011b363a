#!/usr/bin/env python3
"""The audit trail's last lines from outside: `tarv --audit N` on trails of
300 MB and of more than 4 GiB (sparse files, written directly, with records
at their end) shows the last records and reads only the end of the file, as
its peak memory shows; a trail that cannot be read ends with an error.

usage: audit_trail_check.py <tarv>
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish  # noqa: E402

TARV = sys.argv[1]


def record(target):
    return ('{"at":"2026-01-01T00:00:00Z","what":"report","target":"%s","status":200}\r\n' % target).encode()


def audit(env, lines):
    """Exit code, standard output, standard error and peak memory (KiB) of
    `tarv --audit lines`."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([TARV, "--audit", str(lines)], env=env, stdout=out, stderr=err)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return process.returncode, out.read().decode(), err.read().decode(), usage.ru_maxrss


def sparse_trail(path, size):
    """A trail of `size` bytes: old records, a hole, and three new records."""
    tail = record("new-1") + record("new-2") + record("new-3")
    with open(path, "wb") as f:
        f.write(record("old-1") + record("old-2"))
        f.truncate(size - len(tail))
        f.seek(size - len(tail))
        f.write(tail)


def main():
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"))
        for size in (300 * 1024 * 1024, 4 * 1024 * 1024 * 1024 + 4096):
            trail = os.path.join(work, "audit-%d.log" % size)
            sparse_trail(trail, size)
            env["TARV_AUDIT"] = trail
            for lines, targets in ((1, ["new-3"]), (2, ["new-3", "new-2"])):
                code, out, err, peak = audit(env, lines)
                check(code == 0, "--audit %d of %d bytes: exit %d %s" % (lines, size, code, err))
                try:
                    entries = json.loads(out)["entries"]
                except (ValueError, KeyError):
                    entries = None
                check(entries is not None and [e.get("target") for e in entries] == targets,
                      "--audit %d of %d bytes gives the last records: %r" % (lines, size, out[:300]))
                check(peak < 64 * 1024, "--audit %d of %d bytes peaked at %d KiB" % (lines, size, peak))
            os.remove(trail)

        env["TARV_AUDIT"] = work
        code, out, err, _ = audit(env, 5)
        check(code != 0 and "cannot be read" in err and out == "",
              "a folder as the trail is an error: exit %d, %r, %r" % (code, out, err))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
