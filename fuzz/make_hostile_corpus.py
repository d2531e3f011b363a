#!/usr/bin/env python3
"""Writes corpus files of crafted inputs that ask for far more memory or time
than their bytes justify, for the summary, flat_table and zip fuzz targets.

    make_hostile_corpus.py [corpus folder]   (default: fuzz/corpus beside this script)

summary: many empty day records, node series of one count each, minute counts
beyond the lines, many HTTP.sys
days, and endpoint-day entries whose stored hashes are all one value (keys
made to fit it). flat_table: entries that share one stored hash. The zip
target's overlapping archive is made by tests/data/zip/make_zips.py.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "analysis"))
from summary_reader import fmix64, hash_bytes  # noqa: E402

MASK = (1 << 64) - 1
DAY_FACTOR = 0x9E3779B97F4A7C15


def u32(v):
    return struct.pack("<I", v)


def u64(v):
    return struct.pack("<Q", v & MASK)


def empty_summary():
    """A summary of an empty analysis, as WriteSummary writes it, split where
    the day count, the endpoint-day table and the HTTP.sys day count start."""
    head = b"TARVSUM\0" + u32(4) + u32(0) * 4 + u64(0) * 2 + u64(1) + u64(0) * 3 + u32(0)
    head += u64(0) * 18
    for count in (4, 22, 8, 1000, 896):
        head += u32(count) + u64(0) * count
    endpoints = u64(0)
    tables_after = u64(0) * 21
    sketches = (u32(16384) + b"\0" * 16384) * 2
    httperr = u64(0) * 4 + u32(7) + u64(0) * 7 + u64(0) * 4
    return head, endpoints, tables_after, sketches, httperr


def assemble(days=b"", day_count=0, endpoint_days=b"", endpoint_day_count=0, error_days=b"", error_day_count=0,
             lines=0):
    head, endpoints, tables_after, sketches, httperr = empty_summary()
    at = head.index(u64(0) * 18) + 8  # the second counter: lines
    head = head[:at] + u64(lines) + head[at + 8:]
    return (head + u64(day_count) + days + endpoints + u64(endpoint_day_count) + endpoint_days + tables_after +
            sketches + httperr + u64(error_day_count) + error_days + u64(0))


def civil(n):
    """The n-th date from 2026-01-01 as yyyymmdd."""
    lengths = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    year, month, day = 2026, 1, 1
    for _ in range(n):
        leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
        last = lengths[month - 1] + (1 if month == 2 and leap else 0)
        day += 1
        if day > last:
            day, month = 1, month + 1
            if month > 12:
                month, year = 1, year + 1
    return year * 10000 + month * 100 + day


def empty_day(date, nodes=u64(0)):
    return u32(date) + u32(0) * 4 + u32(86400) + u32(0) + u32(86401) + u32(0) + u32(0) + u32(0) + nodes


def status_day(date, minutes):
    """A day whose status minutes (1,440 x 6) are the given counts from the first on."""
    return u32(date) + u32(len(minutes)) + b"".join(u32(m) for m in minutes) + empty_day(date)[8:]


def unfmix64(x):
    x ^= x >> 33
    x = (x * pow(0xC4CEB9FE1A85EC53, -1, 1 << 64)) & MASK
    x ^= x >> 33
    x = (x * pow(0xFF51AFD7ED558CCD, -1, 1 << 64)) & MASK
    x ^= x >> 33
    return x


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    files = {}
    files["summary/hostile_empty_days"] = assemble(b"".join(empty_day(civil(d)) for d in range(1000)), 1000)
    nodes = u64(500)
    for n in range(500):
        key = b"node%d" % n
        nodes += u64(hash_bytes(key)) + u32(len(key)) + key + u32(1) + u32(5)
    files["summary/hostile_node_series"] = assemble(empty_day(20260101, nodes), 1)
    files["summary/hostile_httperr_days"] = assemble(
        error_days=b"".join(u32(civil(d)) + u32(0) for d in range(1000)), error_day_count=1000)
    # Minute counts beyond the file's lines: 80 lines, two 2^32 - 1 counts.
    files["summary/v4_minute_counts_beyond_the_lines"] = assemble(
        status_day(20260101, [0xFFFFFFFF, 0xFFFFFFFF]), 1, lines=80)
    shared = 0x5555555555555555
    assert fmix64(unfmix64(shared)) == shared
    entries = b""
    for d in range(1500):
        date = civil(d)
        endpoint = unfmix64(shared) ^ ((date * DAY_FACTOR) & MASK)
        entries += u64(shared) + u32(12) + u64(endpoint) + u32(date) + u64(1) * 4
    files["summary/hostile_endpoint_days_one_hash"] = assemble(endpoint_days=entries, endpoint_day_count=1500)
    table = u64(1500)
    for n in range(1500):
        key = b"/k%d" % n
        table += u64(7) + u32(len(key)) + key + u64(1)
    files["flat_table/hostile_one_hash"] = table
    for name, data in files.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
