#!/usr/bin/env python3
"""An independent reader of summary files, written from the format's
description and sharing nothing with the program's code.

It walks a summary item by item, checks every count, size and offset (the
fixed lengths the writer uses, the payload size of each table, the
run-encoded arrays, the key hashes, the dates) and that the walk ends exactly
at the end of the file. With --expect name=value it also checks figures the
caller knows: header fields, counters, table sizes and item offsets.

Exit status 0 when everything holds; 1 with the first failure on stderr.

usage: summary_reader.py FILE [--expect name=value]... [--dump]
"""

import datetime
import struct
import sys

MASK64 = (1 << 64) - 1

# The program's string hash, as described for text keys.
W0 = 0xA0761D6478BD642F
W1 = 0xE7037ED1A0B428DB
W2 = 0x8EBC6AF09C88C6E3


def mix(a, b):
    product = (a & MASK64) * (b & MASK64)
    return (product & MASK64) ^ (product >> 64)


def hash_bytes(data):
    n = len(data)

    def r64(at):
        return struct.unpack_from("<Q", data, at)[0]

    def r32(at):
        return struct.unpack_from("<I", data, at)[0]

    seed = mix(W2, n ^ W1) ^ W0
    a = b = 0
    if n > 16:
        left, at = n, 0
        while left > 16:
            seed = mix(seed ^ r64(at + 8), r64(at) ^ W1)
            at += 16
            left -= 16
        a, b = r64(n - 16), r64(n - 8)
    elif n >= 4:
        d = (n >> 1) & ~3
        a = (r32(0) << 32) | r32(d)
        b = (r32(n - 4) << 32) | r32(n - 4 - d)
    elif n > 0:
        a = (data[0] << 16) | (data[n >> 1] << 8) | data[n - 1]
    t = mix(b ^ seed, a ^ W1) ^ W0
    return mix(n ^ seed ^ W2, t)


def fmix64(x):
    x &= MASK64
    x ^= x >> 33
    x = (x * 0xFF51AFD7ED558CCD) & MASK64
    x ^= x >> 33
    x = (x * 0xC4CEB9FE1A85EC53) & MASK64
    x ^= x >> 33
    return x


DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]


def real_date(value):
    year, month, day = value // 10000, value // 100 % 100, value % 100
    if not (1970 <= year <= 9999 and 1 <= month <= 12):
        return False
    length = DAYS_IN_MONTH[month - 1]
    if month == 2 and year % 4 == 0 and (year % 100 != 0 or year % 400 == 0):
        length = 29
    return 1 <= day <= length


class Bad(Exception):
    pass


class Walker:
    def __init__(self, data):
        self.data = data
        self.at = 0
        self.facts = {}

    def need(self, n, what):
        if n < 0 or self.at + n > len(self.data):
            raise Bad(f"{what}: {n} bytes at offset {self.at}, only {len(self.data) - self.at} left")

    def take(self, fmt, what):
        size = struct.calcsize(fmt)
        self.need(size, what)
        values = struct.unpack_from(fmt, self.data, self.at)
        self.at += size
        return values if len(values) > 1 else values[0]

    def u32(self, what):
        return self.take("<I", what)

    def u64(self, what):
        return self.take("<Q", what)

    def i64(self, what):
        return self.take("<q", what)

    def raw(self, n, what):
        self.need(n, what)
        out = self.data[self.at:self.at + n]
        self.at += n
        return out

    def string(self, what):
        return self.raw(self.u32(what + " length"), what)

    def counted(self, element, expected, what):
        """A u32-counted array that the writer always writes with `expected`
        elements of struct format `element`."""
        n = self.u32(what + " count")
        if n != expected:
            raise Bad(f"{what}: count {n}, expected {expected}")
        size = struct.calcsize("<" + element)
        return struct.unpack_from(f"<{n}{element}", self.raw(n * size, what))

    def counted_up_to(self, element, limit, what):
        """A u32-counted array that the writer writes up to its last value
        that is not zero (the latency up to its last minute that holds one),
        at most `limit` elements of struct format `element`."""
        n = self.u32(what + " count")
        if n > limit:
            raise Bad(f"{what}: count {n}, more than {limit}")
        size = struct.calcsize("<" + element)
        return struct.unpack_from(f"<{n}{element}", self.raw(n * size, what))

    def note(self, name, value):
        self.facts[name] = value


def section(w, index):
    what = f"section {index}"
    w.u64(what + " offset")
    w.string(what + " label")
    w.counted("b", 128, what + " column map")
    w.counted("i", 22, what + " field map")
    for k in range(w.u32(what + " column names")):
        w.string(f"{what} column name {k}")
    last = w.i64(what + " last column")
    if not -(1 << 31) <= last < (1 << 31):
        raise Bad(f"{what}: last column {last} is not a sign-extended i32")
    w.u64(what + " schema id")
    w.counted("B", 7, what + " flags")
    name = w.string(what + " format name").decode("ascii", "replace")
    if name not in FORMAT_NAMES:
        raise Bad(f"{what}: format name {name!r}")
    for k in range(w.u32(what + " steps")):
        w.string(f"{what} step {k} literal")
        field = w.i64(f"{what} step {k} field")
        if not -(1 << 31) <= field < (1 << 31):
            raise Bad(f"{what}: step field {field} is not a sign-extended i32")


FORMAT_NAMES = ("w3c", "common", "combined", "vhost_combined", "json", "custom")


def text(w, what):
    return w.raw(varint(w, what + " length"), what)


def signed32(w, what):
    value = zigzag_value(varint(w, what))
    if not -(1 << 31) <= value < (1 << 31):
        raise Bad(f"{what}: {value} does not fit in 32 bits")
    return value


# Version 7: column names the parsers know, by index, with the field each
# usually maps to (-1: none; a name written as text is expected to map to
# none); the list only grows at its end.
KNOWN_COLUMNS = [
    ("date", 0), ("time", 1), ("s-sitename", 2), ("s-computername", 3), ("s-ip", 4), ("cs-method", 5),
    ("cs-uri-stem", 6), ("cs-uri-query", 7), ("s-port", 8), ("cs-username", 9), ("c-ip", 10),
    ("cs-version", 11), ("cs(User-Agent)", 12), ("cs(Referer)", 13), ("cs-host", 14), ("sc-status", 15),
    ("sc-substatus", 16), ("sc-win32-status", 17), ("sc-bytes", 18), ("cs-bytes", 19), ("time-taken", 20),
    ("X-Forwarded-For", 21), ("cs(user-agent)", 12), ("cs(referer)", 13), ("cs(Cookie)", -1),
    ("cs(cookie)", -1), ("x-forwarded-for", 21), ("OriginalIP", 21), ("vhost", 2), ("remote_addr", 10),
    ("ident", -1), ("remote_user", 9), ("time_local", 0), ("request", 5), ("status", 15),
    ("body_bytes_sent", 18), ("http_referer", 13), ("http_user_agent", 12), ("request_time", 20),
    ("request_time_us", 20), ("http_x_forwarded_for", 21), ("time_iso8601", 0), ("bytes_sent", 18),
    ("request_length", 19), ("server_name", 2), ("host", 14), ("http_host", 14), ("server_port", 8),
    ("server_addr", 4), ("request_method", 5), ("server_protocol", 11), ("hostname", 3), ("request_uri", 6),
    ("uri", 6), ("args", 7), ("query_string", 7),
]


def packed_section(w, index):
    """Version 7: numbers as varints; column names as a code (odd: a known
    name's index shifted left; even: the text's length shifted left, then the
    text); the column map as packed runs of its differences from the field
    each name usually maps to, the field map as runs of its differences from
    the first column the column map gives each field; the last column, the
    flags as bits, the trailing time, the format's name as an index, the
    schema's rule (0: the id follows; 1: the names joined by blanks; 2: the
    format's name, then the names) and the steps."""
    what = f"section {index}"
    varint(w, what + " offset")
    text(w, what + " label")
    column_field = [-1] * 128  # a known name's field; none for a name written as text
    for k in range(varint(w, what + " column names")):
        code = varint(w, f"{what} column name {k}")
        if code & 1:
            if code >> 1 >= len(KNOWN_COLUMNS):
                raise Bad(f"{what}: known column {code >> 1}")
            if k < 128:
                column_field[k] = KNOWN_COLUMNS[code >> 1][1]
        else:
            w.raw(code >> 1, f"{what} column name {k}")
    differences = packed_runs(w, "i", 128, what + " column map", keep=True)
    column_field = [f + d for f, d in zip(column_field, differences)]
    if any(not -1 <= f < 22 for f in column_field):
        raise Bad(f"{what}: column map beyond the fields")
    differences = packed_runs(w, "q", 22, what + " field map", keep=True)
    for f in range(22):
        expected = column_field.index(f) if f in column_field else -1
        if not -1 <= expected + differences[f] < (1 << 31):
            raise Bad(f"{what}: field {f} at column {expected + differences[f]}")
    signed32(w, what + " last column")
    if w.raw(1, what + " flags")[0] >= 64:
        raise Bad(f"{what}: flag bits beyond the six")
    w.raw(1, what + " trailing time")
    varint(w, what + " format name")  # an index; one beyond the names reads as the first
    rule = varint(w, what + " schema rule")
    if rule > 2:
        raise Bad(f"{what}: schema rule {rule}")
    if rule == 0:
        w.u64(what + " schema id")
    for k in range(varint(w, what + " steps")):
        text(w, f"{what} step {k} literal")
        signed32(w, f"{what} step {k} field")


def varint(w, what):
    value, shift = 0, 0
    while True:
        byte = w.take("<B", what)
        value |= (byte & 0x7F) << shift
        if not byte & 0x80:
            break
        shift += 7
        if shift > 63:
            raise Bad(f"{what}: varint longer than 10 bytes")
    if value >> 64:
        raise Bad(f"{what}: varint beyond 64 bits")
    return value


SIGNED = {"b", "h", "i", "q"}
LIMITS = {"B": 8, "H": 16, "I": 32, "Q": 64, "b": 8, "h": 16, "i": 32, "q": 64}


def zigzag_value(code):
    return (code >> 1) ^ -(code & 1)


def packed_runs(w, element, length, what, keep=False, origin=0):
    """Version 6: per run a head, ((gap << 3) | last | length) + 1 with a
    length of 1 to 3 in the low bits (0: the length follows as a varint) and
    bit 2 set on the series' last run, then its values as varints (zigzag
    when signed); a lone 0 head is an empty series. The first run's gap is
    its zigzag offset from the series' origin, a later run's the zeros after
    the run before, less one."""
    end = None
    total = 0
    found = [0] * length if keep else None
    r = 0
    while True:
        head = varint(w, f"{what} run {r} head")
        if head == 0:
            if end is not None:
                raise Bad(f"{what}: an empty head after run {r - 1}")
            break
        gap, last, n = (head - 1) >> 3, (head - 1) & 4, (head - 1) & 3
        if n == 0:
            n = varint(w, f"{what} run {r} length")
            if n <= 3:
                raise Bad(f"{what}: run {r} of {n} values with its length apart")
        start = origin + zigzag_value(gap) if end is None else end + 1 + gap
        if start < 0 or start + n > length:
            raise Bad(f"{what}: run {r} ({start}, {n}) outside {length}")
        bits = LIMITS[element]
        low, high = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if element in SIGNED else (0, (1 << bits) - 1)
        for k in range(n):
            code = varint(w, f"{what} run {r} value")
            value = zigzag_value(code) if element in SIGNED else code
            if value == 0 or not low <= value <= high:
                raise Bad(f"{what}: run {r} value {value}")
            total += value
            if found is not None:
                found[start + k] = value
        end = start + n
        r += 1
        if last:
            break
    return found if keep else total


def packed_image(w, size, what):
    """Version 6 payloads: the image's little-endian 32-bit words as packed
    runs."""
    packed_runs(w, "I", size // 4, what)


def varints(w, expected, what):
    """Version 6 counters: a varint count of varints."""
    n = varint(w, what + " count")
    if n != expected:
        raise Bad(f"{what}: count {n}, expected {expected}")
    return [varint(w, what) for _ in range(n)]


def day_date(w, previous, what):
    """Version 6 dates: zigzag days from the date before (from 1970-01-01)."""
    day = previous + zigzag_value(varint(w, what + " date"))
    if not 0 <= day <= 2932896:
        raise Bad(f"{what}: day {day}")
    d = datetime.date(1970, 1, 1) + datetime.timedelta(days=day)
    return day, d.year * 10000 + d.month * 100 + d.day


def runs(w, element, length, what, keep=False):
    stored = w.u32(what + " length")
    if stored != length:
        raise Bad(f"{what}: length {stored}, expected {length}")
    count = w.u32(what + " runs")
    end = -1
    total = 0
    found = [0] * length if keep else None
    size = struct.calcsize("<" + element)
    for r in range(count):
        start = w.u32(f"{what} run {r} start")
        n = w.u32(f"{what} run {r} length")
        if start <= end or n == 0 or start + n > length:
            raise Bad(f"{what}: run {r} ({start}, {n}) is not a maximal run after {end}")
        values = struct.unpack_from(f"<{n}{element}", w.raw(n * size, what))
        if 0 in values:
            raise Bad(f"{what}: run {r} holds a zero")
        total += sum(values)
        if found is not None:
            found[start:start + n] = values
        end = start + n
    return found if keep else total


# payload sizes and which rule ties a key to its hash
TEXT, LINK, ENDPOINT_DAY, PORT, STATUS_COMBO = range(5)
TABLES = [
    ("endpoints", 520, TEXT), ("endpointDays", 32, ENDPOINT_DAY), ("clients", 48, TEXT),
    ("clientRisk", 40, TEXT), ("userAgents", 40, TEXT), ("referrerHosts", 16, TEXT),
    ("referrerLinks", 8, LINK), ("brokenLinks", 8, LINK), ("queryParameters", 8, TEXT),
    ("campaigns", 8, TEXT), ("secretParameters", 8, TEXT), ("secretValues", 8, TEXT),
    ("cardEndpoints", 8, TEXT), ("cardNumbers", 8, TEXT), ("ports", 8, PORT),
    ("protocolVersions", 8, TEXT), ("attacks", 16, TEXT), ("users", 16, TEXT),
    ("fileTypes", 32, TEXT), ("statusCombos", 24, STATUS_COMBO), ("nodes", 336, TEXT),
    ("sites", 336, TEXT), ("hosts", 336, TEXT),
]


def check_key(rule, h, key, what):
    if rule == TEXT:
        ok = hash_bytes(key) == h
    elif rule == LINK:
        ok = True
    elif rule == ENDPOINT_DAY:
        ok = len(key) == 12
        if ok:
            endpoint, date = struct.unpack("<QI", key)
            ok = real_date(date) and fmix64(((date * 0x9E3779B97F4A7C15) & MASK64) ^ endpoint) == h
    elif rule == PORT:
        ok = len(key) == 2 and fmix64(struct.unpack("<H", key)[0] + 1) == h
    else:
        ok = len(key) == 8 and fmix64(struct.unpack("<Q", key)[0]) == h
    if not ok:
        raise Bad(f"{what}: key {key!r} does not fit its hash {h:#x}")


def table(w, name, payload_size, rule, node_series=False, version=6, named=None):
    start = w.at
    if version >= 6:
        return packed_table(w, name, payload_size, rule, start, version, named)
    count = w.u64(name + " count")
    seen = set()
    keys = []
    for i in range(count):
        what = f"{name} entry {i}"
        h = w.u64(what + " hash")
        key = w.raw(w.u32(what + " key length"), what + " key")
        check_key(rule, h, key, what)
        if (h, len(key)) in seen:
            raise Bad(f"{what}: hash and length twice")
        seen.add((h, len(key)))
        keys.append(key)
        if node_series and version == 4:
            w.counted_up_to("I", 8640, what + " series")
        elif node_series:
            series(w, version, "I", 8640, what + " series")
        else:
            w.raw(payload_size, what + " payload")
    return count, keys, w.at - start


def key_hash(rule, key, what):
    if rule == TEXT:
        return hash_bytes(key)
    if rule == PORT and len(key) == 2:
        return fmix64(struct.unpack("<H", key)[0] + 1)
    if rule == STATUS_COMBO and len(key) == 8:
        return fmix64(struct.unpack("<Q", key)[0])
    raise Bad(f"{what}: key {key!r} cannot be of its table")


def packed_table(w, name, payload_size, rule, start, version, named=None):
    """Version 6: a varint count; per entry its key (links with their hash
    before it; endpoint days as the order of their endpoint's hash, 0 for a
    new one followed by it, and days from the entry before) and its payload
    packed. Version 7: the orders of endpoint days count the hashes of the
    endpoints table's keys first (named); other tables append their hashes
    to named."""
    count = varint(w, name + " count")
    with_days = version >= 8 and name in DAY_TABLES
    base = zigzag_value(varint(w, name + " first day")) if with_days else 0
    one_day = base < 0  # every row wholly on day -1 - base: no row's days follow
    if one_day:
        base = -1 - base
    seen = set()
    keys = []
    endpoints = list(named) if rule == ENDPOINT_DAY and named is not None else []
    previous_day = 0
    for i in range(count):
        what = f"{name} entry {i}"
        if rule == ENDPOINT_DAY:
            order = varint(w, what + " endpoint")
            if order == 0:
                endpoints.append(w.u64(what + " endpoint hash"))
            elif order > len(endpoints):
                raise Bad(f"{what}: endpoint {order} of {len(endpoints)}")
            endpoint = endpoints[order - 1] if order else endpoints[-1]
            previous_day, date = day_date(w, previous_day, what)
            key = struct.pack("<QI", endpoint, date)
            h = fmix64(((date * 0x9E3779B97F4A7C15) & MASK64) ^ endpoint)
        else:
            h = w.u64(what + " hash") if rule == LINK else None
            code = varint(w, what + " key length")
            if version < 7:
                key = w.raw(code, what + " key")
            elif code == 1 and rule == TEXT:  # an IPv4 address written as text, as its four bytes
                key = ".".join(str(b) for b in w.raw(4, what + " address")).encode()
            elif code & 1:
                raise Bad(f"{what}: key code {code}")
            else:
                key = w.raw(code >> 1, what + " key")
            if h is None:
                h = key_hash(rule, key, what)
        if (h, len(key)) in seen:
            raise Bad(f"{what}: hash and length twice")
        seen.add((h, len(key)))
        keys.append(key)
        if named is not None and rule != ENDPOINT_DAY:
            named.append(h)
        packed_image(w, payload_size, what + " payload")
        if with_days and not one_day:
            day_counts(w, base, what)
    return count, keys, w.at - start


# Version 8: the tables whose rows keep their requests per day.
DAY_TABLES = ("clients", "userAgents", "statusCombos")


def day_counts(w, base, what):
    """A row's days: count * 2 + (errors written), then per day the days
    from the one before (the first from the table's first day), the requests
    and, when written, the 4xx and 5xx."""
    code = varint(w, what + " days")
    day = base
    for k in range(code >> 1):
        step = zigzag_value(varint(w, f"{what} day {k}"))
        if k > 0 and step <= 0:
            raise Bad(f"{what}: day {k} not after the one before")
        day += step
        requests = varint(w, f"{what} day {k} requests")
        errors = (varint(w, f"{what} day {k} 4xx"), varint(w, f"{what} day {k} 5xx")) if code & 1 else (0, 0)
        if requests == 0 or sum(errors) > requests or day < 0:
            raise Bad(f"{what}: day {k} counts {requests} requests, {errors} errors")


def series(w, version, element, length, what, keep=False):
    if version >= 6:
        return packed_runs(w, element, length, what, keep)
    return runs(w, element, length, what, keep)


def packed_day(w, index, previous_day, node_keys):
    """Version 6: the date, the day's first busy second, from which each
    series' origin follows in its own unit, the series and the node table,
    whose keys are named by the order in which the file first wrote them."""
    what = f"day {index}"
    previous_day, date = day_date(w, previous_day, what)
    second = varint(w, what + " first second")
    if second >= 86400:
        raise Bad(f"{what}: first second {second}")
    minute = second // 60
    status = packed_runs(w, "I", 8640, what + " status minutes", True, minute * 6)
    packed_runs(w, "Q", 1440, what + " bytes out", origin=minute)
    packed_runs(w, "Q", 1440, what + " bytes in", origin=minute)
    packed_runs(w, "I", 92160, what + " latency", origin=minute * 64)
    requests = packed_runs(w, "I", 86400, what + " requests per second", origin=second)
    packed_runs(w, "i", 86401, what + " concurrency", origin=second)
    packed_runs(w, "B", 98304, what + " hour registers", origin=second // 3600 * 4096)
    packed_runs(w, "B", 16384, what + " sketch")
    nodes = varint(w, what + " node minutes count")
    names = set()
    for i in range(nodes):
        order = varint(w, f"{what} node {i}")
        if order == 0:
            node_keys.append(w.raw(varint(w, f"{what} node {i} key length"), f"{what} node {i} key"))
        elif order > len(node_keys):
            raise Bad(f"{what}: node {order} of {len(node_keys)}")
        name = node_keys[order - 1] if order else node_keys[-1]
        if name in names:
            raise Bad(f"{what}: node {name!r} twice")
        names.add(name)
        form = varint(w, f"{what} node {i} form")
        if form == 1 and nodes != 1 or form > 1:
            raise Bad(f"{what}: node {i} form {form} among {nodes}")
        if form == 0:
            packed_runs(w, "I", 8640, f"{what} node {i} series", origin=minute * 6)
    if requests != sum(status):
        raise Bad(f"{what}: {requests} requests by second, {sum(status)} by minute")
    return previous_day, date, sum(status), nodes


def day(w, index, version):
    what = f"day {index}"
    date = w.u32(what + " date")
    if not real_date(date):
        raise Bad(f"{what}: date {date}")
    if version == 5:
        status = series(w, version, "I", 8640, what + " status minutes", keep=True)
        series(w, version, "Q", 1440, what + " bytes out")
        series(w, version, "Q", 1440, what + " bytes in")
        series(w, version, "I", 92160, what + " latency")
        requests = series(w, version, "I", 86400, what + " requests per second")
        series(w, version, "i", 86401, what + " concurrency")
        series(w, version, "B", 98304, what + " hour registers")
        series(w, version, "B", 16384, what + " sketch")
        nodes, _, _ = table(w, what + " node minutes", 0, TEXT, node_series=True, version=version)
        if requests != sum(status):
            raise Bad(f"{what}: {requests} requests by second, {sum(status)} by minute")
        return date, sum(status), nodes
    status = w.counted_up_to("I", 8640, what + " status minutes")
    w.counted_up_to("Q", 1440, what + " bytes out")
    w.counted_up_to("Q", 1440, what + " bytes in")
    w.counted_up_to("I", 92160, what + " latency")
    requests = runs(w, "I", 86400, what + " requests per second")
    runs(w, "i", 86401, what + " concurrency")
    pages = w.u32(what + " hour pages")
    if pages > 24:
        raise Bad(f"{what}: {pages} hour pages")
    for p in range(pages):
        w.counted_up_to("B", 4096, f"{what} hour page {p}")
    w.counted_up_to("B", 16384, what + " sketch")
    nodes, _, _ = table(w, what + " node minutes", 0, TEXT, node_series=True, version=4)
    if requests != sum(status):
        raise Bad(f"{what}: {requests} requests by second, {sum(status)} by minute")
    return date, sum(status), nodes


def error_log(w, version, packed, counted):
    """The error log's statistics; in version 7 after a mark, 0 when the
    file read no error log and nothing follows."""
    holds = varint(w, "error log") if version >= 7 else 1
    if holds > 1:
        raise Bad(f"error log mark {holds}")
    if holds == 0:
        w.note("httpErr.categoryTotal", 0)
        w.note("httpErr.days", 0)
        w.note("httpErr.dayTotal", 0)
        return
    for name in ("lines", "badLines", "files", "bytes")[1 if version >= 7 else 0:]:
        w.note("httpErr." + name, varint(w, "error-log " + name) if packed else w.u64("error-log " + name))
    categories = counted(7, "error-log categories")
    w.note("httpErr.categoryTotal", sum(categories))
    for name, size in (("reasons", 24), ("queues", 64), ("parseClients", 8), ("parseUrls", 8)):
        count, _, _ = table(w, "httpErr." + name, size, TEXT, version=version)
        w.note("httpErr.table." + name, count)
    err_days = varint(w, "error-log days") if packed else w.u64("error-log days")
    err_total = 0
    previous_day = 0
    for d in range(err_days):
        if packed:
            previous_day, date = day_date(w, previous_day, f"error-log day {d}")
            err_total += packed_runs(w, "I", 10080, f"error-log day {d} counts")
            continue
        date = w.u32(f"error-log day {d} date")
        if not real_date(date):
            raise Bad(f"error-log day {d}: date {date}")
        err_total += sum(w.counted_up_to("I", 10080, f"error-log day {d} counts"))
    w.note("httpErr.days", err_days)
    # Checked against the categories once the lines a window cut from the days are known.
    w.note("httpErr.dayTotal", err_total)


def walk(data):
    w = Walker(data)
    if w.raw(8, "magic") != b"TARVSUM\0":
        raise Bad("magic")
    version = w.u32("version")
    if version not in (4, 5, 6, 7, 8):
        raise Bad(f"version {version}")
    packed_header = version >= 7
    for name in ("machine", "logPath", "site"):
        w.note(name, (text(w, name) if packed_header else w.string(name)).decode("utf-8"))
    if packed_header:
        # Version 7: a code, the length shifted left, whose low bit says the
        # name is the path's last bytes; else the name's bytes follow.
        code = varint(w, "fileName")
        path = w.facts["logPath"].encode("utf-8")
        if code & 1 and code >> 1 > len(path):
            raise Bad(f"fileName: the last {code >> 1} bytes of a path of {len(path)}")
        name = path[len(path) - (code >> 1):] if code & 1 else w.raw(code >> 1, "fileName")
        w.note("fileName", name.decode("utf-8"))
    else:
        w.note("fileName", w.string("fileName").decode("utf-8"))
    for name in ("since", "until", "madeAt"):
        w.note(name, zigzag_value(varint(w, name)) if packed_header else w.i64(name))
    if packed_header:
        # Version 7: the bytes read and unpacked as their differences from the bytes.
        scanned = varint(w, "scan bytes")
        w.note("scan.bytes", scanned)
        for name in ("bytesRead", "unpackedBytes"):
            w.note("scan." + name, (scanned + zigzag_value(varint(w, "scan " + name))) & MASK64)
    else:
        for name in ("bytes", "bytesRead", "unpackedBytes"):
            w.note("scan." + name, w.u64("scan " + name))
    sections = varint(w, "sections") if packed_header else w.u32("sections")
    for s in range(sections):
        (packed_section if packed_header else section)(w, s)
    w.note("sections", sections)

    w.note("offset.14", w.at)
    names = ["outsideWindow", "lines", "badLines", "fieldsDirectives", "outOfOrder", "timeTakenSum",
             "timeTakenCount", "bytesOutSum", "bytesOutCount", "bytesInSum", "bytesInCount", "attackRequests",
             "cardRequests", "secretRequests", "sensitiveRequests", "sensitiveServed", "adminRequests",
             "linesRead"]
    packed = version >= 6
    if version >= 7:
        names.insert(2, "httpErr.lines")
    counters = [varint(w, "counters") for _ in names] if packed else w.take("<18Q", "counters")
    for name, value in zip(names, counters):
        w.note(name, value)
    if version >= 7:
        # Version 7: each fixed array as packed runs of its length.
        counted = (lambda n, what: packed_runs(w, "Q", n, what, keep=True))  # noqa: E731
    elif packed:
        counted = (lambda n, what: varints(w, n, what))  # noqa: E731
    else:
        counted = (lambda n, what: w.counted("Q", n, what))  # noqa: E731
    attacks = counted(4, "attack categories")
    w.note("attackCategories", sum(attacks))
    counted(22, "field counts")
    methods = counted(8, "method counts")
    if version == 4:
        statuses = w.counted("Q", 1000, "status counts")
        times = w.counted("Q", 896, "response times")
    else:
        statuses = series(w, version, "Q", 1000, "status counts", keep=True)
        times = series(w, version, "Q", 896, "response times", keep=True)
    w.note("methodTotal", sum(methods))
    w.note("statusTotal", sum(statuses))
    w.note("responseTimeTotal", sum(times))

    w.note("offset.20", w.at)
    day_count = varint(w, "days") if packed else w.u64("days")
    dates = []
    day_requests = 0
    previous_day, node_keys = 0, []
    for d in range(day_count):
        if packed:
            previous_day, date, requests, _ = packed_day(w, d, previous_day, node_keys)
        else:
            date, requests, _ = day(w, d, version)
        if date in dates:
            raise Bad(f"day {d}: date {date} twice")
        dates.append(date)
        day_requests += requests
    w.note("days", day_count)
    w.note("dayRequests", day_requests)

    w.note("offset.21", w.at)
    named = {"endpoints": [], "endpointDays": None, "nodes": []} if version >= 7 else {}
    named["endpointDays"] = named.get("endpoints")
    for name, size, rule in TABLES:
        count, keys, _ = table(w, name, size, rule, version=version, named=named.get(name))
        w.note("table." + name, count)

    w.note("offset.44", w.at)
    if version == 4:
        w.counted("B", 16384, "client sketch")
        w.counted("B", 16384, "session sketch")
    else:
        # Version 7: a mark before the client sketch, 1 for the union of the days' sketches, 0 for its runs.
        form = varint(w, "client sketch form") if version >= 7 else 0
        if form > 1:
            raise Bad(f"client sketch form {form}")
        if form == 0:
            series(w, version, "B", 16384, "client sketch")
        series(w, version, "B", 16384, "session sketch")
    error_log(w, version, packed, counted)

    lists = varint(w, "file nodes") if packed else w.u64("file nodes")
    for k in range(lists):
        n = varint(w, f"file node list {k}") if packed else w.u32(f"file node list {k}")
        if version < 7:
            w.raw(8 * n, f"file node list {k}")
            continue
        # Version 7: a node of the nodes table by its order there, from 1; 0 and its hash for any other.
        for _ in range(n):
            order = varint(w, f"file node list {k} node")
            if order > len(named["nodes"]):
                raise Bad(f"file node list {k}: node {order} of {len(named['nodes'])}")
            if order == 0:
                w.u64(f"file node list {k} hash")
    w.note("fileNodes", lists)
    # Version 7: the requests by status class in the counts but not the series.
    w.note("cutRequests", sum(counted(6, "cut requests")) if version >= 7 else 0)
    # Version 7, when there are any: the requests by status class its agent left out of everything.
    far = counted(6, "far day requests") if version >= 7 and w.at != len(data) else [0] * 6
    w.note("farDayRequests", sum(far))
    # Version 8, when there are any: the error log's lines by category that a window cut from its days,
    # then the number of its lines the agent left out of everything.
    error_cut, error_far = [0] * 7, 0
    if version >= 8 and w.at != len(data):
        error_cut = counted(7, "error-log cut lines")
        error_far = varint(w, "error-log far day lines")
    w.note("httpErr.cutLines", sum(error_cut))
    w.note("httpErr.farDayLines", error_far)
    held = w.facts["httpErr.dayTotal"] + sum(error_cut)
    if held != w.facts["httpErr.categoryTotal"]:
        raise Bad(f"error-log days hold {held} lines with those cut, the categories {w.facts['httpErr.categoryTotal']}")
    if w.facts["dayRequests"] + w.facts["cutRequests"] > w.facts["statusTotal"]:
        raise Bad("the series and the requests cut from them hold more than the status counts")
    if w.at != len(data):
        raise Bad(f"{len(data) - w.at} bytes after the last item")
    w.note("size", len(data))
    if w.facts["lines"] - w.facts["badLines"] != w.facts["statusTotal"]:
        raise Bad("status counts do not add up to the good lines")
    return w.facts


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    expected = {}
    dump = False
    args = iter(argv[2:])
    for arg in args:
        if arg == "--expect":
            name, _, value = next(args).partition("=")
            expected[name] = value
        elif arg == "--dump":
            dump = True
        else:
            print(f"unknown argument {arg}", file=sys.stderr)
            return 2
    try:
        facts = walk(data)
    except Bad as bad:
        print(f"summary_reader: {bad}", file=sys.stderr)
        return 1
    if dump:
        for name, value in facts.items():
            print(f"{name}={value}")
    for name, value in expected.items():
        if name not in facts:
            print(f"summary_reader: no figure named {name}", file=sys.stderr)
            return 1
        if str(facts[name]) != value:
            print(f"summary_reader: {name} is {facts[name]}, expected {value}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
