#!/usr/bin/env python3
"""What a user of a Linux machine reads from the built tarv: logs kept as
Debian keeps them (root:adm, 0640 files in a 0750 folder) read by an account
outside adm, and nginx and Apache logs read with the format line as it
stands in their configuration.

usage: linux_reader_check.py <tarv> <test data folder>
"""
import grp
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile

TARV, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
FAILURES = []
NOBODY = pwd.getpwnam("nobody")
ADM = grp.getgrnam("adm").gr_gid
# Steps and words of IIS and Windows, which a log IIS did not write never needs.
IIS_WORDS = re.compile(r"IIS|W3SVC|time-taken|cs-bytes|cs-host|sc-bytes|app pool|application pool|w32tm|"
                       r"event log|Event Viewer|request filtering|recycle|HTTP\.sys|Windows", re.IGNORECASE)


def check(condition, what):
    if not condition:
        FAILURES.append(what)
    return condition


def run(args, user=None, groups=()):
    """tarv as root, or as `nobody` with exactly the extra groups given."""
    env = dict(os.environ)
    if user is None:
        return subprocess.run([TARV] + args, capture_output=True, text=True, timeout=300, env=env)
    return subprocess.run([TARV] + args, capture_output=True, text=True, timeout=300, env=env, cwd="/",
                          user=user.pw_uid, group=user.pw_gid, extra_groups=list(groups))


def place(source, target, owner=0, group=ADM, mode=0o640):
    shutil.copyfile(source, target)
    os.chown(target, owner, group)
    os.chmod(target, mode)


def folder(path, mode, group=ADM):
    os.mkdir(path)
    os.chown(path, 0, group)
    os.chmod(path, mode)


def check_permissions(root):
    """Each refusal names the folder or file that refuses, who may read it
    and what to do, and fails the run; the same logs read by a member of adm
    give a report."""
    combined = os.path.join(DATA, "logs", "nginx", "combined.log")
    folder(os.path.join(root, "apache2"), 0o750)
    place(combined, os.path.join(root, "apache2", "access.log"))
    place(combined, os.path.join(root, "apache2", "other_vhosts_access.log"))
    folder(os.path.join(root, "nginx"), 0o755)
    for name in ["access.log", "access.log.1", "error.log"]:
        place(combined, os.path.join(root, "nginx", name))
    folder(os.path.join(root, "mixed"), 0o755)
    place(combined, os.path.join(root, "mixed", "open.log"), mode=0o644)
    place(combined, os.path.join(root, "mixed", "closed.log"))
    place(combined, os.path.join(root, "mixed", "private.log"), group=0, mode=0o600)

    holders = "readable by root and the adm group; run tarv as root, or add this account to the adm group"
    advice = "is " + holders
    cases = [
        # (paths, extra groups, exit code, standard error)
        (["apache2"], (), 1, "cannot read {r}/apache2: permission denied: {r}/apache2 %s\n" % advice),
        (["apache2/access.log"], (), 1,
         "cannot read {r}/apache2/access.log: permission denied: {r}/apache2 %s\n" % advice),
        (["nginx"], (), 1,
         "cannot read {r}/nginx: permission denied: {r}/nginx/access.log and 2 more files are %s\n" % holders),
        (["nginx/access.log"], (), 1,
         "cannot read {r}/nginx/access.log: permission denied: {r}/nginx/access.log %s\n" % advice),
        (["mixed/private.log"], (ADM,), 1,
         "cannot read {r}/mixed/private.log: permission denied: {r}/mixed/private.log is readable by root only; "
         "run tarv as root\n"),
        # Read what may be read, and say what was left.
        (["mixed"], (), 1, "permission denied: {r}/mixed/closed.log and 1 more file are %s\n" % holders),
        (["mixed"], (ADM,), 1,
         "permission denied: {r}/mixed/private.log is readable by root only; run tarv as root\n"),
        (["apache2", "nginx"], (ADM,), 0, ""),
        (["missing.log"], (), 1, "cannot read {r}/missing.log: no such file or folder\n"),
    ]
    for paths, groups, code, stderr in cases:
        args = [a for p in paths for a in ("--report", os.path.join(root, p))] + ["--format", "json", "--out", "-"]
        result = run(args, NOBODY, groups)
        name = "%s with groups %s" % (" ".join(paths), list(groups))
        check(result.returncode == code, "%s: exit %d, %r" % (name, result.returncode, result.stderr))
        check(result.stderr == stderr.format(r=root), "%s: said %r" % (name, result.stderr))
        if code == 0 or not result.stdout:
            continue
        report = json.loads(result.stdout)
        # A report of part of its files says how many were left and why, before any figure.
        refused = 2 if not groups else 1
        check(report["summary"].get("filesNotRead") == refused and
              report["summary"].get("notReadReason") == "accessDenied", "%s: summary %r" % (name, report["summary"]))
        inventory = next(c for c in report["chapters"] if c["id"] == "inventory")
        items = {i["name"]: i for i in inventory["analyses"]["files"]["items"]}
        for refused in ["closed.log", "private.log"]:
            item = items.get(refused, {})
            if refused == "closed.log" and groups:
                check(item.get("status") == "ok", "%s: %s in the inventory: %s" % (name, refused, item))
            else:
                check(item.get("status") == "notRead" and item.get("reason") == "accessDenied",
                      "%s: %s in the inventory: %s" % (name, refused, item))
    # Root reads everything.
    result = run(["--report", os.path.join(root, "apache2"), "--format", "json", "--out", "-"])
    check(result.returncode == 0 and result.stderr == "", "root: exit %d %r" % (result.returncode, result.stderr))

    # A summary and an agent round say the same refusal: the summary fails, the agent names it in its status.
    result = run(["--summary", os.path.join(root, "mixed"), "--out", "/dev/null"], NOBODY)
    check(result.returncode == 1 and result.stderr.endswith(
        "permission denied: %s/mixed/closed.log and 1 more file are %s\n" % (root, holders)),
        "--summary: exit %d %r" % (result.returncode, result.stderr))
    store = os.path.join(root, "agent-store")
    folder(store, 0o777, group=0)
    result = run(["--agent", "--once", "--no-iis", "--cpu", "0", "--store", store, "--agent-path",
                  "shop=" + os.path.join(root, "mixed"), "--agent-path", "closed=" + os.path.join(root, "apache2")],
                 NOBODY)
    check("Tarv: shop: permission denied: %s/mixed/closed.log and 1 more file are %s\n" % (root, holders)
          in result.stderr and "Tarv: closed: permission denied: %s/apache2 %s\n" % (root, advice) in result.stderr,
          "--agent --once: exit %d %r" % (result.returncode, result.stderr))


def check_files_left_out(work):
    """Every file of a log folder that is no access log stands in the
    inventory with its own reason, and one such file given alone says what
    it is."""
    logs = os.path.join(work, "nginx")
    os.mkdir(logs)
    shutil.copyfile(os.path.join(DATA, "logs", "nginx", "combined.log"), os.path.join(logs, "access.log"))
    with open(os.path.join(logs, "error.log.1"), "w") as f:
        f.write("2026/12/01 10:00:00 [error] 1234#1234: *1 open() \"/srv/x\" failed (2: No such file)\n")
    with open(os.path.join(logs, "error.log"), "w") as f:
        f.write("[Tue Dec 01 10:00:00.123456 2026] [core:error] [pid 1] AH00126: Invalid URI in request\n")
    open(os.path.join(logs, "empty.log"), "w").close()
    result = run(["--report", logs, "--format", "json", "--out", "-"])
    if check(result.returncode == 0, "the folder: exit %d %r" % (result.returncode, result.stderr)):
        report = json.loads(result.stdout)
        inventory = next(c for c in report["chapters"] if c["id"] == "inventory")
        reasons = {i["name"]: (i["status"], i.get("reason")) for i in inventory["analyses"]["files"]["items"]}
        check(reasons == {"access.log": ("ok", None), "error.log": ("notRead", "errorLog"),
                          "error.log.1": ("notRead", "errorLog"), "empty.log": ("notRead", "empty")},
              "the inventory: %r" % reasons)
    for name, said in [("empty.log", "%s is empty\n"),
                       ("error.log.1", "%s is an error log of nginx or Apache; give the access log beside it\n")]:
        path = os.path.join(logs, name)
        result = run(["--report", path, "--format", "json", "--out", "-"])
        check(result.returncode == 1 and result.stderr == said % path, "%s: exit %d %r" % (name, result.returncode,
                                                                                         result.stderr))


def check_server_formats(work):
    """A log read with --log-format as the line stands in nginx.conf or in
    Apache's configuration is read whole, and its advice speaks of that
    server only."""
    nginx = os.path.join(DATA, "logs", "nginx", "combined.log")
    apache = os.path.join(DATA, "logs", "apache", "combined.log")
    lines = {path: sum(1 for _ in open(path)) for path in [nginx, apache]}
    cases = [
        (nginx, "log_format main '$remote_addr - $remote_user [$time_local] \"$request\" '\n"
                "                '$status $body_bytes_sent \"$http_referer\" \"$http_user_agent\"';",
         "logging.missingResponseTimeNginx", "$request_time"),
        (nginx, "  log_format main '$remote_addr - $remote_user [$time_local] \"$request\" $status "
                "$body_bytes_sent \"$http_referer\" \"$http_user_agent\"';",
         "logging.missingResponseTimeNginx", "$request_time"),
        (apache, 'LogFormat "%h %l %u %t \\"%r\\" %>s %b \\"%{Referer}i\\" \\"%{User-Agent}i\\"" combined',
         "logging.missingResponseTimeApache", "%D"),
    ]
    for log, directive, code, step in cases:
        result = run(["--report", log, "--log-format", directive, "--format", "json", "--with-text", "--out", "-"])
        if not check(result.returncode == 0, "%s: exit %d %r" % (directive, result.returncode, result.stderr)):
            continue
        report = json.loads(result.stdout)
        check(report["summary"]["requests"] == lines[log],
              "%s: %s requests of %d" % (directive, report["summary"]["requests"], lines[log]))
        codes = [a["code"] for a in report["advice"]]
        check(code in codes, "%s: advice %s" % (directive, codes))
        for item in report["advice"]:
            for part in ["title", "body", "do"]:
                words = IIS_WORDS.search(item.get(part, ""))
                check(words is None, "%s: %s %s speaks of IIS: %r" % (directive, item["code"], part, item.get(part)))
            if item["code"] == code:
                check(step in item.get("do", ""), "%s: %s says %r" % (directive, code, item.get("do")))
        text = run(["--report", log, "--log-format", directive, "--format", "text", "--out", "-"])
        check(IIS_WORDS.search(text.stdout) is None, "%s: the text report speaks of IIS: %s" % (directive, text.stdout))
    # A directive of another name than the one asked for is refused with a sentence.
    result = run(["--report", nginx, "--log-format", "log_format main '$remote_addr [$time_local] $status';",
                  "--log-format-name", "other"])
    check(result.returncode == 2 and result.stderr ==
          "--log-format: the line given is not the log_format or LogFormat named other\n",
          "a directive of another name: exit %d %r" % (result.returncode, result.stderr))


def check_this_machine(work):
    """Without a path, a machine without IIS is read where nginx and Apache
    log on Debian."""
    platform = os.environ["TARV_PLATFORM_ROOT"]
    combined = os.path.join(DATA, "logs", "nginx", "combined.log")
    folder = os.path.join(platform, "var", "log", "nginx")
    os.makedirs(folder)
    shutil.copyfile(combined, os.path.join(folder, "access.log"))
    result = run(["--report", "--format", "json", "--out", "-"])
    check(result.returncode == 0 and result.stderr ==
          "Tarv: reading the logs of this machine (1 folder)\n  %s\n" % folder,
          "--report without a path: exit %d %r" % (result.returncode, result.stderr))
    if result.returncode == 0:
        requests = json.loads(result.stdout)["summary"]["requests"]
        check(requests == sum(1 for _ in open(combined)), "--report without a path: %d requests" % requests)


def main():
    with tempfile.TemporaryDirectory() as scratch:
        os.chmod(scratch, 0o755)
        os.environ["TARV_PLATFORM_ROOT"] = os.path.join(scratch, "platform")
        for step in [check_permissions, check_files_left_out, check_server_formats, check_this_machine]:
            work = os.path.join(scratch, step.__name__)
            os.mkdir(work)
            os.chmod(work, 0o755)
            step(work)
    for failure in FAILURES:
        print("FAIL:", failure)
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
