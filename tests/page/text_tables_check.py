#!/usr/bin/env python3
"""Checks the text tables of a built report page.

usage: text_tables_check.py PAGE
Every `T.<lang> = {` block up to its first line `};` is cut out and read the
way the program reads the English one (comment lines and a trailing comma
allowed). The tables must list the chooser's languages, hold the same keys,
give a key that stands twice the same text, and use the same placeholders per
key as English. A language may hold a plural form of a count text that English
does not need (such as "many"); it has the placeholders of that text.
Every count a text holds takes the plural forms its language's rules ask for:
a count with a phrase of its own ("key.<placeholder>", its number as {n}) has
them on the phrase; the text itself ("key.one", "key.many") follows its last
count without a phrase, so "{a} of {b} things" follows {b}.
"""
import json
import re
import sys

LANGUAGES = ["en", "nl", "fr", "es", "pt"]
PLACEHOLDER = re.compile(r"\{([A-Za-z0-9_]+)\}")
PLURAL_FORMS = ["zero", "one", "two", "few", "many"]
# The forms besides "other" that each language's plural rules give a whole number.
NUMBER_FORMS = {"en": ["one"], "nl": ["one"], "fr": ["one", "many"], "es": ["one", "many"], "pt": ["one", "many"]}
# Placeholders that hold no count: names, words, times, shares, durations and sizes.
NOT_COUNTS = {
    "account", "action", "after", "afterAvgMs", "afterP95Ms", "afterShare", "agent", "appPool", "avgMs",
    "baselineP95Ms", "before", "beforeAvgMs", "beforeP95Ms", "beforeShare", "binding", "client", "current",
    "day", "expires", "field", "fields", "file", "finding", "firstAt", "firstSeen", "format", "freeBytes", "freeShare",
    "from", "high", "hour", "id", "kind", "kinds", "lastSeen", "latest", "longestFrom", "longestMs", "low",
    "machine", "machines", "medianP95Ms", "message", "missing", "name", "othersShare", "p95Ms", "queue",
    "rapidFail", "reason", "role", "server", "setting", "sha256", "share", "site", "size", "status", "subject",
    "thumbprint", "time", "to", "topClient", "trafficShareChange", "url", "volume", "who", "worstHour",
    "worstP95Ms"}
# Counts that no word of their text agrees with in any language (a number in a
# list of figures, after a colon, the first number of "{a} of {b} things"),
# and numbers a text shows already written with their unit or as names.
STANDALONE = {
    "adv.applications.lowCacheRevalidation.body": {"notModified"},
    "adv.bandwidth.compressionCandidates.title": {"urls"},
    "adv.errors.failingUrl.body": {"errors5xx"},
    "adv.errors.gatewayTimeout.body": {"urlRequests"},
    "adv.errors.serverErrorRate.body": {"errors5xx"},
    "adv.performance.slowByClientNetwork.body": {"withClientDisconnect"},
    "adv.security.attackPatterns.body": {"sql", "xss", "traversal", "command"},
    "adv.security.highRate.body": {"peakPerMinute"},
    "adv.security.highRate.title": {"clients"},
    "alert.httperr.queue": {"refused", "abandoned"},
    "alert.logging.stopped": {"perMinuteBefore"},
    "alert.node.errorRate": {"errors5xx"},
    "reason.needsDays": {"haveDays"},
    "ui.alertLearning": {"daysWithData"},
    "ui.linesOf": {"n"},
    "ui.markDeployOf": {"files"},
    "ui.readIn": {"seconds"},
    "ui.retentionKeepDays": {"days"},
}


def english_key(key, english):
    """The English key a key of another table answers to: itself, or the count text it is a plural form of."""
    base, _, form = key.rpartition(".")
    if key not in english and form in PLURAL_FORMS and base in english:
        return base
    return key
# Windows tools, paths and accounts, which a user of this system never reads;
# only texts about Windows itself (its logs, a Windows machine as a source) name it.
WINDOWS_WORDS = re.compile(r"Windows|sc\.exe|%ProgramData%|ProgramData|LOCALAPPDATA|\bSYSTEM\b|Administrators|HKLM|"
                           r"LocalSystem|Event Viewer|services\.msc")
ABOUT_WINDOWS = {"e.os.windows", "x.status.401", "x.sub.401.2.do", "x.win32.2148074254", "setup.unc", "setuph.unc"}
# Steps of IIS, which advice that a log of nginx or Apache can raise never
# gives; only findings that IIS data alone raises may name them.
IIS_STEPS = re.compile(r"IIS|w32tm|app pool|request filtering|recycle|event log|time-taken|cs-bytes|cs-host|HTTP\.sys")
IIS_ONLY_ADVICE = re.compile(r"^adv\.(logging\.missingTimeTaken|server\.|errors\.httpSys|security\.httpSys|"
                             r"errors\.appPoolAbandoned)")
# The values of the schedule's choosers, which its hints name by the labels
# the reader sees.
CHOICE_VALUES = ["day", "week", "hour", "yesterday", "today", "lastWeek", "html", "json", "csv", "text"]


def cut_tables(page):
    tables, problems = {}, []
    lines = page.split("\n")
    for start, line in enumerate(lines):
        opening = re.fullmatch(r"T\.([a-z]+) = \{", line)
        if not opening:
            continue
        lang = opening.group(1)
        try:
            end = lines.index("};", start + 1)
        except ValueError:
            problems.append(f"{lang}: no line '}};' closes the table")
            continue
        pairs = []
        for number, body in enumerate(lines[start + 1:end], start + 2):
            if body.strip() == "" or body.lstrip().startswith("//"):
                continue
            try:
                pairs.extend(json.loads("{" + body.rstrip().rstrip(",") + "}").items())
            except json.JSONDecodeError as error:
                problems.append(f"{lang}: line {number} is not a \"key\": \"text\" pair ({error})")
        table = {}
        for key, text in pairs:
            if not isinstance(text, str):
                problems.append(f"{lang}: {key} is not a text")
            elif key in table and table[key] != text:
                problems.append(f"{lang}: {key} stands twice with different texts")
            table[key] = text
        if lang in tables:
            problems.append(f"{lang}: the table stands twice")
        tables[lang] = table
    return tables, problems


def counts_of(text):
    """The placeholders of a text that hold a count, in order of first use."""
    names = []
    for name in PLACEHOLDER.findall(text):
        if name not in NOT_COUNTS and name not in names:
            names.append(name)
    return names


def check_counts(tables):
    """Each count takes its own form: a count with a phrase ("key.<name>") through
    that phrase; the text itself takes the form of its last count without one,
    and any other count without a phrase must be one no word agrees with."""
    english = tables.get("en", {})
    problems = []

    def needs_forms(key, counted, name):
        for lang, table in sorted(tables.items()):
            for form in NUMBER_FORMS.get(lang, []):
                if counted + "." + form not in table:
                    problems.append(f"{lang}: {key} holds the count {{{name}}} without the form {counted}.{form}")

    for key in sorted(english):
        base, _, last = key.rpartition(".")
        if base in english and (last in PLURAL_FORMS or "{" + last + "}" in english[base]):
            continue  # a form or a count's phrase, checked with its text
        standalone = STANDALONE.get(key, set())
        without = []
        for name in counts_of(english[key]):
            if key + "." + name in english:
                needs_forms(key, key + "." + name, name)
            else:
                without.append(name)
        for name in without[:-1]:
            if name not in standalone:
                problems.append(f"en: {key} holds the count {{{name}}} before {{{without[-1]}}} "
                                f"without a phrase {key}.{name}")
        if without and without[-1] not in standalone:
            needs_forms(key, key, without[-1])
    return problems


def check(page):
    tables, problems = cut_tables(page)
    if sorted(tables) != sorted(LANGUAGES):
        problems.append(f"tables {sorted(tables)} differ from the languages {LANGUAGES}")
    english = tables.get("en", {})
    for lang, table in tables.items():
        if lang == "en":
            continue
        for key in sorted(set(english) - set(table)):
            problems.append(f"{lang}: missing {key}")
        for key in sorted(set(table)):
            if english_key(key, english) not in english:
                problems.append(f"{lang}: {key} is not in English")
                continue
            want = sorted(set(PLACEHOLDER.findall(english[english_key(key, english)])))
            have = sorted(set(PLACEHOLDER.findall(table[key])))
            if want != have:
                problems.append(f"{lang}: {key} has placeholders {have}, English {want}")
            if not table[key].strip():
                problems.append(f"{lang}: {key} is empty")
    problems += check_counts(tables)
    for lang, table in tables.items():
        for key in sorted(set(table) - ABOUT_WINDOWS):
            if WINDOWS_WORDS.search(table[key]):
                problems.append(f"{lang}: {key} speaks of Windows: {table[key]}")
    for key, words in english.items():
        if key.startswith("adv.") and not IIS_ONLY_ADVICE.match(key) and IIS_STEPS.search(words):
            problems.append(f"en: {key} gives a step of IIS to every log: {words}")
    for lang, table in tables.items():
        for key in sorted(k for k in table if k.startswith("reph.")):
            for value in CHOICE_VALUES:
                label = table.get("rep.choice." + value, value)
                if label != value and re.search(r"\b" + value + r"\b", table[key].replace(label, "")):
                    problems.append(f"{lang}: {key} names the value {value} where the chooser shows {label}")
    return tables, problems


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        tables, problems = check(f.read())
    for problem in problems:
        print(problem)
    counts = ", ".join(f"{lang} {len(table)}" for lang, table in sorted(tables.items()))
    print(f"keys per table: {counts}")
    if problems:
        print(f"0 passed, {len(problems)} failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
