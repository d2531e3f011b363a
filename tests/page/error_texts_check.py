#!/usr/bin/env python3
"""Checks that every error code the page's server answers has a text.

usage: error_texts_check.py PAGE SOURCE_ROOT
The codes are read from the JsonErrorResponse calls of the routes under api/
and net/; the page shows a code as e.error.<code> or as <code> itself, so the
English table must hold one of the two (text_tables_check.py sees to the other
languages). A code without a text would reach the user as a bare word.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from text_tables_check import cut_tables  # noqa: E402

CALL = re.compile(r'JsonErrorResponse\(\s*\d+\s*,\s*"([A-Za-z0-9_.]+)"')
FOLDERS = ["api", "net"]


def codes(root):
    found = {}
    for folder in FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(".cpp"):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8") as f:
                    for code in CALL.findall(f.read()):
                        found.setdefault(code, os.path.relpath(path, root))
    return found


def main():
    page, root = sys.argv[1:3]
    with open(page, encoding="utf-8") as f:
        tables, problems = cut_tables(f.read())
    english = tables.get("en", {})
    found = codes(root)
    if not found:
        problems.append(f"no JsonErrorResponse call found under {', '.join(FOLDERS)} of {root}")
    for code, where in sorted(found.items()):
        if "e.error." + code not in english and code not in english:
            problems.append(f"{code} ({where}) has no text e.error.{code}")
    for problem in problems:
        print(problem)
    print(f"error codes: {len(found)}")
    if problems:
        print(f"0 passed, {len(problems)} failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
