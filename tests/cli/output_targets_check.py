#!/usr/bin/env python3
"""Runs the built tarv with --out naming what a user's shell might: a link, a
FIFO another process reads, a device, a private file; and with a standard
output that cannot be written. Reads the results with the file system's own
view (lstat, readlink, the bytes).

usage: output_targets_check.py <tarv> <samples folder>
"""
import os
import stat
import subprocess
import sys
import tempfile
import threading

TARV, SAMPLES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
LOG = os.path.join(SAMPLES, "nginx", "access.log")
FAILURES = []


def run(args, **kwargs):
    return subprocess.run([TARV] + args, capture_output=True, timeout=300, **kwargs)


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_links(work):
    # A link in the same folder, a relative link into another folder, and a
    # chain of two: the file at the end of each is replaced, the links stay.
    os.mkdir(os.path.join(work, "real"))
    target = os.path.join(work, "real", "report.json")
    with open(target, "w") as f:
        f.write("old")
    os.symlink("real/report.json", os.path.join(work, "near"))
    os.symlink(os.path.join(work, "near"), os.path.join(work, "chain"))
    for name in ["near", "chain"]:
        link = os.path.join(work, name)
        result = run(["--report", LOG, "--out", link])
        check(result.returncode == 0, f"--out onto {name}: exit {result.returncode} {result.stderr!r}")
        check(os.path.islink(link), f"--out replaced the link {name} with a file")
        check(read(target).startswith(b"{"), f"--out through {name} left the linked file as it was")
    check(sorted(os.listdir(os.path.join(work, "real"))) == ["report.json"], "a temporary stayed beside the target")

    # A link to a file that does not exist yet: the file is made where it points.
    dangling = os.path.join(work, "dangling")
    os.symlink("real/new.json", dangling)
    result = run(["--report", LOG, "--out", dangling])
    check(result.returncode == 0 and os.path.islink(dangling) and read(os.path.join(work, "real", "new.json"))[:1] == b"{",
          f"--out onto a dangling link: exit {result.returncode} {result.stderr!r}")

    # A loop of links is an error, not a replaced link.
    os.symlink("loop-b", os.path.join(work, "loop-a"))
    os.symlink("loop-a", os.path.join(work, "loop-b"))
    result = run(["--report", LOG, "--out", os.path.join(work, "loop-a")])
    check(result.returncode == 1 and os.path.islink(os.path.join(work, "loop-a")),
          f"--out onto a loop of links: exit {result.returncode} {result.stderr!r}")


def check_standard_output_link(work):
    # A link to /proc/self/fd/1 (as /dev/stdout is) with standard output sent
    # to a file: the report lands in that file and the link stays a link.
    link = os.path.join(work, "stdout")
    os.symlink("/proc/self/fd/1", link)
    path = os.path.join(work, "stdout.json")
    with open(path, "wb") as sink:
        result = subprocess.run([TARV, "--report", LOG, "--out", link], stdout=sink, stderr=subprocess.PIPE,
                                timeout=300)
    check(result.returncode == 0, f"--out onto a link to standard output: exit {result.returncode} {result.stderr!r}")
    check(os.path.islink(link), "the link to standard output was replaced")
    check(read(path).startswith(b"{"), "the report did not reach the file behind standard output")


def check_fifo(work):
    # A FIFO read by another process, also behind a link: written through.
    fifo = os.path.join(work, "pipe")
    os.mkfifo(fifo)
    link = os.path.join(work, "pipe-link")
    os.symlink(fifo, link)
    for name in [fifo, link]:
        received = []
        reader = threading.Thread(target=lambda: received.append(read(fifo)))
        reader.start()
        result = run(["--report", LOG, "--format", "text", "--out", name])
        reader.join(60)
        check(result.returncode == 0, f"--out onto a FIFO ({name}): exit {result.returncode} {result.stderr!r}")
        check(received and received[0].startswith(b"Tarv "), f"the FIFO's reader got {received[:1]!r}")
        check(stat.S_ISFIFO(os.stat(fifo).st_mode) and os.path.islink(link), "the FIFO or its link was replaced")
    result = run(["--report", LOG, "--out", "/dev/null"])
    check(result.returncode == 0 and stat.S_ISCHR(os.stat("/dev/null").st_mode), "--out /dev/null")


def check_modes(work):
    # The replaced file keeps its mode; a new one gets 0644 less the umask.
    for mode in [0o600, 0o640, 0o755]:
        path = os.path.join(work, f"report-{mode:o}.json")
        with open(path, "w") as f:
            f.write("old")
        os.chmod(path, mode)
        result = run(["--report", LOG, "--out", path])
        got = stat.S_IMODE(os.stat(path).st_mode)
        check(result.returncode == 0 and got == mode, f"a {mode:o} report became {got:o}")
    linked = os.path.join(work, "private.json")
    with open(linked, "w") as f:
        f.write("old")
    os.chmod(linked, 0o600)
    os.symlink(linked, os.path.join(work, "private-link"))
    run(["--report", LOG, "--out", os.path.join(work, "private-link")])
    check(stat.S_IMODE(os.stat(linked).st_mode) == 0o600, "a 0600 file behind a link lost its mode")
    fresh = os.path.join(work, "fresh.json")
    result = subprocess.run(["sh", "-c", 'umask 027 && exec "$0" "$@"', TARV, "--report", LOG, "--out", fresh],
                            capture_output=True, timeout=300)
    check(result.returncode == 0 and stat.S_IMODE(os.stat(fresh).st_mode) == 0o640,
          f"a new report under umask 027 is {stat.S_IMODE(os.stat(fresh).st_mode):o}")
    if os.geteuid() == 0:
        owned = os.path.join(work, "owned.json")
        with open(owned, "w") as f:
            f.write("old")
        os.chown(owned, 65534, 65534)
        run(["--report", LOG, "--out", owned])
        info = os.stat(owned)
        check((info.st_uid, info.st_gid) == (65534, 65534), f"the owner became {info.st_uid}:{info.st_gid}")


def check_unwritable_standard_output():
    # Closed, or a device that is full: the text never reached anyone.
    for args in [["--help"], ["--version"], ["--explain", "404.13"], ["--explain", "404", "--format", "json"],
                 ["--audit", "5"], ["--settings"], ["--get", "tls"], ["--pair-key"], ["--reports"], ["--services"],
                 ["--ssh-passwords"], ["--ninja-fields"]]:
        for how in ["closed", "full"]:
            if how == "closed":
                result = subprocess.run(["sh", "-c", '"$0" "$@" >&-', TARV] + args, capture_output=True, timeout=60)
            else:
                with open("/dev/full", "wb") as full:
                    result = subprocess.run([TARV] + args, stdout=full, stderr=subprocess.PIPE, timeout=60)
            check(result.returncode == 1 and result.stderr == b"cannot write to standard output\n",
                  f"{args} with standard output {how}: exit {result.returncode} {result.stderr!r}")
        # No store holds no machine: --ninja-fields says so and fails.
        check(run(args).returncode == (1 if args == ["--ninja-fields"] else 0),
              f"{args} with a working standard output")


def check_folder_as_output(work):
    # Every mode that writes a file says so on a line that starts as its others do.
    for args in [["--report", LOG], ["--search", LOG, "status:200"], ["--summary", LOG]]:
        result = run(args + ["--out", work])
        check((result.returncode, result.stderr.decode().splitlines()[-1:]) ==
              (1, ["Tarv: cannot write %s: that is a folder" % work]), f"{args} --out a folder: {result.stderr!r}")


def main():
    with tempfile.TemporaryDirectory() as work:
        os.environ["TARV_PLATFORM_ROOT"] = os.path.join(work, "root")
        for step in [check_links, check_standard_output_link, check_fifo, check_modes, check_folder_as_output]:
            folder = os.path.join(work, step.__name__)
            os.mkdir(folder)
            step(folder)
        check_unwritable_standard_output()
    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
