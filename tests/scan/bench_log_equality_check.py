#!/usr/bin/env python3
"""The generated benchmark log, with its several "#Fields:" sets, heavy
clients and login bursts crossing every block border, gives the same summary
file, byte for byte, on one thread and on several.

usage: bench_log_equality_check.py SCAN_FILE MAKE_BENCH_LOGS
"""
import os
import subprocess
import sys
import tempfile


def main():
    scan, make = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "u_ex.log")
        subprocess.run([sys.executable, make, log, "96M"], check=True, stdout=subprocess.DEVNULL)
        summaries = {}
        for threads in (1, 3, 8):
            out = os.path.join(work, f"{threads}.sum")
            subprocess.run([scan, log, str(threads), "--summary", out], check=True, stdout=subprocess.DEVNULL)
            with open(out, "rb") as f:
                summaries[threads] = f.read()
        failed = False
        for threads in (3, 8):
            one, many = summaries[1], summaries[threads]
            if one != many:
                at = next((i for i, (a, b) in enumerate(zip(one, many)) if a != b), min(len(one), len(many)))
                print(f"{threads} threads: summary of {len(many)} bytes parts from one thread's "
                      f"({len(one)} bytes) at byte {at}")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
