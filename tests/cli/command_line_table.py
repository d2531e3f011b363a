#!/usr/bin/env python3
"""Runs the built tarv with a table of command lines and checks what it answers:
standard output, the exact standard error, and the exit code. Also types a
secret into a pseudo-terminal to prove it is not echoed.

usage: command_line_table.py <tarv> <tests/data>
"""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TARV, DATA = sys.argv[1], sys.argv[2]
IIS = os.path.join(DATA, "iis", "applicationHost.config")
NGINX_CONF = os.path.join(DATA, "logs", "nginx", "nginx.conf")
HTTPD_CONF = os.path.join(DATA, "logs", "apache", "httpd.conf")
WEB01_CONFIG = "shares/web01/c$/Windows/System32/inetsrv/config/applicationHost.config"
NGINX_LINE = '$remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent'

USAGE_HEAD = "Tarv 1.7.3 - web server log analyzer\n\n"
# "x" and "/b" name no file: the report mode runs and cannot read them.
NOT_REPORT = "cannot read ..."
NO_IIS_LOGS = ("Tarv looked for the logs of this machine and found none: no IIS, and no folder of nginx or Apache\n"
               "  it looks at the folders in agent.paths, at the sites of IIS, and at /var/log/nginx,\n"
               "  /var/log/apache2 and /var/log/httpd.\n"
               "  give a path yourself: tarv --report <file or folder>\n")

SITES_TABLE = (
    "SITE                           ID  LOG FOLDER\n"
    "Default Web Site                1  {root}/drives/c/inetpub/logs/LogFiles/W3SVC1  (site defaults)\n"
    "Intranet                        2  {root}/drives/c/inetpub/logs/LogFiles/W3SVC2  (site defaults)\n"
    "Shop                            3  {root}/drives/d/Logs/Shop/W3SVC3\n"
    "Legacy API                      4  {root}/drives/c/inetpub/logs/LogFiles/W3SVC4  (logging off)\n"
    "Staging                         5  {root}/drives/c/inetpub/logs/LogFiles/W3SVC5  (not started)\n"
    "\n"
    "HTTP.sys errors: {root}/drives/c/Windows/System32/LogFiles/HTTPERR\n")

# (arguments, extra environment, expected stdout (None: not checked, a str
# ending in "..." : that start), expected stderr (exact; "..." ending as for
# stdout), exit code)
CASES = [
    # The general options and the order of errors.
    ([], {}, "", USAGE_HEAD + "...", 2),
    (["--help"], {}, USAGE_HEAD + "...", "", 0),
    (["-h"], {}, USAGE_HEAD + "...", "", 0),
    (["/?"], {}, USAGE_HEAD + "...", "", 0),
    (["--version"], {}, "Tarv 1.7.3\n", "", 0),
    (["--bogus", "--help"], {}, "", "unknown argument: --bogus\n", 2),
    (["--report", "x", "--help"], {}, USAGE_HEAD + "...", "", 0),
    (["--version", "--bogus"], {}, "Tarv 1.7.3\n", "", 0),
    (["--report=x"], {}, "", "unknown argument: --report=x\n", 2),
    (["--Report", "x"], {}, "", "unknown argument: --Report\n", 2),
    (["--close-for-update"], {}, "", "unknown argument: --close-for-update\n", 2),
    # The installer step runs and prints nothing; nothing runs from that folder.
    (["--close-for-update", "/opt/tarv"], {}, "", "", 0),
    # Started by ssh as its password helper: nothing else runs.
    (["--version"], {"TARV_ASKPASS": ""}, "\n", "", 0),
    (["deploy@web03's password: "], {"TARV_ASKPASS": "s3cret pw"}, "s3cret pw\n", "", 0),
    ([], {"TARV_ASKPASS": "s3cret"}, "s3cret\n", "", 0),
    (["Enter passphrase for key '/root/.ssh/id_ed25519': "], {"TARV_ASKPASS": "s3cret"}, "", "", 1),
    (["Enter PIN for ECDSA-SK key: "], {"TARV_ASKPASS": "s3cret"}, "", "", 1),
    (["Are you sure you want to continue connecting (YES/NO/[fingerprint])? "], {"TARV_ASKPASS": "s3cret"},
     "", "", 1),
    # Values and numbers.
    (["--report", "x", "--out"], {}, "", "missing value for: --out\n", 2),
    (["--top", "0"], {}, "", "--top needs a number from 1 to 10000: --top\n", 2),
    (["--top", "5x"], {}, "", "--top needs a number from 1 to 10000: --top\n", 2),
    (["--top", "-5"], {}, "", "--top needs a number from 1 to 10000: --top\n", 2),
    (["--top", "+5", "--report", "x"], {}, "", NOT_REPORT, 1),
    (["--top", "10001"], {}, "", "--top needs a number from 1 to 10000: --top\n", 2),
    (["--apdex-t", "600001"], {}, "", "--apdex-t needs milliseconds from 1 to 600000: --apdex-t\n", 2),
    (["--threads", "257"], {}, "", "--threads needs a number from 0 to 256: --threads\n", 2),
    (["--port", "0"], {}, "", "--port needs a number from 1 to 65535: --port\n", 2),
    (["--limit", "0"], {}, "", "--limit needs a number from 1 to 1000000: --limit\n", 2),
    (["--skip", "1000000001"], {}, "", "--skip needs a number from 0 to 1000000000: --skip\n", 2),
    (["--keep-days", "3651"], {}, "", "--keep-days needs a number from 1 to 3650: --keep-days\n", 2),
    (["--cpu", "101"], {}, "", "--cpu needs a percentage from 0 (no limit) to 100: --cpu\n", 2),
    (["--fail-on", "Warning"], {}, "", "--fail-on takes info, warning or critical, not: Warning\n", 2),
    (["--fail-on", "warning", "--report", "x"], {}, "", NOT_REPORT, 1),
    (["--csv-sep", "|"], {}, "", "--csv-sep takes a comma, a semicolon or tab, not: |\n", 2),
    (["--csv-sep", "\t", "--report", "x"], {}, "", NOT_REPORT, 1),
    (["--since", "2w"], {}, "", "--since takes a length of time such as 15m, 2h or 7d, not: 2w\n", 2),
    (["--from", "yesterday"], {}, "",
     "--from and --to take a UTC time such as 2026-09-12T07:00, a date, or 07:00 for today, not: yesterday\n", 2),
    (["--latest", "0"], {}, "", "--latest needs a number from 1 to 10000, not: 0\n", 2),
    (["--latest", "--report", "x"], {}, "", NOT_REPORT, 1),
    (["--audit", "0"], {}, "", "--audit takes 1 to 5000 lines: --audit\n", 2),
    (["--audit", "9999"], {}, "", "--audit takes 1 to 5000 lines: --audit\n", 2),
    (["--audit", "x"], {}, "", "unknown argument: x\n", 2),
    (["--keep", "0days"], {}, "", "--keep takes 1 to 3650: --keep\n", 2),
    (["--ninja-interval", "3"], {}, "", "--ninja-interval takes 5 to 1440 minutes: --ninja-interval\n", 2),
    (["--interval", "2s"], {}, "", "--interval takes seconds (5 to 86400) or a length such as 5m, not: 2s\n", 2),
    (["--interval"], {}, "", "--interval takes seconds (5 to 86400) or a length such as 5m, not: \n", 2),
    # The window.
    (["--since", "2h", "--from", "07:00", "--report", "x"], {}, "", "--since cannot be combined with: --from\n", 2),
    (["--since", "2h", "--to", "23:59", "--report", "x"], {}, "", NOT_REPORT, 1),
    (["--from", "2026-09-13", "--to", "2026-09-12", "--report", "x"], {}, "", "--from is after: --to\n", 2),
    # Search queries and free arguments.
    (["--search", "/logs", "status:5xx"], {}, "", "cannot read /logs: no such file or folder\n", 1),
    (["--search", "/logs", "-status:200", "b"], {}, "", "unknown argument: b\n", 2),
    (["--search", "/logs", "--query", "x", "y"], {}, "", "unknown argument: y\n", 2),
    (["--report", "x", "status:5xx"], {}, "", "unknown argument: status:5xx\n", 2),
    # --set takes its second value whatever it is; --try does not.
    (["--set", "agent.paths", "-x"], {}, "", "agent.paths: that folder does not exist here\n", 2),
    (["--try", "webhook", "--bogus"], {}, "", "unknown argument: --bogus\n", 2),
    # The mode order: explain first, --allow-write only with --mcp, usage last.
    (["--report", "x", "--explain", "500"], {}, "", "--explain stands on its own, with --kind and --format: --explain\n", 2),
    (["--allow-write", "--report", "x"], {}, "", "--allow-write only applies to: --mcp\n", 2),
    (["--mask"], {}, "", USAGE_HEAD + "...", 2),
    (["--summary", "x", "--mcp"], {}, "", "--summary needs --out to say where the summary goes: --summary\n", 2),
    # Secrets: typed (nothing typed here), from a file, never shown.
    (["--agent", "--push-key", "-"], {}, "", "--push-key: no secret was typed for: --push-key\n", 2),
    (["--agent", "--key", "@/nonexistent/key"], {}, "", "cannot read the secret file given to --key: /nonexistent/key\n", 2),
    (["--set", "key", "@/nonexistent/key"], {}, "", "cannot read the secret file given to --set: /nonexistent/key\n", 2),
    (["--server", "--pull", "web01=@/nonexistent/key"], {}, "", "cannot read the secret file given to --pull: /nonexistent/key\n", 2),
    # A key given for a role meets the rules of the key setting.
    (["--agent", "--key", "short"], {}, "", "a key needs at least twelve characters: --key\n", 2),
    (["--server", "--key", "KEY WITH SPACES"], {}, "", "a key has no spaces in it: --key\n", 2),
    (["--server", "--key", "CHECKKEY7788\x1b]0;x\x07"], {}, "", "control characters cannot be part of it: --key\n", 2),
    # The network roles: combinations refused before anything starts.
    (["--server", "--once"], {}, "", "--once belongs to: --agent\n", 2),
    (["--agent", "--server"], {}, "", "a machine runs either --agent or --server; they are separate services: --agent\n", 2),
    (["--agent", "--pull", "a=b"], {}, "", "--pull belongs to --server: the server fetches from its agents: --pull\n", 2),
    (["--store", "/x"], {}, "", "these options belong to --agent or --server: --agent\n", 2),
    (["--server", "--push", "h"], {}, "",
     "--push, --push-key, --agent-path, --no-iis, --cpu and --machine belong to: --agent\n", 2),
    (["--agent", "--webhook", "h"], {}, "",
     "--webhook, --syslog and --no-eventlog belong to --server: the server sends the alerts: --webhook\n", 2),
    (["--server", "--report", "x"], {}, "", "--server and --agent cannot be combined with report options: --server\n", 2),
    (["--server", "--pull", "web01"], {}, "", "--pull takes an agent and its key, such as web01:7788=KEY, not: web01\n", 2),
    (["--agent", "--pair", "P", "--push-key", "K"], {}, "",
     "--pair and --push-key are two ways to the same thing; give one of them: --pair\n", 2),
    (["--server", "--etw"], {}, "", "--etw belongs to --agent: it reads along on the web server itself: --etw\n", 2),
    (["--service", "--agent"], {}, "", "", 1),
    (["--audit", "--server"], {}, "", "--audit stands on its own: --audit\n", 2),
    # The log format.
    (["--log-format", NGINX_LINE, "--report", "x"], {}, "", NOT_REPORT, 1),
    (["--log-format", NGINX_CONF, "--log-format-name", "combined_rt", "--report", "x"], {}, "", NOT_REPORT, 1),
    (["--log-format", HTTPD_CONF, "--log-format-name", "vhost_combined", "--report", "x"], {}, "", NOT_REPORT, 1),
    (["--log-format", NGINX_CONF, "--log-format-name", "main", "--report", "x"], {}, "",
     "no main in %s\n" % NGINX_CONF, 2),
    (["--log-format", "/missing/nginx.conf", "--report", "x"], {}, "",
     "--log-format: there is no file /missing/nginx.conf; give the log_format or LogFormat line itself, "
     "or the path of the configuration file it stands in\n", 2),
    (["--log-format", "combined", "--report", "x"], {}, "", "--log-format: ...", 2),
    (["--log-format", DATA, "--report", "x"], {}, "", "cannot read %s\n" % DATA, 2),
    # IIS sites.
    (["--sites"], {"TARV_IIS_CONFIG": IIS}, SITES_TABLE, "", 0),
    (["--sites", "--report", "x"], {"TARV_IIS_CONFIG": IIS}, "",
     "--sites stands on its own; use --report --site \"<name>\" to read one site: --sites\n", 2),
    (["--site", "Intranet"], {"TARV_IIS_CONFIG": IIS}, "",
     "--site names a site to read; combine it with --report, --search or --report-set: --site\n", 2),
    (["--site", "Intranet", "--report"], {"TARV_IIS_CONFIG": IIS}, "",
     "--site names a site to read; combine it with --report, --search or --report-set: --site\n", 2),
    (["--site", "Intranet", "--report", "/x"], {"TARV_IIS_CONFIG": IIS}, "",
     "--site fills in the path itself, so do not give --report a path as well: --site\n", 2),
    (["--report", "--site", "nowhere"], {"TARV_IIS_CONFIG": IIS}, "",
     "no site named nowhere; tarv --sites lists them\n", 2),
    (["--report", "--site", "intranet"], {"TARV_IIS_CONFIG": IIS}, "",
     "Tarv: site Intranet is {root}/drives/c/inetpub/logs/LogFiles/W3SVC2\n" + NOT_REPORT, 1),
    (["--sites"], {"TARV_IIS_CONFIG": "/nonexistent/applicationHost.config"}, "",
     "no applicationHost.config found: this machine has no IIS\n", 1),
    (["--sites", "\\\\web01"], {}, "",
     "no applicationHost.config found: this machine has no IIS ({root}/shares/web01/c$/Windows/System32/inetsrv/config)\n", 1),
    # Another server's sites through its admin share ("@" entries are files put below the root).
    (["--report", "--site", "intranet", "\\\\web01"], {"@" + WEB01_CONFIG: IIS}, "",
     "Tarv: site Intranet is {root}/shares/web01/c$/inetpub/logs/LogFiles/W3SVC2\n" + NOT_REPORT, 1),
    (["--sites", "web01"], {"@" + WEB01_CONFIG: IIS}, "SITE                           ID  LOG FOLDER\n...", "", 0),
    # The logs of this machine.
    (["--report"], {}, "", NO_IIS_LOGS, 1),
    (["--report", "--report", "/b"], {}, "", NOT_REPORT, 1),
    # ssh:// sources.
    (["--report", "ssh://deploy@web03/var/log/nginx"], {"PATH": "/nonexistent"}, "",
     "cannot read ssh://deploy@web03/var/log/nginx: cannot start ssh (notFound); install the OpenSSH client\n", 1),
    (["--report", "ssh://-oProxyCommand=touch${IFS}/tmp/x/var/log"], {"PATH": "/nonexistent"}, "",
     "not an SSH address; write ssh://[user@]host[:port]/folder: ssh://-oProxyCommand=touch${IFS}/tmp/x/var/log\n", 2),
    (["--report", "ssh://u@[::1]:2222/x"], {"PATH": "/nonexistent"}, "",
     "cannot read ssh://u@[::1]:2222/x: cannot start ssh (notFound); install the OpenSSH client\n", 1),
    (["--report", "ssh://deploy@web03/var/log/nginx", "--ssh-password"], {}, "",
     "SSH password: no password given\n", 1),
]


def matches(expected, actual):
    if expected.endswith("..."):
        return actual.startswith(expected[:-3])
    return actual == expected


def run_table():
    failures = 0
    for args, extra, want_out, want_err, want_code in CASES:
        with tempfile.TemporaryDirectory() as root:
            env = {k: v for k, v in os.environ.items() if not k.startswith("TARV_")}
            env["TARV_PLATFORM_ROOT"] = root
            env.pop("LOCALAPPDATA", None)
            for name, value in extra.items():
                if name.startswith("@"):
                    os.makedirs(os.path.dirname(os.path.join(root, name[1:])), exist_ok=True)
                    shutil.copyfile(value, os.path.join(root, name[1:]))
                else:
                    env[name] = value
            done = subprocess.run([TARV] + args, env=env, stdin=subprocess.DEVNULL, capture_output=True)
            out = done.stdout.decode("utf-8", "replace")
            err = done.stderr.decode("utf-8", "replace")
            want_err = want_err.replace("{root}", root)
            want_out = want_out if want_out is None else want_out.replace("{root}", root)
            ok = done.returncode == want_code and matches(want_err, err)
            ok = ok and (want_out is None or matches(want_out, out))
            if not ok:
                failures += 1
                print("FAIL %r\n  code %d (want %d)\n  stdout %r\n  stderr %r\n  want   %r"
                      % (args, done.returncode, want_code, out[:200], err, want_err))
    return failures


def typed_secret_is_not_echoed():
    """Types a password into a pseudo-terminal and checks the terminal never
    shows it, and the prompt and the line feed after it do appear."""
    secret = b"hunter2-secret"
    with tempfile.TemporaryDirectory() as root:
        env = {k: v for k, v in os.environ.items() if not k.startswith("TARV_")}
        env["TARV_PLATFORM_ROOT"] = root
        env["PATH"] = "/nonexistent"
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(TARV, [TARV, "--ssh-password", "--report", "ssh://u@web03/logs"], env)
        seen = b""
        typed = False
        while True:
            ready, _, _ = select.select([fd], [], [], 10)
            if not ready:
                break
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
            if not typed and b"SSH password: " in seen:
                os.write(fd, secret + b"\n")
                typed = True
        # A program still waiting for input is a failure, not a hang.
        status = None
        for _ in range(50):
            done_pid, wait_status = os.waitpid(pid, os.WNOHANG)
            if done_pid != 0:
                status = wait_status
                break
            time.sleep(0.1)
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            print("FAIL typed secret: tarv still waited for input")
            return 1
        text = seen.decode("utf-8", "replace")
        ok = (typed and secret not in seen and os.WEXITSTATUS(status) == 1
              and "SSH password: \r\n" in text and "cannot read ssh://u@web03/logs: cannot start ssh" in text)
        if not ok:
            print("FAIL typed secret: status %d, terminal showed %r" % (os.WEXITSTATUS(status), text))
        return 0 if ok else 1


def secret_from_standard_input_is_taken():
    """A secret piped in for "-" is read (the run then goes on to the mode)."""
    with tempfile.TemporaryDirectory() as root:
        env = {k: v for k, v in os.environ.items() if not k.startswith("TARV_")}
        env["TARV_PLATFORM_ROOT"] = root
        # An address no machine has ends the start once the secret is read.
        done = subprocess.run([TARV, "--agent", "--push-key", "-", "--bind", "203.0.113.7"], env=env,
                              input=b"s3cret\n", capture_output=True, timeout=60)
        err = done.stderr.decode()
        ok = (done.returncode == 1 and "s3cret" not in err and err.startswith("--push-key: ")
              and "Tarv: " in err)
        if not ok:
            print("FAIL piped secret: code %d stderr %r" % (done.returncode, err))
        return 0 if ok else 1


def main():
    failures = run_table() + typed_secret_is_not_echoed() + secret_from_standard_input_is_taken()
    print("%s: %d failure(s)" % ("FAILED" if failures else "passed", failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
