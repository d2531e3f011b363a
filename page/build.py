#!/usr/bin/env python3
"""Assembles the report page from its sources into one self-contained file.

usage: build.py PAGE_FOLDER OUTPUT_FILE
The shell's /*@name*/ lines are replaced by the named parts: the font faces
(base64 WOFF2 from PAGE_FOLDER/fonts), the style sheet, the text tables and the
application. Nothing is fetched from the network.

The page then gets its content security policy, which names the hashes of its
own style and scripts: nothing else runs or styles it, it loads nothing but its
embedded fonts, and it connects only to the origin that served it. A page
opened from a file has an opaque origin, which 'self' does not match, so a
saved report connects nowhere while the same page served by the program can
call the program's own routes.
"""
import base64
import hashlib
import re
import pathlib
import sys

LATIN = ("U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,"
         "U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD")

# family, style, weight (a range for the variable faces), file
FACES = [
    ("Inter", "normal", "400 700", "inter-latin-wght-normal.woff2"),
    ("IBM Plex Mono", "normal", "400", "ibm-plex-mono-latin-400-normal.woff2"),
    ("IBM Plex Mono", "normal", "600", "ibm-plex-mono-latin-600-normal.woff2"),
    ("IBM Plex Sans", "normal", "400 600", "ibm-plex-sans-latin-wght-normal.woff2"),
    ("IBM Plex Sans", "italic", "400", "ibm-plex-sans-latin-400-italic.woff2"),
    ("Press Start 2P", "normal", "400", "press-start-2p-latin-400-normal.woff2"),
    ("Silkscreen", "normal", "400", "silkscreen-latin-400-normal.woff2"),
    ("Silkscreen", "normal", "700", "silkscreen-latin-700-normal.woff2"),
]

# The application: the viewer's parts, each with one job, then the start-up that
# draws. They share one function scope, so their order only matters to a reader.
APP_FILES = ["view/base.js", "view/whole_files.js", "view/long_json.js", "view/format.js", "view/csv.js",
             "view/samples.js", "view/table.js", "view/chart.js", "view/later.js", "view/timeline.js", "view/drawings.js",
             "view/cards.js", "view/generic.js", "view/report.js",
             "server/fetch.js", "server/views.js", "server/alerts.js", "server/home.js", "server/search.js",
             "server/pci.js", "server/schedule_panel.js", "server/reports.js",
             "settings/call.js", "settings/controls.js", "settings/new_key.js", "settings/setting_field.js",
             "settings/setting_row.js", "settings/save_bar.js", "settings/setting_panels.js", "settings/setup_panel.js",
             "settings/about_panel.js", "settings/services_panel.js", "settings/pairing_panel.js",
             "settings/log_format_panel.js", "settings/ssh_panel.js", "settings/ninja_panel.js", "settings/machine_bar.js",
             "settings/settings_screen.js", "app.js"]

# The English table first: the program cuts it out of the page by its first line.
TEXT_FILES = ["texts/languages.js", "texts.js", "texts/en.js", "texts/nl.js", "texts/fr.js", "texts/es.js", "texts/pt.js"]


def font_faces(fonts):
    rules = []
    for family, style, weight, name in FACES:
        data = base64.b64encode((fonts / name).read_bytes()).decode("ascii")
        rules.append(f"@font-face {{ font-family: \"{family}\"; font-style: {style}; "
                     f"font-weight: {weight}; font-display: block; "
                     f"src: url(data:font/woff2;base64,{data}) format(\"woff2\"); "
                     f"unicode-range: {LATIN}; }}")
    return "\n".join(rules)


def text_tables(source):
    parts = [(source / name).read_text(encoding="utf-8").rstrip("\n")
             for name in TEXT_FILES if (source / name).is_file()]
    return "\n".join(parts)


def application(source):
    missing = [name for name in APP_FILES if not (source / name).is_file()]
    if missing:
        sys.exit(f"build.py: missing application part {', '.join(missing)}")
    listed = {source / name for name in APP_FILES}
    unlisted = sorted(str(path.relative_to(source)) for folder in ("view", "server", "settings")
                      for path in (source / folder).glob("*.js") if path not in listed)
    if unlisted:
        sys.exit(f"build.py: {', '.join(unlisted)} is not in the application's order")
    parts = [(source / name).read_text(encoding="utf-8").rstrip("\n") for name in APP_FILES]
    # One scope: a second top-level declaration of a name would silently replace the first.
    names = re.findall(r"^(?:function|var) ([A-Za-z0-9_$]+)", "\n".join(parts), re.M)
    twice = sorted({name for name in names if names.count(name) > 1})
    if twice:
        sys.exit(f"build.py: {', '.join(twice)} declared more than once in the application")
    return "\"use strict\";\n(function () {\n" + "\n\n".join(parts) + "\n})();"


POLICY = ("default-src 'none'; script-src {scripts}; style-src {styles}; font-src data:; connect-src 'self'; "
          "base-uri 'none'; form-action 'none'")


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode("ascii") + "'"


def with_policy(page):
    scripts = re.findall(r"<script>(.*?)</script>", page, re.S)
    styles = re.findall(r"<style>(.*?)</style>", page, re.S)
    if len(scripts) != 2 or len(styles) != 1:
        sys.exit("build.py: the page must hold one style element and two scripts")
    policy = POLICY.format(scripts=" ".join(map(digest, scripts)), styles=digest(styles[0]))
    if page.count("<!--POLICY-->") != 1:
        sys.exit("build.py: the shell must hold the policy marker exactly once")
    return page.replace("<!--POLICY-->", f'<meta http-equiv="Content-Security-Policy" content="{policy}">')


def main():
    folder, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    source = folder / "src"
    parts = {
        "/*@fonts*/": font_faces(folder / "fonts"),
        "/*@style*/": (source / "style.css").read_text(encoding="utf-8").rstrip("\n"),
        "/*@texts*/": text_tables(source),
        "/*@app*/": application(source),
    }
    page = (source / "shell.html").read_text(encoding="utf-8")
    for marker, text in parts.items():
        if page.count(marker) != 1:
            sys.exit(f"build.py: {marker} must stand once in shell.html")
        page = page.replace(marker, text)
    if page.count("<!--REPORT-->") != 1:
        sys.exit("build.py: the page must hold the report marker exactly once")
    if not page.count("\nT.en = {\n") == 1:
        sys.exit("build.py: the English table must begin with a line T.en = {")
    page = with_policy(page)
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_text(page, encoding="utf-8")


if __name__ == "__main__":
    main()
