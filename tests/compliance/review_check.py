#!/usr/bin/env python3
"""Daily reviews and the integrity register from outside.

Two machines' logs (made by make-bench-logs, last written three hours ago)
go through `tarv --agent --once`, which seals them in the integrity
register; their summaries are posted with curl to a `tarv --server` on
127.0.0.1. Then `tarv --review` makes a day's review from that store with
its findings, `--reviews` lists, `--sign-off` and `--finding` change it and
`tarv --audit` shows both rows; the review routes are asked with curl with
and without the key, and refused statuses and days change nothing. Last a
sealed log is appended to and another deleted: the next agent round, `tarv
--integrity` (exit 1) and /api/integrity report "changed" and "missing",
and an unreadable register fails rather than reading as intact. Last a
server whose clock starts 20 seconds before the midnight after 2024-03-12
writes that day's review once, after midnight, and never rewrites it.

usage: review_check.py <tarv> <make-bench-logs> <log size> <days>
"""
import glob
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import check, finish, free_port, request, start_role, stop_role, trusted_base  # noqa: E402

TARV, MAKE_LOGS, SIZE, DAYS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
SERVER_KEY = "SERVERKEY0123456789AB"
DAY = "2024-03-11"  # the first day make-bench-logs writes


def tarv(env, *args):
    return subprocess.run([TARV, *args], env=env, capture_output=True, text=True, timeout=900)


class Server:
    def __init__(self, cluster, env, interval=3600):
        self.port, self.process = start_role(TARV, env, "--server", "--key", SERVER_KEY, "--store", cluster,
                                             "--interval", str(interval))
        self.base, self.reach = trusted_base(env, self.port)
        self.stderr = ""

    def request(self, path, key=SERVER_KEY, method="GET", body=None, content_type="application/json"):
        status, answer, _ = request(self.base + path, method, key, body, content_type, timeout=600, extra=self.reach)
        return status, answer

    def stop(self):
        code, self.stderr = stop_role(self.process)
        return code

    def errors(self):
        return self.stderr


def make_logs(work, machine, seeds):
    logs = os.path.join(work, "logs-" + machine)
    os.makedirs(logs)
    for i, seed in enumerate(seeds):
        path = os.path.join(logs, "u_ex24031%d.log" % i)
        subprocess.run([sys.executable, MAKE_LOGS, path, SIZE, "--seed", str(seed), "--days", DAYS], check=True,
                       capture_output=True)
        # Closed logs: last written three hours ago, past the two idle hours.
        subprocess.run(["touch", "-d", "3 hours ago", path], check=True)
    return logs


def agent_round(env, machine, logs, store):
    done = tarv(env, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0", "--machine", machine,
                "--agent-path", "shop=" + logs)
    check(done.returncode == 0, "agent round of %s: %r" % (machine, done.stderr[-300:]))


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest().upper()


def check_reviews(work, env, server, cluster):
    made = tarv(env, "--review", "--day", DAY, "--store", cluster)
    check(made.returncode == 0, "--review: %d %r" % (made.returncode, made.stderr))
    review = json.loads(made.stdout) if made.returncode == 0 else {}
    findings = review.get("findings", [])
    check(review.get("day") == DAY and review.get("requests", 0) > 0 and findings,
          "the review has requests and findings: %r" % made.stdout[:300])
    path = os.path.join(env["TARV_PLATFORM_ROOT"], "var", "lib", "tarv", "reviews", DAY + ".json")
    with open(path) as f:
        stored = f.read()
    check(made.stdout == stored + "\n", "--review prints the stored file")
    again = tarv(env, "--review", "--day", DAY, "--store", cluster)
    check(again.stdout == made.stdout, "a second --review prints the stored review")
    yesterday = tarv(env, "--review", "--store", cluster)
    check(yesterday.returncode == 0 and json.loads(yesterday.stdout).get("requests") == 0,
          "yesterday's review of a store without its logs: %r" % yesterday.stdout[:200])
    listed = tarv(env, "--reviews", "--store", cluster)
    listing = json.loads(listed.stdout) if listed.returncode == 0 else {}
    check(len(listing.get("reviews", [])) == 1 and listing["retention"]["daysAvailable"] == 1,
          "--reviews: %r" % listed.stdout[:400])

    code = findings[0]["code"] if findings else "none"
    signed = tarv(env, "--review", "--day", DAY, "--sign-off", "Ann Auditor", "--note-text", "looked")
    check(signed.returncode == 0 and signed.stdout == "%s signed off by Ann Auditor\n" % DAY, "--sign-off: %r" % (
        signed.stdout + signed.stderr))
    settled = tarv(env, "--finding", code, "--status", "accepted", "--sign-off", "Ann Auditor", "--day", DAY)
    check(settled.returncode == 0 and settled.stdout == "%s: %s is now accepted\n" % (DAY, code),
          "--finding: %r" % (settled.stdout + settled.stderr))
    refused = tarv(env, "--finding", code, "--status", "Resolved", "--day", DAY)
    check(refused.returncode == 1 and "a status is open" in refused.stderr, "a refused status: %r" % refused.stderr)
    site = tarv(env, "--review", "--day", DAY, "--site", "SHOP", "--store", cluster)
    site_review = json.loads(site.stdout) if site.returncode == 0 else {}
    check(site_review.get("site") == "SHOP" and site_review.get("requests") == review.get("requests"),
          "the review of one site: %r" % (site.stdout[:200] + site.stderr))
    check(os.path.exists(path[:-len(".json")] + "-SHOP.json"), "the site's review has its own file")
    other = tarv(env, "--review", "--day", DAY, "--site", "blog", "--store", cluster)
    check(other.returncode == 1 and other.stderr == "this server does not collect a site called blog\n",
          "a site not collected: %r" % other.stderr)
    no_day = tarv(env, "--review", "--day", "2026-02-31")
    check(no_day.returncode == 1 and no_day.stderr == "a day looks like 2026-09-17\n", "2026-02-31: %r" % no_day.stderr)
    audit = json.loads(tarv(env, "--audit", "3").stdout)["entries"]
    whats = [(e.get("what"), e.get("target")) for e in audit]
    check(("findingStatus", DAY + " " + code) in whats and ("signOff", DAY) in whats, "--audit 3: %r" % audit)
    check(all("(" in e.get("who", "") for e in audit if e.get("what") in ("signOff", "findingStatus")),
          "the audit rows name the account beside the typed name: %r" % audit)

    route = "/api/review?day=" + DAY
    status, body = server.request(route)
    check(status == 200 and json.loads(body)["findings"][0]["status"] == "accepted", "GET review: %d" % status)
    status, _ = server.request(route, key=None)
    check(status == 401, "GET review without the key: %d" % status)
    status, _ = server.request(route, key="WRONGKEY0123456789AB", method="POST", body=b'{"who":"Mallory"}')
    check(status == 401, "POST review with a wrong key: %d" % status)
    status, body = server.request(route, method="POST", body=json.dumps({"who": "Bob"}).encode())
    answer = json.loads(body) if status == 200 else {}
    last = answer.get("signOffs", [{}])[-1]
    check(status == 200 and last.get("who") == "Bob" and last.get("peer") == "127.0.0.1" and last.get("caller"),
          "POST sign-off records the peer and key: %d %r" % (status, body[:300]))
    status, body = server.request(route, method="POST", body=json.dumps({"finding": code, "status": "Resolved"}).encode())
    check(status == 400 and json.loads(body).get("error") == "cannotSet", "a refused status: %d %r" % (status, body))
    status, body = server.request(route, method="POST", body=json.dumps({"who": ""}).encode())
    check(status == 400 and json.loads(body).get("error") == "cannotSignOff", "no name: %d %r" % (status, body))
    for who, body in (("  ", {"who": "  "}), ("escape", {"who": "Eve\x1b]0;owned\x07"}),
                      ("line break", {"who": "Eve\nBob"}),
                      ("finding", {"finding": code, "status": "open", "who": "Eve\x1b[2J"})):
        status, answer = server.request(route, method="POST", body=json.dumps(body).encode())
        check(status == 400, "a refused name (%s): %d %r" % (who, status, answer))
    for bad in ("2026-02-31", "..%2F..%2Fkeys", "2024-03-11%2F..%2F..%2Fx"):
        status, body = server.request("/api/review?day=" + bad, method="POST", body=b'{"who":"Eve"}')
        check(status == 400, "POST for day %s: %d %r" % (bad, status, body))
        status, body = server.request("/api/review?day=" + bad)
        check(status == 200 and json.loads(body).get("error") == "noSuchReview", "GET day %s: %r" % (bad, body))
    status, body = server.request("/api/reviews?days=400")
    check(status == 200 and len(json.loads(body)["reviews"]) == 1, "GET reviews: %d %r" % (status, body[:200]))
    status, _ = server.request("/api/reviews?days=0")
    check(status == 400, "GET reviews?days=0: %d" % status)
    with open(path) as f:
        kept = json.load(f)
    check([s["who"] for s in kept["signOffs"]] == ["Ann Auditor", "Bob"], "sign-offs kept: %r" % kept["signOffs"])

    # A review made from a store without summaries records why; it attests to
    # nothing and is signed off neither on the command line nor over the API.
    empty_store = os.path.join(work, "empty-store")
    os.makedirs(empty_store)
    empty_day = "2024-01-02"
    made = tarv(env, "--review", "--day", empty_day, "--store", empty_store)
    check(made.returncode == 1 and made.stderr == "this server has no summaries yet\n", "an empty store: %r" % made.stderr)
    refusal = ("the review of %s could not be made (this server has no summaries yet), so there is nothing to sign "
               "off; make it again with tarv --review" % empty_day)
    signed = tarv(env, "--review", "--day", empty_day, "--sign-off", "Ann Auditor")
    check(signed.returncode == 1 and signed.stderr == refusal + "\n", "--sign-off of an empty review: %r" % signed.stderr)
    status, body = server.request("/api/review?day=" + empty_day, method="POST", body=b'{"who":"Bob"}')
    check(status == 400 and json.loads(body) == {"error": "cannotSignOff", "detail": refusal},
          "POST sign-off of an empty review: %d %r" % (status, body))
    with open(os.path.join(os.path.dirname(path), empty_day + ".json")) as f:
        check(json.load(f).get("signOffs", []) == [], "the empty review stays unsigned")


def check_parallel_sign_offs(env):
    """Twelve people sign the day off at the same moment, each with a process
    of their own: every sign-off is stored and audited."""
    names = ["Parallel %02d" % i for i in range(12)]
    runs = [subprocess.Popen([TARV, "--review", "--day", DAY, "--sign-off", name], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True) for name in names]
    codes = [run.wait(timeout=300) for run in runs]
    check(codes == [0] * 12, "twelve parallel sign-offs exit 0: %r %r" % (codes, [r.stderr.read() for r in runs]))
    path = os.path.join(env["TARV_PLATFORM_ROOT"], "var", "lib", "tarv", "reviews", DAY + ".json")
    with open(path) as f:
        stored = [s["who"] for s in json.load(f)["signOffs"]]
    check(sorted(w for w in stored if w.startswith("Parallel")) == names, "all twelve are stored: %r" % stored)
    audit = json.loads(tarv(env, "--audit", "100").stdout)["entries"]
    audited = sorted(e["who"].split(" (")[0] for e in audit
                     if e.get("what") == "signOff" and e.get("who", "").startswith("Parallel"))
    check(audited == names, "all twelve are audited: %r" % audited)


def check_integrity(env, server, logs, store, register):
    entries = json.load(open(register))["files"]
    check(len(entries) == 2 and all(e["state"] == "ok" for e in entries), "sealed: %r" % entries)
    for entry in entries:
        check(entry["sha256"] == sha256(entry["path"]), "the seal of %s is its sha256sum" % entry["path"])
    done = tarv(env, "--integrity", "--store", store)
    check(done.returncode == 0 and json.loads(done.stdout)["sealed"] == 2, "--integrity intact: %r" % done.stdout)
    first, second = sorted(glob.glob(os.path.join(logs, "*.log")))
    # A log written on after its seal keeps its sealed bytes: the growth is
    # sealed too, and the history keeps what was sealed first.
    sealed_first = (os.path.getsize(first), sha256(first))
    with open(first, "ab") as f:
        f.write(b"x")
    agent_round(env, "webA", logs, store)
    done = tarv(env, "--integrity", "--store", store)
    report = json.loads(done.stdout) if done.stdout else {}
    grown = [e for e in report.get("files", []) if e["path"] == first]
    check(done.returncode == 0 and grown and grown[0]["state"] == "ok" and grown[0]["bytes"] == os.path.getsize(first)
          and grown[0]["sha256"] == sha256(first), "--integrity after growth: %d %r" % (done.returncode, grown))
    history = grown[0].get("history", []) if grown else []
    check([(h.get("bytes"), h.get("sha256")) for h in history] == [sealed_first, (os.path.getsize(first), sha256(first))]
          and all(h.get("at", "").endswith("Z") for h in history), "the seal's history: %r" % history)
    # Rotation renames it: the seal follows the file.
    rotated = first + ".1"
    os.rename(first, rotated)
    agent_round(env, "webA", logs, store)
    done = tarv(env, "--integrity", "--store", store)
    states = {e["path"]: e["state"] for e in json.loads(done.stdout).get("files", [])} if done.stdout else {}
    check(done.returncode == 0 and states == {rotated: "ok", second: "ok"}, "--integrity after a rename: %r" % states)
    # A change inside the sealed bytes is found wherever the file now lies.
    with open(rotated, "r+b") as f:
        f.seek(10)
        byte = f.read(1)
        f.seek(10)
        f.write(b"Y" if byte != b"Y" else b"Z")
    os.remove(second)
    agent_round(env, "webA", logs, store)
    done = tarv(env, "--integrity", "--store", store)
    report = json.loads(done.stdout) if done.stdout else {}
    states = {e["path"]: e["state"] for e in report.get("files", [])}
    check(done.returncode == 1 and states == {rotated: "changed", second: "missing"},
          "--integrity after the change: %d %r" % (done.returncode, states))
    status, body = server.request("/api/integrity")
    answer = json.loads(body) if status == 200 else {}
    check(status == 200 and answer.get("changed") == 1 and answer.get("missing") == 1, "/api/integrity: %r" % body)
    status, _ = server.request("/api/integrity", key=None)
    check(status == 401, "/api/integrity without the key: %d" % status)
    with open(register, "w") as f:
        f.write('{"files": [')
    done = tarv(env, "--integrity", "--store", store)
    check(done.returncode == 1 and "cannot be read" in done.stderr, "an unreadable register: %r" % done.stderr)
    # Agent rounds keep the damaged register as the evidence it is, and say so each time.
    for _ in range(2):
        done = tarv(env, "--agent", "--once", "--store", store, "--no-iis", "--cpu", "0", "--machine", "webA",
                    "--agent-path", "shop=" + logs)
        check("integrity register %s cannot be read" % register in done.stderr, "the round warns: %r" % done.stderr)
        with open(register) as f:
            check(f.read() == '{"files": [', "the damaged register is kept as it was")


def wait_for(path, seconds):
    for _ in range(seconds * 10):
        if os.path.exists(path):
            return True
        time.sleep(0.1)
    return False


def check_midnight(work, cluster):
    """The daily job on a server whose clock crosses midnight into 2024-03-13.

    Rounds run a second apart (a minute of the server's rounds lasts 12 s
    here). The clock starts 45 s before midnight, time for a busy machine to
    start the server. The first round, before midnight, makes the
    review of 2024-03-11 (then yesterday); after midnight 2024-03-12.json
    appears once and later rounds leave both files alone; no earlier day is
    ever made.
    """
    midnight = 1710288000  # 2024-03-13T00:00:00Z
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "clock-root"),
               TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"), TARV_TEST_CLOCK=str(midnight - 45),
               TARV_TEST_MINUTE_SECONDS="12")
    reviews = os.path.join(env["TARV_PLATFORM_ROOT"], "var", "lib", "tarv", "reviews")
    before, yesterday, earlier = (os.path.join(reviews, d + ".json") for d in ("2024-03-11", "2024-03-12",
                                                                                 "2024-03-10"))
    started = time.monotonic()
    server = Server(cluster, env, interval=5)
    try:
        check(wait_for(before, 45), "the first round makes the review of the day before yesterday's clock")
        check(not os.path.exists(yesterday) or time.monotonic() - started > 44,
              "2024-03-12 is not reviewed before its midnight")
        check(wait_for(yesterday, 90), "the review of 2024-03-12 appears after midnight")
        if os.path.exists(yesterday):
            with open(before, "rb") as f:
                before_bytes = f.read()
            with open(yesterday, "rb") as f:
                written = f.read()
            stamp = os.stat(yesterday).st_mtime_ns
            review = json.loads(written)
            check(review["day"] == "2024-03-12" and review["requests"] > 0 and not review.get("error")
                  and review["madeAt"].startswith("2024-03-13T00:00:"), "yesterday's review: %r" % written[:300])
            time.sleep(3)  # more daily jobs
            with open(yesterday, "rb") as f:
                check(f.read() == written and os.stat(yesterday).st_mtime_ns == stamp,
                      "later rounds leave yesterday's review alone")
            with open(before, "rb") as f:
                check(f.read() == before_bytes, "the day before yesterday is not written again")
        check(not os.path.exists(earlier), "no earlier day is reviewed")
        check(server.stop() == 0, "the clock server stops cleanly")
        lines = server.errors()
        check(lines.count("Tarv: daily review of 2024-03-12 written") == 1
              and lines.count("Tarv: daily review of 2024-03-11 written") == 1
              and "could not be made" not in lines, "the job's lines: %r" % lines[-600:])
        server = None
    finally:
        if server is not None:
            server.stop()


def check_two_servers(work, cluster):
    """Two servers on one data folder, on a day whose review is still to be
    made: it is made once, by whichever comes first."""
    env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "two-root"),
               TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"), TARV_TEST_CLOCK="1710410400")  # 2024-03-14T10:00Z
    review = os.path.join(env["TARV_PLATFORM_ROOT"], "var", "lib", "tarv", "reviews", "2024-03-13.json")
    servers = [subprocess.Popen([TARV, "--server", "--no-tls", "--key", SERVER_KEY, "--store", cluster, "--bind",
                                 "127.0.0.1", "--port", str(free_port()), "--interval", "3600"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for _ in range(2)]
    made = wait_for(review, 60)
    time.sleep(3)
    lines = "".join(stop_role(server)[1] for server in servers)
    check(made and lines.count("Tarv: daily review of 2024-03-13 written") == 1,
          "one daily review of two servers: %r" % lines[-600:])


def main():
    work = tempfile.mkdtemp(prefix="tarv-review-")
    server = None
    try:
        env = dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, "root"),
                   TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"))
        cluster = os.path.join(work, "cluster")
        register = os.path.join(work, "integrity.json")
        # webA's register is named for every process, so the server's route reads it.
        env_a = dict(env, TARV_INTEGRITY=register)
        logs_a = make_logs(work, "webA", [11, 13])
        logs_b = make_logs(work, "webB", [12])
        agent_round(env_a, "webA", logs_a, os.path.join(work, "store-webA"))
        agent_round(env, "webB", logs_b, os.path.join(work, "store-webB"))
        check(os.path.exists(os.path.join(work, "store-webB", "integrity.json")), "webB's register is in its store")

        server = Server(cluster, env_a)
        modified = int(time.time()) - 3600
        for summary in glob.glob(os.path.join(work, "store-*", "*", "*.tarvsum")):
            with open(summary, "rb") as f:
                status, body = server.request("/api/ingest?modified=%d" % modified, method="POST", body=f.read(),
                                              content_type="application/octet-stream")
            check(status == 200, "ingest %s: %d %r" % (summary, status, body[:200]))
        check_reviews(work, env, server, cluster)
        check_parallel_sign_offs(env)
        check_integrity(env_a, server, logs_a, os.path.join(work, "store-webA"), register)
        check(server.stop() == 0, "the server stops cleanly")
        server = None
        check_midnight(work, cluster)
        check_two_servers(work, cluster)
    finally:
        if server is not None:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
