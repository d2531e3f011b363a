#!/usr/bin/env python3
"""Assembles the report page from its sources into one self-contained file.

usage: build.py SOURCE_FOLDER OUTPUT_FILE
The shell's /*@name*/ lines are replaced by the named source files; the texts
part is texts.js followed by every table in texts/ (one file per language, in
name order). Nothing is fetched from the network.
"""
import pathlib
import sys

PARTS = {"/*@style*/": "style.css", "/*@texts*/": "texts.js", "/*@app*/": "app.js"}


def read_part(source, name):
    text = (source / name).read_text(encoding="utf-8").rstrip("\n")
    if name == "texts.js":
        for table in sorted((source / "texts").glob("*.js")):
            text += "\n" + table.read_text(encoding="utf-8").rstrip("\n")
    return text


def main():
    source, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    page = (source / "shell.html").read_text(encoding="utf-8")
    for marker, name in PARTS.items():
        if marker not in page:
            sys.exit(f"build.py: {marker} missing from shell.html")
        page = page.replace(marker, read_part(source, name))
    if page.count("<!--REPORT-->") != 1:
        sys.exit("build.py: the page must hold the report marker exactly once")
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_text(page, encoding="utf-8")


if __name__ == "__main__":
    main()
