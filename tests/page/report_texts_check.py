#!/usr/bin/env python3
"""Checks the English report texts of a built report page against what the
program really writes.

usage: report_texts_check.py PAGE TARV SAMPLES TEST_DATA FAMILY_COUNTS
The English table is cut out of the page. It must hold, per key family of
FAMILY_COUNTS, that many keys; every analysis title must come with its two
help paragraphs, and no help text may name an analysis without a title. Then
the built program writes reports of the samples, of HTTP.sys error logs, of
a period compared with another and of summaries of the first two under a
window that cuts them. Every analysis in them needs a title, every
member name a label (f.), and every string value of a key whose values are
translated (e.<key>.*) a text of its own.
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from text_tables_check import cut_tables  # noqa: E402

# Members that are never labelled: the sample-line block, the notes (note.*),
# the frame of the document and the names of members of whole files (shown as
# marks on those members); nor are the companions ending in "Capped".
UNLABELLED = {"text", "schema", "line", "linesSeen", "notes", "chapters", "analyses", "lineSchemas", "linesOnAgent",
              "wholeFileMembers"}
# Objects whose member names are values (methods, status classes, browser
# families, ...), not fields.
VALUE_MAPS = {"status", "methods", "requests", "browsers", "os", "devices", "requestsByKind"}
# Values that are free text, though other members of the same key hold
# translated words (the column names beside the cannotTell items).
FREE_TEXT = {"inventory.otherColumns.items", "errors.httpSysRejections.reasons.reason",
             "errors.droppedConnections.reasons.reason"}
# The values an advice item may show as its headline number, with a label.
HEADLINE = ("share", "lines", "requests", "links", "urls", "clients", "files", "badMinutes", "longestMinutes",
            "p95Ms", "ms", "bytes", "fields", "sites", "nodes", "servers")
# Windows that cut the summaries of the samples and of the HTTP.sys fixture.
WINDOWS = {"samples": ("2026-12-01T08:30:00Z", "2026-12-01T09:00:00Z"),
           "httpsys": ("2024-05-14T08:15:00Z", "2024-05-14T08:35:00Z")}
# Keys whose values are codes shown as they stand; only the word "other" among them is translated.
CODES = {"pattern"}
# Keys whose string values name another text: an analysis or a metric.
NAMES = {"affects": "an.", "see": "an.", "metric": "f."}


def read_counts(name):
    counts = []
    with open(name, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                prefix, count = line.split()
                counts.append((prefix, int(count)))
    return counts


def check_families(english, counts):
    problems = []
    for prefix, want in counts:
        have = sum(1 for key in english if key.startswith(prefix))
        if have != want:
            problems.append(f"family {prefix}: {have} keys, expected {want}")
    titles = {key[len("an."):] for key in english if key.startswith("an.")}
    for help_family in ("see.", "means."):
        for name in sorted(titles - {k[len(help_family):] for k in english if k.startswith(help_family)}):
            problems.append(f"an.{name} has no {help_family} text")
    for family in ("see.", "means.", "desc."):
        for key in sorted(k for k in english if k.startswith(family)):
            if key[len(family):] not in titles:
                problems.append(f"{key} names no analysis with a title")
    return problems


def walk(value, english, problems, where, key=None):
    if isinstance(value, dict):
        for name, member in value.items():
            if key in VALUE_MAPS and not isinstance(member, (dict, list)):
                continue
            if name not in UNLABELLED and not name.endswith("Capped") and "f." + name not in english:
                problems.add(f"no label f.{name} (at {where})")
            walk(member, english, problems, where + "." + name, name)
    elif isinstance(value, list):
        for item in value:
            walk(item, english, problems, where, key)
    elif isinstance(value, str) and key in NAMES:
        if NAMES[key] + value not in english:
            problems.add(f"no text {NAMES[key]}{value} (at {where})")
    elif isinstance(value, str) and key in CODES and value != "other":
        return
    elif isinstance(value, str) and key == "reason" and "reason." + value in english:
        # Why an analysis was skipped: a sentence of its own family; why a
        # file was not read takes the e.reason. family below.
        return
    elif isinstance(value, str) and key is not None and where not in FREE_TEXT:
        family = f"e.{key}."
        if any(k.startswith(family) for k in english) and family + value not in english:
            problems.add(f"no text {family}{value} (at {where})")


def check_report(report, english):
    problems = set()
    for chapter in report["chapters"]:
        for name, analysis in chapter.get("analyses", {}).items():
            where = chapter["id"] + "." + name
            if "an." + where not in english:
                problems.add(f"no title an.{where}")
            walk(analysis, english, problems, where)
    for name in ("schemaVersion", "tool", "generatedAt", "options", "scan", "sources", "summary"):
        walk({name: report[name]}, english, problems, "header")
    # An advice item's values fill the placeholders of its texts; they are
    # labelled only where the page shows one as the item's headline number.
    advice = [{k: v for k, v in item.items() if k != "values"} for item in report["advice"]]
    walk({"advice": advice, "skipped": report["skipped"]}, english, problems, "document")
    for item in report["advice"]:
        if f"an.{item['chapter']}.{item['analysis']}" not in english:
            problems.add(f"advice {item['code']} names no analysis with a title")
    for entry in report["skipped"]:
        if "an." + entry["analysis"] not in english and "ch." + entry["analysis"] not in english:
            problems.add(f"skipped {entry['analysis']} has no title")
    return problems


def main():
    page, tarv, samples, data, counts = sys.argv[1:6]
    with open(page, encoding="utf-8") as f:
        tables, problems = cut_tables(f.read())
    english = tables.get("en", {})
    problems += check_families(english, read_counts(counts))
    problems += [f"no label f.{name} for an advice headline" for name in HEADLINE if "f." + name not in english]
    sources = [
        [samples],
        [os.path.join(data, "report", "httpsys")],
        [os.path.join(data, "report", "chapters"), "--compare", os.path.join(data, "report", "performance")],
    ]
    environment = dict(os.environ)
    with tempfile.TemporaryDirectory() as root:
        environment.setdefault("TARV_PLATFORM_ROOT", root)
        # Summaries under a window that cuts them: the members such a report adds.
        for name, folder in (("samples", samples), ("httpsys", os.path.join(data, "report", "httpsys"))):
            summary = os.path.join(root, name + ".tarvsum")
            subprocess.run([tarv, "--summary", folder, "--out", summary], capture_output=True, env=environment,
                           timeout=300, check=True)
            sources.append([summary, "--from", WINDOWS[name][0], "--to", WINDOWS[name][1]])
        missing = set()
        for source in sources:
            result = subprocess.run([tarv, "--report", *source, "--format", "json"], capture_output=True,
                                    text=True, env=environment, timeout=300)
            if result.returncode != 0:
                problems.append(f"tarv --report {' '.join(source)}: exit {result.returncode} {result.stderr}")
                continue
            missing |= check_report(json.loads(result.stdout), english)
    problems += sorted(missing)
    for problem in problems:
        print(problem)
    print(f"English keys: {len(english)}; " + ", ".join(
        f"{prefix} {sum(1 for k in english if k.startswith(prefix))}" for prefix, _ in read_counts(counts)))
    if problems:
        print(f"0 passed, {len(problems)} failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
