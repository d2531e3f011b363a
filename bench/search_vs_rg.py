#!/usr/bin/env python3
"""Times `tarv --search` of a literal beside `rg -c` of the same literal over
one log file, alternating the two so that both see the same machine load, and
prints the best time of each and their ratio.

usage: search_vs_rg.py <tarv> <log file> <literal> [runs [tarv options...]]
(for example `4 --threads 1`)
"""
import subprocess
import sys
import time


def timed(args):
    start = time.perf_counter()
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    tarv, log, literal = sys.argv[1], sys.argv[2], sys.argv[3]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    options = sys.argv[5:]
    timed(["cat", log])  # into the page cache
    tarv_times, rg_times = [], []
    for _ in range(runs):
        rg_times.append(timed(["rg", "-c", "-F", literal, log]))
        tarv_times.append(timed([tarv, "--search", log, literal, "--out", "NUL"] + options))
    print(f"rg -c        best {min(rg_times):.2f} s of {runs}")
    print(f"tarv search  best {min(tarv_times):.2f} s of {runs}")
    print(f"ratio        {min(tarv_times) / min(rg_times):.2f}")


if __name__ == "__main__":
    main()
