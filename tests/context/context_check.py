#!/usr/bin/env python3
"""The server context of a running `tarv --agent` as its server and an
administrator meet it: one `--once` run sets the deploy baseline, then the
agent runs its rounds on 127.0.0.1 over a test event file, an IIS
configuration whose site folder gets a newer DLL, an HTTPS binding to a
certificate made by openssl that is about to expire, request-queue counters
and a busy process named as a worker process; its context route is read with
curl and the day document checked.

usage: context_check.py <tarv>
"""
import calendar
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from outside import api, check, finish, free_port  # noqa: E402

TARV = sys.argv[1]
KEY = "CONTEXTKEY7788ABCDEFG"


def curl(port, path):
    status, body, _ = api(port, "GET", path, key=KEY, timeout=30)
    return status, body


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def utc(t):
    return time.strftime("%Y-%m-%dT%H:%M:%S.0000000Z", time.gmtime(t))


def event(provider, event_id, t, record, data):
    return ("<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System>"
            "<Provider Name='%s'/><EventID>%d</EventID><TimeCreated SystemTime='%s'/>"
            "<EventRecordID>%d</EventRecordID></System><EventData>%s</EventData></Event>\r\n"
            % (provider, event_id, utc(t), record, data))


IIS = """<configuration><system.applicationHost><sites>
<site name="Shop" id="1"><application path="/" applicationPool="ShopPool">
<virtualDirectory path="/" physicalPath="C:\\sites\\shop" /></application>
<bindings><binding protocol="https" bindingInformation="*:443:" /></bindings>
<logFile directory="C:\\logs" /></site>
</sites></system.applicationHost></configuration>
"""

work = tempfile.mkdtemp(prefix="tarv-context-")
agent = worker = None
try:
    root = os.path.join(work, "root")
    program_data = os.path.join(root, "var/lib/tarv")
    site = os.path.join(root, "drives/c/sites/shop")
    store = os.path.join(work, "store")
    logs = os.path.join(work, "logs")
    now = int(time.time())
    day_start = now - now % 86400
    today = time.strftime("%Y-%m-%d", time.gmtime(now))
    write(os.path.join(logs, "u_ex260301.log"), "#Fields: date time cs-uri-stem sc-status\n")
    write(os.path.join(work, "applicationHost.config"), IIS)
    for name in ("web.config", "bin/old.dll", "appsettings.json"):
        write(os.path.join(site, name), "x")
        os.utime(os.path.join(site, name), (now - 7200, now - 7200))
    seen = day_start + (now - day_start) // 2
    write(os.path.join(work, "events.xml"),
          event("Microsoft-Windows-WAS", 5009, seen, 41,
                "<Data Name='AppPoolID'>ShopPool</Data><Data Name='ProcessID'>4242</Data>") +
          event("Application Error", 1000, seen + 1, 42,
                "<Data>w3wp.exe</Data><Data>a</Data><Data>b</Data><Data>clr.dll</Data><Data>c</Data>"
                "<Data>d</Data><Data>c0000005</Data>") +
          event("Microsoft-Windows-WAS", 5003, seen, 43, ""))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "5", "-subj",
                    "/CN=shop.example.com", "-keyout", os.path.join(work, "key.pem"), "-out",
                    os.path.join(work, "cert.pem")], check=True, capture_output=True)
    os.makedirs(os.path.join(program_data, "certs"))
    shutil.copy(os.path.join(work, "cert.pem"), os.path.join(program_data, "certs", "shop.pem"))
    fingerprint = subprocess.run(["openssl", "x509", "-noout", "-fingerprint", "-sha1", "-in",
                                  os.path.join(work, "cert.pem")], check=True, capture_output=True, text=True)
    thumbprint = fingerprint.stdout.strip().split("=", 1)[1].replace(":", "").upper()
    end_date = subprocess.run(["openssl", "x509", "-noout", "-enddate", "-in", os.path.join(work, "cert.pem")],
                              check=True, capture_output=True, text=True).stdout.strip().split("=", 1)[1]
    not_after = calendar.timegm(time.strptime(end_date, "%b %d %H:%M:%S %Y GMT"))
    write(os.path.join(program_data, "httpsys/sslcert"),
          "ip 0.0.0.0:443 %s\nsni gone.example.com:443 %s\n" % (thumbprint, "00" * 20))
    write(os.path.join(program_data, "httpsys/request-queues"), "ShopPool 3 10\nBlog 4 0\n_Total 7 10\n")

    worker_name = "ctxw3wp%d" % os.getpid()
    worker = subprocess.Popen([worker_name, "-c", "while :; do :; done", "sh", "-ap", "ShopPool"],
                              executable="/bin/sh")
    env = dict(os.environ, TARV_PLATFORM_ROOT=root, TARV_IIS_CONFIG=os.path.join(work, "applicationHost.config"),
               TARV_TEST_EVENTS=os.path.join(work, "events.xml"), TARV_TEST_WORKER_PROCESS=worker_name)
    env.pop("TARV_TEST_CERT_BINDINGS", None)
    common = ["--store", store, "--no-iis", "--cpu", "0", "--machine", "web01", "--agent-path", "web=" + logs]

    once = subprocess.run([TARV, "--agent", "--once"] + common, env=env, capture_output=True, timeout=120)
    check(once.returncode == 0, "--once: %d %r" % (once.returncode, once.stderr))
    with open(os.path.join(store, "_context", "deploy-baseline.json")) as f:
        check(json.load(f) == {"Shop": now - 7200}, "baseline after the first run")

    write(os.path.join(site, "bin/new.dll"), "y")
    subprocess.run(["touch", "-d", "@%d" % (now - 60), os.path.join(site, "bin/new.dll")], check=True)

    port = free_port()
    agent = subprocess.Popen([TARV, "--agent", "--no-tls", "--bind", "127.0.0.1", "--port", str(port), "--key", KEY,
                              "--interval", "5"] + common, env=env, stderr=subprocess.PIPE)

    def wait_round(number):
        for _ in range(300):
            code, body = curl(port, "/api/agent/status")
            if code == 200 and json.loads(body)["lastRound"]["number"] >= number:
                return True
            time.sleep(0.1)
        return False

    check(wait_round(1), "first round")
    write(os.path.join(program_data, "httpsys/request-queues"), "ShopPool 3 15\nBlog 4 0\n_Total 7 15\n")
    check(wait_round(2), "second round")
    sampled_until = int(time.time())

    code, body = curl(port, "/api/agent/context")
    days = json.loads(body).get("days", []) if code == 200 else []
    check(today in [d["day"] for d in days], "days listed: %d %r" % (code, body[:300]))
    code, body = curl(port, "/api/agent/context?day=" + today)
    check(code == 200, "day document: %d" % code)
    doc = json.loads(body) if code == 200 else {}
    with open(os.path.join(store, "_context", "context-%s.json" % today.replace("-", "")), "rb") as f:
        check(f.read() == body, "the route gives the day file as stored")

    check(doc.get("kind") == "tarvContext" and doc.get("version") == 1 and doc.get("machine") == "web01"
          and doc.get("day") == today, "head: %r" % {k: doc.get(k) for k in ("kind", "version", "machine", "day")})
    check(now <= doc.get("updated", 0) <= sampled_until, "updated %r" % doc.get("updated"))
    events = doc.get("events", [])
    check([(e["kind"], e["appPool"], e["eventId"], e["record"], e["source"], e["detail"]) for e in events] == [
        ("workerTerminated", "ShopPool", 5009, 41, "WAS", "pid 4242"),
        ("appError", "", 1000, 42, "Application Error", "module clr.dll, exception c0000005")],
        "events: %r" % events)
    check(all(e["at"] == utc(e["time"])[:19] + "Z" for e in events), "event times")
    deploys = doc.get("deploys", [])
    check(len(deploys) == 1 and deploys[0]["site"] == "Shop" and deploys[0]["count"] == 1
          and deploys[0]["files"] == ["bin\\new.dll"] and deploys[0]["time"] == now - 60, "deploys: %r" % deploys)
    certificates = doc.get("certificates", [])
    check(len(certificates) == 2, "certificates: %r" % certificates)
    if len(certificates) == 2:
        shop, gone = certificates
        check(shop["binding"] == "0.0.0.0:443" and shop["thumbprint"] == thumbprint
              and shop["subject"] == "shop.example.com" and shop["sites"] == ["Shop"] and "error" not in shop,
              "bound certificate: %r" % shop)
        check(shop["notAfter"] == not_after and 4 * 86400 < not_after - now < 6 * 86400
              and shop["expires"] == time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(not_after)),
              "expiry: %r against %d" % (shop, not_after))
        check(gone["binding"] == "gone.example.com:443" and gone["error"] == "notInStore"
              and gone["notAfter"] == 0 and "expires" not in gone, "missing certificate: %r" % gone)
    check(doc.get("sites") == [{"name": "Shop", "appPool": "ShopPool"}], "sites: %r" % doc.get("sites"))
    check(len(doc.get("disks", [])) >= 1 and all(d["totalBytes"] >= d["freeBytes"] for d in doc["disks"]),
          "disks: %r" % doc.get("disks"))
    minutes = doc.get("minutes", {})
    check(sorted(minutes) == ["cpuPermille", "queue", "rejected"] and all(len(v) == 1440 for v in minutes.values()),
          "minute arrays")
    window = range((now % 86400) // 60, (sampled_until % 86400) // 60 + 1)
    sampled = [m for m in window if minutes.get("cpuPermille", [-1] * 1440)[m] >= 0]
    check(sampled, "no processor sample in minutes %r" % list(window))
    if sampled:
        m = sampled[-1]
        check(0 <= minutes["cpuPermille"][m] <= 1000, "processor %r" % minutes["cpuPermille"][m])
        check(minutes["queue"][m] == 7 and minutes["rejected"][m] == 5,
              "queue %r rejected %r" % (minutes["queue"][m], minutes["rejected"][m]))
        pools = doc.get("pools", [])
        check([p["name"] for p in pools] == ["ShopPool"], "pools: %r" % [p.get("name") for p in pools])
        if pools:
            check(len(pools[0]["cpuPermille"]) == 1440 and len(pools[0]["memoryMb"]) == 1440, "pool arrays")
            check(pools[0]["cpuPermille"][m] > 0 and pools[0]["memoryMb"][m] >= 0,
                  "pool minute: %r %r" % (pools[0]["cpuPermille"][m], pools[0]["memoryMb"][m]))
    code, body = curl(port, "/api/agent/context?day=" + today.replace("-", "/"))
    check(code == 404 and json.loads(body)["error"] == "noSuchDay", "a malformed day: %d" % code)
finally:
    for process in (agent, worker):
        if process is None:
            continue
        process.send_signal(signal.SIGINT if process is agent else signal.SIGKILL)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
    shutil.rmtree(work, ignore_errors=True)

sys.exit(finish())
