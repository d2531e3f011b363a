#!/usr/bin/env python3
"""Runs the built tarv's report modes as a user would and reads what they
write with independent readers: Python's json and html.parser.

usage: report_modes_check.py <tarv> <samples folder>
"""
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

TARV, SAMPLES = sys.argv[1], sys.argv[2]
FAILURES = []

TOP_LEVEL = ["schemaVersion", "tool", "generatedAt", "options", "scan", "sources", "summary", "chapters",
             "advice", "skipped", "lineSchemas"]


def run(args, env=None, cwd=None, program=TARV):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([program] + args, capture_output=True, text=True, env=full_env, cwd=cwd, timeout=300)


def check(condition, what):
    if not condition:
        FAILURES.append(what)


class ReportElement(html.parser.HTMLParser):
    """The text of <script id="tarv-report">, as a browser would see it."""

    def __init__(self):
        super().__init__()
        self.inside = False
        self.count = 0
        self.text = ""

    def handle_starttag(self, tag, attrs):
        if tag == "script" and dict(attrs).get("id") == "tarv-report":
            self.inside = True
            self.count += 1

    def handle_endtag(self, tag):
        if tag == "script":
            self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.text += data


def without_run_details(report):
    """The document without what differs between two runs of one input."""
    report = dict(report)
    report.pop("generatedAt", None)
    report["scan"] = dict(report["scan"], seconds=0)
    return report


SECRET = "Hunter2secret"
CARD = "4111111111111111"


def check_secrets_never_leave(work):
    """A card number and a password in requests appear in no report, masked
    or not, JSON or page."""
    lines = ["#Software: Microsoft Internet Information Services 10.0",
             "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
             "cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken"]
    for minute in range(30):
        lines.append(f"2026-12-01 09:{minute:02d}:00 10.0.0.5 GET /pay/pan-{CARD} card={CARD}&password={SECRET} "
                     f"443 - 203.0.113.9 Mozilla/5.0 https://shop.example.com/?token={SECRET} 500 0 0 20")
        lines.append(f"2026-12-01 09:{minute:02d}:30 10.0.0.5 POST /login user=a&password={SECRET} "
                     f"443 - 203.0.113.9 Mozilla/5.0 - 200 0 0 15")
    folder = os.path.join(work, "secrets")
    os.mkdir(folder)
    with open(os.path.join(folder, "u_ex261201.log"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    for mask in ([], ["--mask"]):
        for extension in ("json", "html"):
            out = os.path.join(work, "secrets." + extension)
            result = run(["--report", folder, "--out", out] + mask)
            check(result.returncode == 0, f"secrets report {extension} {mask}: {result.stderr}")
            with open(out, encoding="utf-8") as f:
                text = f.read()
            check(re.search(r"[0-9]{13,19}", text) is None, f"a long number in the {extension} report {mask}")
            check(SECRET not in text, f"the password in the {extension} report {mask}")


def main():
    work = tempfile.mkdtemp(prefix="tarv-report-modes-")
    try:
        json_path = os.path.join(work, "r.json")
        result = run(["--report", SAMPLES, "--out", json_path])
        check(result.returncode == 0, f"--report --out r.json: {result.returncode} {result.stderr}")
        with open(json_path, encoding="utf-8") as f:
            report = json.load(f)
        check(list(report) == TOP_LEVEL, f"top-level members {list(report)}")
        check(report["summary"]["requests"] > 0, "no requests in the samples' report")

        # The page: upper-case extension, the report element read back equal.
        page_path = os.path.join(work, "R.HTML")
        result = run(["--report", SAMPLES, "--out", page_path])
        check(result.returncode == 0, f"--out R.HTML: {result.returncode} {result.stderr}")
        parser = ReportElement()
        with open(page_path, encoding="utf-8") as f:
            parser.feed(f.read())
        check(parser.count == 1, f"{parser.count} report elements in the page")
        check(without_run_details(json.loads(parser.text)) == without_run_details(report),
              "the page's report differs from the JSON report")

        # Standard output without --out is the JSON document.
        result = run(["--report", SAMPLES])
        check(result.returncode == 0 and json.loads(result.stdout)["schemaVersion"] == 1, "JSON on standard output")

        # --fail-on: the file is written, then the exit code says 3.
        severity = report["summary"]["severity"]
        check(severity in ("warning", "critical"), f"the samples should raise a warning, got {severity}")
        failed = os.path.join(work, "failed.json")
        result = run(["--report", SAMPLES, "--fail-on", "warning", "--out", failed])
        check(result.returncode == 3, f"--fail-on warning gave {result.returncode}")
        check(os.path.getsize(failed) > 0, "--fail-on did not write the file")
        result = run(["--report", SAMPLES, "--fail-on", "critical", "--out", failed])
        check(result.returncode == (3 if severity == "critical" else 0), f"--fail-on critical gave {result.returncode}")

        # A summary file read back as a report says its lines stay on the agent.
        summary = os.path.join(work, "s.tarvsum")
        result = run(["--summary", SAMPLES, "--out", summary])
        check(result.returncode == 0, f"--summary: {result.returncode} {result.stderr}")
        check(re.fullmatch(r"Tarv: summary of \d+ lines in .*s\.tarvsum \(\d+\.\d\d MB\)\n", result.stderr) is not None,
              f"summary line: {result.stderr!r}")
        result = run(["--report", summary])
        check(result.returncode == 0 and "linesOnAgent" in json.loads(result.stdout), "report of a summary")
        result = run(["--summary", SAMPLES])
        check((result.returncode, result.stderr) ==
              (2, "--summary needs --out to say where the summary goes: --summary\n"), f"summary without --out: {result.stderr!r}")

        # --open writes under the local data folder and prints the path.
        log = os.path.join(SAMPLES, "iis", "u_ex261201.log")
        result = run(["--open", log], env={"TARV_NO_LAUNCH": "1", "LOCALAPPDATA": os.path.join(work, "local")})
        written = result.stdout.strip()
        check(result.returncode == 0, f"--open: {result.returncode} {result.stderr}")
        check(written.startswith(os.path.join(work, "local", "Tarv", "Reports")) and os.path.isfile(written),
              f"--open printed {written!r}")
        check(f"Tarv: report written to {written}\n" in result.stderr, "--open did not say where it wrote")

        # A page beside the program wins over the built-in one.
        beside = os.path.join(work, "bin")
        os.mkdir(beside)
        copy = shutil.copy(TARV, beside)
        with open(os.path.join(beside, "report.built.html"), "w", encoding="utf-8") as f:
            f.write("<p>own page</p>\n<!--REPORT-->\n")
        result = run(["--report", SAMPLES, "--format", "html"], program=copy)
        check(result.stdout.startswith("<p>own page</p>\n<script id=\"tarv-report\""), "the page beside the program")
        with open(os.path.join(beside, "report.built.html"), "w", encoding="utf-8") as f:
            f.write("")
        result = run(["--report", SAMPLES, "--format", "html"], program=copy)
        check((result.returncode, result.stderr) == (1, "the report page is missing from this build\n"),
              f"an empty page beside the program: {result.returncode} {result.stderr!r}")

        check_secrets_never_leave(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
