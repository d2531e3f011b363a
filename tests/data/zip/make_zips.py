#!/usr/bin/env python3
"""Writes the zip archives the zip reader tests use into the folder given.

    make_zips.py <folder> [archive ...]

Without names it makes the small archives kept in tests/data/zip; far and many
are made by the tests themselves (far is a sparse file beyond 4 GiB, many holds
65,536 entries). Most are made by Python's zipfile and the zip tool; names in
code page 437 and undecodable names are patched into zipfile's output, and the
entry with sizes beyond 4 GiB is assembled by hand. The content of an entry a
test compares is also written as <archive>.<entry>.txt.
"""
import os
import struct
import subprocess
import sys
import zipfile


def log_text(lines, seed):
    return "".join(
        "2024-01-%02d %02d:%02d:%02d 10.0.%d.%d GET /api/items/%d - 443 - 203.0.113.%d curl/8.4.0 - %d 0 0 %d\r\n"
        % (1 + i % 28, i % 24, i % 60, (i * 7) % 60, seed, i % 256, i * seed, i % 200,
           (200, 304, 404, 500)[i % 4], (i * 13) % 1000)
        for i in range(lines)).encode()


def patch(path, old, new):
    """Replaces a name's bytes in both headers (same length)."""
    assert len(old) == len(new)
    with open(path, "rb") as f:
        data = f.read()
    assert data.count(old) == 2, (path, old)
    with open(path, "wb") as f:
        f.write(data.replace(old, new))


def basic(folder):
    path = os.path.join(folder, "basic.zip")
    deflated = log_text(300, 1)
    stored = log_text(60, 2)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("logs/", (2024, 1, 1, 0, 0, 0)), b"")
        info = zipfile.ZipInfo("logs/u_ex240101.log", (2024, 1, 1, 13, 45, 30))
        z.writestr(info, deflated, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("stored.log", (1980, 1, 1, 0, 0, 0)), stored, compress_type=zipfile.ZIP_STORED)
        z.writestr(zipfile.ZipInfo("lzma.log", (2024, 2, 29, 23, 59, 58)), stored, compress_type=zipfile.ZIP_LZMA)
        z.writestr(zipfile.ZipInfo("bad-date.log", (2023, 2, 30, 12, 0, 0)), b"x")
        z.writestr(zipfile.ZipInfo("Xber.log", (2024, 1, 1, 0, 0, 0)), b"cp437")
        z.writestr(zipfile.ZipInfo("YY-cp437.log", (2024, 1, 1, 0, 0, 0)), b"cp437 pair")
        z.writestr(zipfile.ZipInfo("\u00fcberall.log", (2024, 1, 1, 0, 0, 0)), b"utf-8")
        z.writestr(zipfile.ZipInfo("\u00e4-bad.log", (2024, 1, 1, 0, 0, 0)), b"undecodable")
    patch(path, b"Xber.log", b"\x81ber.log")
    patch(path, b"YY-cp437.log", b"\xc3\xbc-cp437.log")
    patch(path, "\u00e4-bad.log".encode(), b"\xff\xa4-bad.log")
    for name, data in (("u_ex240101.log", deflated), ("stored.log", stored)):
        with open(os.path.join(folder, "basic.zip." + name + ".txt"), "wb") as f:
            f.write(data)


def comment(folder):
    with zipfile.ZipFile(os.path.join(folder, "comment.zip"), "w") as z:
        z.writestr("a.log", log_text(10, 3), compress_type=zipfile.ZIP_DEFLATED)
        z.comment = b"c" * 65535


def empty(folder):
    with zipfile.ZipFile(os.path.join(folder, "empty.zip"), "w"):
        pass


def forced_zip64(folder):
    """ZIP64 extra fields in the local header, written by force_zip64."""
    data = log_text(100, 4)
    with zipfile.ZipFile(os.path.join(folder, "forced.zip"), "w", compression=zipfile.ZIP_DEFLATED) as z:
        with z.open("forced.log", "w", force_zip64=True) as entry:
            entry.write(data)
    with open(os.path.join(folder, "forced.zip.forced.log.txt"), "wb") as f:
        f.write(data)


def far(folder):
    """A sparse archive whose entries and directory start beyond 4 GiB, so
    that zipfile writes ZIP64 offsets and end records."""
    data = log_text(200, 5)
    with open(os.path.join(folder, "far.zip"), "wb") as f:
        f.seek(5 << 30)
        with zipfile.ZipFile(f, "w", compression=zipfile.ZIP_DEFLATED) as z:
            z.writestr("far.log", data)
            z.writestr("far-stored.log", data, compress_type=zipfile.ZIP_STORED)
    with open(os.path.join(folder, "far.zip.far.log.txt"), "wb") as f:
        f.write(data)


def huge_sizes(folder):
    """One entry whose central header gives sizes of 5 and 6 GiB in a ZIP64
    extra field (after an unrelated extra record); its data is not there."""
    name = b"huge.log"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, len(name), 0) + name
    other = struct.pack("<HH", 0x5455, 5) + b"\x01\x00\x00\x00\x00"
    zip64 = struct.pack("<HHQQ", 0x0001, 16, 6 << 30, 5 << 30)
    extra = other + zip64
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0, 0x2821, 0, 0xFFFFFFFF, 0xFFFFFFFF,
                          len(name), len(extra), 0, 0, 0, 0, 0) + name + extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    with open(os.path.join(folder, "huge.zip"), "wb") as f:
        f.write(local + central + end)


def overlap(folder):
    """Three central entries whose local header offsets all point at one
    deflated stream, and a fourth whose header lies inside that stream."""
    data = log_text(200, 7)
    path = os.path.join(folder, "overlap.zip")
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("a.log", (2024, 1, 1, 0, 0, 0)), data, compress_type=zipfile.ZIP_DEFLATED)
    with open(path, "rb") as f:
        whole = f.read()
    directory_at = struct.unpack("<I", whole[-6:-2])[0]
    local = whole[:directory_at]
    record = whole[directory_at:-22]
    name_length = struct.unpack("<H", record[28:30])[0]
    records = b""
    for name, offset in ((b"a.log", 0), (b"b.log", 0), (b"c.log", 0), (b"d.log", 40)):
        assert len(name) == name_length
        records += record[:42] + struct.pack("<I", offset) + name + record[46 + name_length:]
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 4, 4, len(records), len(local), 0)
    with open(path, "wb") as f:
        f.write(local + records + end)


def encrypted(folder):
    plain = os.path.join(folder, "secret.log")
    with open(plain, "wb") as f:
        f.write(log_text(20, 6))
    subprocess.run(["zip", "-q", "-j", "-P", "secret", os.path.join(folder, "encrypted.zip"), plain], check=True)
    os.remove(plain)


def many(folder):
    """More than 65,535 entries: zipfile writes ZIP64 end records."""
    with zipfile.ZipFile(os.path.join(folder, "many.zip"), "w") as z:
        for i in range(65536):
            z.writestr("m/%05d.log" % i, b"")


MAKERS = {"basic": basic, "comment": comment, "empty": empty, "forced": forced_zip64, "huge": huge_sizes,
          "overlap": overlap, "encrypted": encrypted, "far": far, "many": many}
KEPT = ("basic", "comment", "empty", "forced", "huge", "overlap", "encrypted")


def main():
    folder = sys.argv[1]
    for name in sys.argv[2:] or KEPT:
        MAKERS[name](folder)


if __name__ == "__main__":
    main()
