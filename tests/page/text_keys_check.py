#!/usr/bin/env python3
"""Checks that every text key the page's code names stands in all five text tables.

usage: text_keys_check.py PAGE SOURCE_FOLDER
Every string literal in the application's scripts (SOURCE_FOLDER/view, server,
settings and app.js) that has the shape of a key of one of the tables'
families ("ui.signOff", "f.lastContact", "e.mode.push") is a text the page asks
for by name; each must be in every table of the built PAGE. A key the code
builds from data (a report's member names) is not named here: the report
texts check walks real reports for those, and the page says on its console
when its code asks for a key no table holds, which the browser tests catch.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from text_tables_check import LANGUAGES, cut_tables  # noqa: E402

# A double- or single-quoted literal without escapes or line breaks.
LITERAL = re.compile(r'"([^"\\\n]*)"|\'([^\'\\\n]*)\'')
KEY_SHAPE = re.compile(r"[A-Za-z][A-Za-z0-9]*(\.[A-Za-z0-9_-]+)+")
FOLDERS = ["view", "server", "settings"]


def sources(root):
    names = [os.path.join(root, "app.js")]
    for folder in FOLDERS:
        names += sorted(os.path.join(root, folder, n) for n in os.listdir(os.path.join(root, folder)) if n.endswith(".js"))
    return names


def named_keys(path, families):
    """(line number, key) of each literal of a key's shape whose first part is a family of the tables."""
    found = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.lstrip().startswith("//"):
                continue
            for match in LITERAL.finditer(line):
                literal = match.group(1) if match.group(1) is not None else match.group(2)
                # The first part of a key built from data ("ui.n" + severity) is no key itself.
                if re.match(r"\s*\+", line[match.end():]):
                    continue
                if KEY_SHAPE.fullmatch(literal) and literal.split(".")[0] in families:
                    found.append((number, literal))
    return found


def main():
    page, root = sys.argv[1], sys.argv[2]
    with open(page, encoding="utf-8") as f:
        tables, problems = cut_tables(f.read())
    english = tables.get("en", {})
    families = {key.split(".")[0] for key in english if "." in key}
    checked = set()
    for path in sources(root):
        for number, key in named_keys(path, families):
            checked.add(key)
            for lang in LANGUAGES:
                if key not in tables.get(lang, {}):
                    problems.append(f"{os.path.relpath(path, root)}:{number}: {key} is not in the {lang} table")
    for problem in problems:
        print(problem)
    print(f"{len(checked)} keys named by the page's code")
    print(f"{0 if problems else 1} passed, {len(problems)} failed")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
