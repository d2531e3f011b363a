// The report viewer in a real browser over reports that the program makes
// from small fixture logs. usage: node page_viewer_test.mjs PAGE TARV
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launch, open as openIn, filled, writeJson, origin, fixtures, samples, controlNames, nameProblems } from "./harness.mjs";

const [pagePath, tarv] = process.argv.slice(2);
const page = fs.readFileSync(pagePath, "utf8");
const here = path.dirname(fileURLToPath(import.meta.url));
const HOSTILE_URL = "/</script><img/src=x/onerror=window.__pwned=1>";
const HOSTILE_TEXT = "<img src=x onerror=window.__pwned=1></script><b>bold</b>";
let browser;
let made;
const reports = {};

before(async () => {
  made = fixtures(tarv, "tarv-viewer-");
  reports.samples = made.report(samples);
  reports.compared = made.report(made.log("days31"), ["--compare", made.log("info")]);
  for (const name of ["quiet", "info", "broken", "eleven", "hostile", "days31", "days400"]) reports[name] = made.report(made.log(name));
  // A summary of the samples, reported whole and under a window that cuts it.
  const summary = path.join(made.scratch, "samples.tarvsum");
  made.run(["--summary", samples, "--out", summary]);
  reports.summary = made.report(summary);
  reports.windowed = made.report(summary, ["--from", "2026-12-01T08:30:00Z", "--to", "2026-12-01T09:00:00Z"]);
  reports.httpsys = made.report(path.join(here, "..", "data", "report", "httpsys"));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  made?.remove();
  if (!keepShots) fs.rmSync(shotFolder, { recursive: true, force: true });
});

function open(report, options) {
  return openIn(browser, filled(page, writeJson(report)), options);
}
function copy(report) {
  return JSON.parse(JSON.stringify(report));
}
function chapterOf(report, id) {
  return report.chapters.find((chapter) => chapter.id === id);
}
// Adds analyses the page has never heard of, as a later version of the program might.
function withAnalyses(report, chapter, analyses) {
  const changed = copy(report);
  Object.assign(chapterOf(changed, chapter).analyses, analyses);
  return changed;
}
const texts = (tab, selector) => tab.$$eval(selector, (elements) => elements.map((e) => e.textContent));
const factOf = (tab, panel, member) => tab.textContent(`#${panel} .fact[data-member="${member}"] dd`);

// Screenshots go with any failure, so a broken drawing can be looked at.
// The folder stays only when a check failed.
const shotFolder = fs.mkdtempSync(path.join(os.tmpdir(), "tarv-viewer-shots-"));
let keepShots = false;
async function withScreenshots(tab, name, check) {
  const file = path.join(shotFolder, `${name}.png`);
  // A full page of a long report takes a busy machine well past the usual 30 s.
  await tab.screenshot({ path: file, fullPage: true, timeout: 300000 });
  try {
    await check();
  } catch (error) {
    keepShots = true;
    error.message += `\n  screenshots: ${shotFolder}`;
    throw error;
  }
}

test("a full report: header, contents, summary, every chapter and panel, advice and footer, in both themes", async () => {
  const report = reports.samples;
  for (const theme of ["studio", "arcade"]) {
    const { context, tab, errors, requests } = await open(report, { storage: { "tarv-theme": theme },
                                                                   viewport: { width: 1300, height: 900 } });
    await withScreenshots(tab, `full-${theme}`, async () => {
      assert.deepEqual(errors, []);
      assert.deepEqual(requests, [`${origin}/report.html`]);
      assert.equal(await tab.title(), "Tarv · samples");
      assert.equal(await tab.textContent(".report-head h1"), "Report for samples");
      const facts = (await texts(tab, ".facts-line .fact-item")).join(" | ");
      assert.match(facts, /1 Dec, 08:00 UTC – 1 Dec, 09:41:59 UTC \| 700 requests \| Read in [\d.]+ s with \d+ threads \| 114 KB/);
      assert.deepEqual(await texts(tab, ".chips .chip"), ["2 warnings", "4 info"]);
      assert.deepEqual(await texts(tab, ".toc a"), ["»", "0 Inventory", "1 Overview", "2 Traffic", "3 Performance", "4 Errors",
                                                    "5 Clients", "6 Applications", "7 Origin", "8 Bandwidth", "9 Security",
                                                    "10 Logging", "! 6"]);
      assert.equal(await tab.getAttribute(".toc a[href='#advice']", "class"), "sev-warning");

      const drawn = await tab.evaluate((chapters) => chapters.map((chapter) => ({
        heading: document.querySelector(`#ch-${chapter.id} h2`)?.textContent,
        ids: Object.entries(chapter.analyses).map(([name, analysis]) => {
          const element = document.getElementById(`an-${chapter.id}-${name}`);
          const kind = !element ? "missing" : element.closest(".not-in-report") ? "skipped" : element.classList.contains("panel") ? "panel" : "other";
          return `${name}:${kind}`;
        }),
      })), report.chapters);
      assert.deepEqual(drawn, report.chapters.map((chapter) => ({
        heading: drawn[chapter.number].heading.startsWith(`${chapter.number} · `) ? drawn[chapter.number].heading : "",
        ids: Object.entries(chapter.analyses).map(([name, a]) => `${name}:${a.status === "skipped" ? "skipped" : "panel"}`),
      })));

      const urgent = report.advice.filter((a) => a.severity !== "info");
      assert.equal(await tab.locator("#summary .advice-item").count(), urgent.length);
      assert.deepEqual(await texts(tab, "#summary .advice-item h4"),
                       (await texts(tab, "#advice .advice-item h4")).filter((_, i) => report.advice[i].severity !== "info"));
      assert.equal(await tab.locator("#advice .advice-item").count(), report.advice.length);
      assert.deepEqual(await texts(tab, "#summary .card-label"),
                       ["Is something wrong?", "Where?", "Since when?", "What changed?", "Who notices?"]);
      assert.equal(await tab.textContent("#summary [data-card=where] .card-answer"), "/api/orders 26.9%");
      // A status cell explains its code, with what to do, from the substatus when there is one.
      const status = await tab.$eval("#an-errors-statusCodes .table-box", (box) => {
        const heads = Array.from(box.querySelectorAll("thead th")).map((th) => th.dataset.column);
        const [code, sub] = [heads.indexOf("status"), heads.indexOf("subStatus")];
        const row = Array.from(box.querySelectorAll("tbody tr"))
          .find((tr) => tr.cells[code].textContent === "500" && tr.cells[sub].textContent === "0");
        return row.cells[code].title;
      });
      assert.match(status, /^A module or ISAPI extension failed\n\nLook at the application's own log/);
      assert.match(await tab.textContent(".report-foot"), /^Tarv 1\.\d+\.\d+ · schema 1 · generated \d+ [A-Z][a-z]+, \d\d:\d\d(:\d\d)? UTC/);

      // Own drawings ask for the full width; so do tables of four columns or more.
      const widths = await tab.evaluate(() => Object.fromEntries(["overview-keyNumbers", "performance-histogram",
        "traffic-overTime", "errors-statusCodes", "traffic-methods", "overview-apdex"].map((id) =>
        [id, document.getElementById(`an-${id}`).classList.contains("full")])));
      assert.deepEqual(widths, { "overview-keyNumbers": true, "performance-histogram": true, "traffic-overTime": true,
                                 "errors-statusCodes": true, "traffic-methods": false, "overview-apdex": false });
      assert.equal(await tab.locator("#an-traffic-overTime svg.chart-svg").count(), 2);
      assert.equal(await tab.locator("#an-overview-keyNumbers .ring-part").count(), 3, "2xx, 4xx and 5xx");
      assert.equal(await tab.textContent("#an-traffic-overTime .peak-label"), "13");
      // Histogram ticks sit on the first buckets at or above 1 ms and 10 ms (the buckets start at 2 ms).
      const ticks = await texts(tab, "#an-performance-histogram .plot .axis.x");
      assert.deepEqual(ticks.slice(0, 2), ["2 ms", "10 ms"]);
      assert.deepEqual(await texts(tab, "#an-performance-underLoad .chart >> nth=0 >> .axis.x"),
                       ["00", "06", "12", "18", "23"]);
    });
    await context.close();
  }
});

// Each figure of a drawn report with the number of whole-files marks it
// carries, and whether the report's own "wholeFileMembers" say it should:
// "panel or summary › member", by the tiles, facts, tables and lists, and
// table columns of every panel, and the answer and detail of every card.
function wholeFileFigures(report) {
  return [...document.querySelectorAll("#summary, .panel[id]")].flatMap((box) => {
    const [, chapter, name] = /^an-([^-]+)-(.+)$/.exec(box.id) || [];
    const analysis = report.chapters.find((c) => c.id === chapter)?.analyses?.[name] ?? {};
    const question = box.id === "summary" || `${chapter}.${name}` === "overview.fiveQuestions"
      ? report.chapters.find((c) => c.id === "overview").analyses.fiveQuestions : null;
    const listed = (object, members) => members.some((m) => (object?.wholeFileMembers ?? []).includes(m));
    // A name holds in the object that gives it and in every object below it.
    const below = (object, members) => listed(object, members) || listed(question, members);
    const figures = [];
    for (const figure of box.querySelectorAll(":scope > .tiles > .tile, :scope > dl.facts > .fact")) {
      figures.push({ name: figure.dataset.member, figure, want: listed(analysis, [figure.dataset.member]) });
    }
    // A table or list as a whole bears the mark at its label, its columns each at its head.
    for (const member of box.querySelectorAll(":scope > .member[data-member]")) {
      figures.push({ name: member.dataset.member, figure: member, want: listed(analysis, [member.dataset.member]),
                     marks: ":scope > .member-label > .whole-files, :scope > .whole-files" });
    }
    for (const th of box.querySelectorAll(":scope > .member > .table-box th[data-column]")) {
      figures.push({ name: th.dataset.column, figure: th, want: listed(analysis, [th.dataset.column]) });
    }
    if (question) {
      const where = question.where, who = question.whoNotices;
      const parts = { "wrong.answer": listed(question, ["somethingWrong"]),
                      "wrong.detail": listed(question, ["severity", "securityFindings"]),
                      "where.answer": below(where, ["server", "serverShareOf5xx"].filter(() => "server" in where)
                                                     .concat(["url", "urlShareOf5xx"].filter(() => "url" in where))),
                      "since.answer": false, "since.detail": false, "changed.answer": false, "changed.detail": false,
                      "who.answer": below(who, ["failedRequests"]), "who.detail": below(who, ["clientsWithServerErrors"]) };
      for (const [part, want] of Object.entries(parts)) {
        const [card, piece] = part.split(".");
        const figure = box.querySelector(`[data-card=${card}] .card-${piece}`);
        if (figure) figures.push({ name: part, figure, want });
      }
    }
    return figures.map(({ name, figure, want, marks }) => ({ at: `${box.id} › ${name}`, want,
                                                              marked: figure.querySelectorAll(marks || ".whole-files").length }));
  });
}

test("under a window that cut a summary, the figures of whole files carry the mark and its text; the window's do not", async () => {
  const report = reports.windowed;
  const overview = chapterOf(report, "overview").analyses;
  assert.ok(overview.keyNumbers.wholeFileMembers.length > 0 && overview.fiveQuestions.where.wholeFileMembers.length > 0,
            "the fixture has members of whole files");
  const { context, tab, errors } = await open(report);
  const figures = await tab.evaluate(wholeFileFigures, report);
  const marked = figures.filter((f) => f.marked > 0).map((f) => f.at);
  assert.deepEqual(marked, figures.filter((f) => f.want).map((f) => f.at), "marks on exactly the members of whole files");
  assert.ok(figures.every((f) => f.marked <= 1), "one mark per figure");
  for (const at of ["summary › where.answer", "summary › who.detail", "an-overview-keyNumbers › uniqueClientsEstimate",
                    "an-overview-keyNumbers › sessionsEstimate", "an-overview-keyNumbers › bytesOut",
                    "an-overview-fiveQuestions › where.answer", "an-bandwidth-overTime › bytesOut"]) {
    assert.ok(marked.includes(at), at);
  }
  // Counted over the window: the requests, their classes and shares, and who got an error.
  for (const at of ["summary › who.answer", "summary › since.answer", "an-overview-keyNumbers › requests",
                    "an-overview-keyNumbers › errorShare5xx", "an-inventory-lines › valid"]) {
    assert.ok(figures.some((f) => f.at === at) && !marked.includes(at), at);
  }
  // No mark stands anywhere else, and the list of members is no figure of its own.
  const panels = await tab.$$eval(".panel[id]", (all) => all.filter((p) => p.querySelector(".chip.whole-files")).map((p) => p.id));
  assert.deepEqual(panels, [...new Set(marked.filter((at) => at.startsWith("an-")).map((at) => at.split(" › ")[0]))]);
  assert.equal(await tab.locator("[data-member=wholeFileMembers]").count(), 0);
  // The mark says what it means beside it, and as its title, in each language.
  for (const lang of ["en", "nl", "fr", "es", "pt"]) {
    await tab.selectOption("#lang", lang);
    const [mark, note] = await tab.evaluate((l) => [T[l]["ui.wholeFiles"], T[l]["note.wholeFileMembers"]], lang);
    const shown = await tab.evaluate(() => ({
      marks: [...new Set([...document.querySelectorAll("#summary .cards .whole-files, .panel .whole-files")]
        .map((m) => `${m.textContent}|${m.title}`))],
      notes: [...document.querySelectorAll("#summary > p.notes, .panel[id] > p.notes")]
        .filter((p) => p.closest("#summary, .panel").querySelector(".cards .whole-files, .tile .whole-files, .fact .whole-files, th .whole-files"))
        .map((p) => p.textContent),
    }));
    assert.deepEqual(shown.marks, [`${mark}|${note}`], lang);
    assert.ok(shown.notes.length > 0 && shown.notes.every((text) => text.includes(note)), lang);
  }
  assert.deepEqual(errors, []);
  await context.close();

  // Without a window, and over the same summary read whole, no figure is marked.
  for (const name of ["samples", "summary"]) {
    const plain = await open(reports[name]);
    const all = await plain.tab.evaluate(wholeFileFigures, reports[name]);
    assert.ok(all.length > 20, name);
    assert.deepEqual(all.filter((f) => f.marked || f.want).map((f) => f.at), [], name);
    assert.equal(await plain.tab.locator(".chip.whole-files").count(), 0, name);
    assert.deepEqual(plain.errors, [], name);
    await plain.context.close();
  }
});

test("whole tables and lists, in panels with drawings of their own too, and members named by an object above carry the mark", async () => {
  const report = copy(reports.httpsys);
  const analyses = (chapter) => chapterOf(report, chapter).analyses;
  analyses("overview").fiveQuestions.wholeFileMembers = ["clientsWithServerErrors"];
  analyses("errors").httpSysRejections.wholeFileMembers = ["reasons", "queues", "parseClients", "parseUrls"];
  analyses("errors").droppedConnections.wholeFileMembers = ["reasons", "queues"];
  analyses("clients").uniqueOverTime.wholeFileMembers = ["total"];
  analyses("inventory").fields.wholeFileMembers = ["items"];
  analyses("traffic").later = { status: "ok", wholeFileMembers: ["bytes"], bytes: 10, requests: 3,
                                part: { bytes: 4, requests: 1, rows: [{ name: "a", bytes: 1, requests: 1 }] } };
  analyses("traffic").whole = { status: "ok", wholeFile: true, requests: 3 };
  const { context, tab, errors } = await open(report);
  const figures = await tab.evaluate(wholeFileFigures, report);
  const marked = figures.filter((f) => f.marked > 0).map((f) => f.at);
  assert.deepEqual(marked, figures.filter((f) => f.want).map((f) => f.at));
  for (const at of ["an-errors-httpSysRejections › reasons", "an-errors-httpSysRejections › queues",
                    "an-errors-droppedConnections › reasons", "an-clients-uniqueOverTime › total",
                    "an-inventory-fields › items", "summary › who.detail"]) {
    assert.ok(marked.includes(at), at);
  }
  for (const at of ["an-errors-httpSysRejections › lines", "summary › who.answer", "summary › where.answer"]) {
    assert.ok(figures.some((f) => f.at === at) && !marked.includes(at), at);
  }
  // In a nested object, the facts and columns of the names its analysis gave; each mark counted where it stands.
  const nested = await tab.evaluate(() => [...document.querySelectorAll(
    "#an-traffic-later [data-member=part] [data-member], #an-traffic-later [data-member=part] th[data-column]")]
    .map((e) => `${e.dataset.member || e.dataset.column}:${[...e.querySelectorAll(".whole-files")]
      .filter((mark) => mark.closest("[data-member], th") === e).length}`));
  assert.deepEqual(nested, ["bytes:1", "requests:0", "rows:0", "name:0", "bytes:1", "requests:0"]);
  // An analysis of whole files as a whole says so in its note, not in a figure meant for a file's row.
  const whole = await tab.evaluate(() => [...document.querySelectorAll("#an-traffic-whole [data-member]")]
    .map((e) => e.dataset.member).concat([...document.querySelectorAll("#an-traffic-whole p.notes")].map((p) => p.textContent)));
  assert.deepEqual(whole, ["requests", await tab.evaluate(() => T.en["note.wholeFile"])]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a day whose clients per hour a window left out draws no hours, not hours without clients", async () => {
  const report = copy(reports.httpsys);
  const unique = chapterOf(report, "clients").analyses.uniqueOverTime;
  const [day] = unique.days;
  unique.days = [day, { date: "2024-05-15" }];
  const { context, tab, errors } = await open(report);
  const ticks = "#an-clients-uniqueOverTime .plot .axis.x";
  assert.deepEqual(await texts(tab, ticks), ["00:00", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00"]);
  unique.days = [{ date: day.date }];
  await context.close();
  const left = await open(report);
  assert.equal(await left.tab.locator("#an-clients-uniqueOverTime .chart").count(), 0);
  assert.equal(await left.tab.locator("#an-clients-uniqueOverTime .fact[data-member=total]").count(), 1);
  assert.deepEqual([...errors, ...left.errors], []);
  await left.context.close();
});

test("no advice and only info advice leave the summary without urgent advice", async () => {
  const cases = [
    { report: "quiet", summary: ["Nothing urgent: there is no critical or warning advice."],
      advice: ["No advice: nothing in these logs calls for action."], items: 0, toc: ["! 0", "sev-ok"], chips: ["OK"] },
    { report: "info", summary: ["Nothing urgent: there is no critical or warning advice."], advice: [], items: 1,
      toc: ["! 1", "sev-info"], chips: ["1 info"] },
  ];
  for (const c of cases) {
    const { context, tab, errors } = await open(reports[c.report]);
    assert.deepEqual(errors, [], c.report);
    assert.deepEqual(await texts(tab, "#summary > p.empty"), c.summary, c.report);
    assert.equal(await tab.locator("#summary .advice-item").count(), 0, c.report);
    assert.deepEqual(await texts(tab, "#advice > p.empty"), c.advice, c.report);
    assert.equal(await tab.locator("#advice .advice-item").count(), c.items, c.report);
    assert.deepEqual([await tab.textContent(".toc a[href='#advice']"), await tab.getAttribute(".toc a[href='#advice']", "class")],
                     c.toc, c.report);
    assert.deepEqual(await texts(tab, ".chips .chip"), c.chips, c.report);
    await context.close();
  }
});

test("a skipped chapter shows its reason; a chapter of skipped analyses shows only what is not in the report", async () => {
  const broken = await open(reports.broken);
  assert.deepEqual(broken.errors, []);
  const chapters = await broken.tab.evaluate(() => Array.from(document.querySelectorAll("section.chapter")).map((s) =>
    [s.id, s.querySelectorAll(".panel").length, s.querySelector(":scope > p.reason")?.textContent ?? null]));
  assert.deepEqual(chapters[0].slice(0, 1), ["ch-inventory"]);
  assert.ok(chapters[0][1] > 0 && chapters[0][2] === null);
  for (const [id, panels, reason] of chapters.slice(1)) {
    assert.deepEqual([panels, reason], [0, "No valid log lines were found."], id);
  }
  await broken.context.close();

  const info = await open(reports.info);
  const origin = await info.tab.evaluate(() => ({
    panels: Array.from(document.querySelectorAll("#ch-origin .panel")).map((p) => p.className),
    title: document.querySelector("#ch-origin .panel h3").textContent,
    entries: Array.from(document.querySelectorAll("#ch-origin .skipped-list li")).map((li) => [li.id, li.querySelector(".reason").textContent]),
  }));
  assert.deepEqual(origin.panels, ["panel not-in-report full"]);
  assert.equal(origin.title, "Not in this report");
  assert.deepEqual(origin.entries[0], ["an-origin-referrers", "The cs(Referer) field is empty on every line."]);
  assert.equal(origin.entries.length, Object.keys(chapterOf(reports.info, "origin").analyses).length);
  assert.deepEqual(info.errors, []);
  await info.context.close();
});

test("an unknown analysis is drawn by the generic view; numbers follow the language", async () => {
  const report = withAnalyses(reports.info, "traffic", {
    futureThing: { status: "ok", answer: 42, seenAt: "2026-11-02T08:05:00Z", day: "2026-11-03",
                   flags: ["first", "second"], series: [1, 2, 3], empty: [],
                   items: [{ name: "a", requests: 3 }, { name: "b", requests: 3 }, { name: "c", requests: 3 }],
                   nested: { inner: { deep: 1 }, flat: 2 }, plain: { one: 1, two: "x" },
                   sub: { status: "skipped", reason: "needsDays", minDays: 7, haveDays: 1 } },
    numbers: { status: "ok", tinyShare: 0.00004, share: 0.1234, bytesOut: 1536, slowMs: 59999, avgMs: 1500,
               requests: 1234567.5, port: 8080, win32: 1236, score: 0.12345, rateBytesPerSecond: 2048 },
  });
  const { context, tab, errors } = await open(report);
  assert.deepEqual(errors, []);
  const panel = "an-traffic-futureThing";
  assert.equal(await tab.textContent(`#${panel} h3`), "Future thing");
  assert.equal(await factOf(tab, panel, "answer"), "42");
  assert.equal(await factOf(tab, panel, "seenAt"), "2 Nov, 08:05 UTC");
  assert.equal(await factOf(tab, panel, "day"), "3 Nov 2026");
  assert.equal(await factOf(tab, panel, "flags"), "first, second");
  assert.equal(await factOf(tab, panel, "plain"), "one 1 · two x");
  assert.equal(await tab.locator(`#${panel} [data-member=series]`).count(), 0, "number series only in own drawings");
  assert.equal(await tab.textContent(`#${panel} [data-member=empty] .empty`), "None found.");
  assert.equal(await tab.locator(`#${panel} [data-member=items] tbody tr`).count(), 3);
  assert.equal(await tab.locator(`#${panel} [data-member=items] .member-label`).count(), 0, "items go without a label");
  assert.equal(await tab.locator(`#${panel} [data-member=items] tr.top`).count(), 0, "equal counts are not ranked");
  assert.equal(await tab.textContent(`#${panel} [data-member=nested] .fact[data-member=inner] dd`), "deep 1");
  assert.equal(await tab.textContent(`#${panel} [data-member=nested] .fact[data-member=flat] dd`), "2");
  assert.equal(await tab.textContent(`#${panel} [data-member=sub] .reason`), "Needs at least 7 days of logs; these cover 1.");

  const cases = [
    ["tinyShare", "<0.01%", "<0,01%"], ["share", "12.3%", "12,3%"], ["bytesOut", "1.5 KB", "1,5 KB"],
    ["slowMs", "60 s", "60 s"], ["avgMs", "1.5 s", "1,5 s"], ["requests", "1,234,567.5", "1.234.567,5"],
    ["port", "8080", "8080"], ["win32", "1236", "1236"], ["score", "0.123", "0,123"], ["rateBytesPerSecond", "2 KB/s", "2 KB/s"],
  ];
  for (const [lang, column] of [["en", 1], ["nl", 2]]) {
    await tab.selectOption("#lang", lang);
    for (const c of cases) assert.equal(await factOf(tab, "an-traffic-numbers", c[0]), c[column], `${lang} ${c[0]}`);
  }
  // Help paragraphs and the note come from the text tables when they hold the analysis; Explain hides the help.
  await tab.evaluate(() => Object.assign(T.en, { "see.traffic.futureThing": "Counts.", "means.traffic.futureThing": "More is busier.",
                                                 "desc.traffic.futureThing": "Estimated." }));
  await tab.selectOption("#lang", "en");
  assert.deepEqual(await texts(tab, `#${panel} .help p`), ["What you see: Counts.", "What it means: More is busier."]);
  assert.equal(await tab.textContent(`#${panel} .desc`), "Estimated.");
  assert.ok(await tab.isVisible(`#${panel} .help`));
  await tab.click("#help");
  assert.ok(!(await tab.isVisible(`#${panel} .help`)), "Explain off hides the help");
  assert.deepEqual(errors, []);
  await context.close();
});

test("a file not read says why in a sentence of the reader's language, never its code", async () => {
  const report = copy(reports.info);
  const files = chapterOf(report, "inventory").analyses.files;
  const words = ["notW3c", "accessDenied", "gzInZip", "zipInZip", "cannotRead", "outsideWindow"];
  files.items = words.map((reason, i) => ({ name: `f${i}.log`, bytes: 10, status: "notRead", reason }));
  const { context, tab, errors } = await open(report);
  for (const lang of ["en", "nl", "fr", "es", "pt"]) {
    await tab.selectOption("#lang", lang);
    const shown = await texts(tab, "#an-inventory-files tbody tr");
    assert.equal(shown.length, words.length, lang);
    for (const [i, row] of shown.entries()) {
      assert.ok(!row.includes(words[i]), `${lang}: ${row}`);
      assert.ok(row.includes(await tab.evaluate(([l, key]) => T[l][key], [lang, `e.reason.${words[i]}`])), `${lang}: ${row}`);
    }
  }
  assert.match((await texts(tab, "#an-inventory-files tbody tr"))[1], /permissão negada/);
  assert.deepEqual(errors, []);
  await context.close();
});

test("an 11-row table shows 10 rows and all on request; ranked rows; code columns keep their digits", async () => {
  const { context, tab, errors } = await open(reports.eleven);
  const table = "#an-clients-topClients [data-member=items] .table-box";
  assert.equal(await tab.locator(`${table} tbody tr`).count(), 10);
  assert.equal(await tab.textContent(`${table} .show-all`), "Show all 11");
  await tab.click(`${table} .show-all`);
  assert.equal(await tab.locator(`${table} tbody tr`).count(), 11);
  assert.equal(await tab.textContent(`${table} .show-all`), "Show fewer");
  await tab.click(`${table} .show-all`);
  assert.equal(await tab.locator(`${table} tbody tr`).count(), 10);
  assert.equal(await tab.getAttribute(`${table} tbody tr:first-child`, "class"), "top", "falling counts rank the table");
  assert.equal(await tab.locator(`${table} tbody tr.top`).count(), 1);
  // In Dutch 1236 would read 1.236 and 8080 would read 8.080 as numbers.
  await tab.selectOption("#lang", "nl");
  const codes = await tab.evaluate(() => {
    const cells = (id, column) => {
      const box = document.getElementById(id);
      const at = Array.from(box.querySelectorAll("thead th")).map((th) => th.dataset.column).indexOf(column);
      return Array.from(box.querySelectorAll("tbody tr")).map((tr) => tr.children[at].textContent);
    };
    return { win32: cells("an-errors-win32", "win32"), ports: cells("an-traffic-ports", "port"),
             requests: cells("an-errors-win32", "requests") };
  });
  assert.deepEqual(codes, { win32: ["0", "1236"], ports: ["8080"], requests: ["264", "11"] });
  assert.deepEqual(errors, []);
  await context.close();
});

test("a previous period: the changed card and the table of metrics before and after", async () => {
  const { context, tab, errors } = await open(reports.compared);
  assert.deepEqual(await texts(tab, "#summary [data-card=changed] > div"), [
    "What changed?", "/item/{id}: 31 more server errors",
    "95th percentile 40 ms → 2.98 s · Server errors 0% → 16.7% · 1 new endpoint"]);
  const metrics = await tab.$$eval("#an-overview-previousPeriod tbody tr", (rows) => rows.map((tr) =>
    Array.from(tr.cells).slice(1).map((td) => td.textContent)));
  assert.deepEqual(metrics, [["3", "1", "-66.7%"], ["0%", "16.7%", "–"], ["0%", "0%", "–"], ["40 ms", "32 ms", "-20%"],
                             ["40 ms", "2.98 s", "+7,340%"], ["40 ms", "2.98 s", "+7,340%"], ["5", "36", "+620%"]]);
  assert.deepEqual(errors, []);
  await context.close();
});

// Reads a downloaded CSV file back with Python's csv module.
function readCsv(file, separator) {
  const script = "import csv, json, sys\n" +
    "raw = open(sys.argv[1], 'rb').read()\n" +
    "text = raw.decode('utf-8-sig')\n" +
    "rows = list(csv.reader(text.splitlines(True), delimiter=sys.argv[2]))\n" +
    "print(json.dumps({'bom': raw[:3] == b'\\xef\\xbb\\xbf', 'crlf': raw.count(b'\\r\\n') == raw.count(b'\\n'), 'rows': rows}))";
  return JSON.parse(execFileSync("python3", ["-c", script, file, separator], { encoding: "utf8" }));
}

test("the CSV download: separator per language, byte-order mark, CR LF and the formula guard", async () => {
  const items = [
    { text: "-5", dash: "-", number: -5, formula: "=SUM(A1)", at: "@cmd", quote: "say \"hi\"", list: [1, "two", null, { x: 1 }], object: { a: 1 } },
    { text: "+1", dash: "plain", number: 2.5, formula: "\tTab", at: null, quote: "", list: [], object: null },
  ];
  const report = withAnalyses(reports.info, "errors", { exportable: { status: "ok", items } });
  for (const [lang, separator] of [["en", ","], ["nl", ";"]]) {
    const { context, tab, errors } = await open(report, { storage: { "tarv-lang": lang } });
    const [download] = await Promise.all([tab.waitForEvent("download"), tab.click("#an-errors-exportable .csv")]);
    assert.equal(download.suggestedFilename(), "Tarv-info.log.csv");
    const file = path.join(made.scratch, `export-${lang}.csv`);
    await download.saveAs(file);
    const read = readCsv(file, separator);
    assert.equal(read.bom, true);
    assert.equal(read.crlf, true);
    assert.deepEqual(read.rows, [
      ["text", "dash", "number", "formula", "at", "quote", "list", "object"],
      ["'-5", "-", "-5", "'=SUM(A1)", "'@cmd", "say \"hi\"", "1 two ", "{\"a\":1}"],
      ["'+1", "plain", "2.5", "'\tTab", "", "", "", ""],
    ], lang);
    const raw = fs.readFileSync(file, "utf8");
    assert.ok(raw.includes(`"'-5"${separator}"-"${separator}-5${separator}`), "texts quoted, numbers bare");
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test("URLs, agents and referrers holding markup show as text and make no element", async () => {
  const { context, tab, errors } = await open(reports.hostile);
  // Open every row's sample lines too: their raw text and fields hold the same strings.
  for (const button of await tab.$$("td .sample-button")) await button.click();
  const seen = await tab.evaluate(() => ({
    pwned: window.__pwned, images: document.images.length, bold: document.querySelectorAll("#app b").length,
    scripts: document.scripts.length, cells: Array.from(document.querySelectorAll("td")).map((td) => td.textContent),
    samples: Array.from(document.querySelectorAll(".sample-text")).map((pre) => pre.textContent),
    fields: Array.from(document.querySelectorAll(".sample-fields .field")).slice(0, 9).map((f) =>
      [f.querySelector("dt").textContent, f.querySelector("dd").textContent, f.classList.contains("key")]),
  }));
  assert.equal(seen.pwned, undefined);
  assert.equal(seen.images, 0);
  assert.equal(seen.bold, 0);
  assert.equal(seen.scripts, 3, "the data element and the two page scripts only");
  assert.ok(seen.cells.includes(HOSTILE_URL), "the URL shows literally");
  assert.ok(seen.cells.some((cell) => cell.includes(HOSTILE_TEXT)), "the agent shows literally");
  assert.ok(seen.samples.length > 0 && seen.samples.every((s) => s.includes(HOSTILE_TEXT)));
  // The combined format's quoted and bracketed fields lose their quotes and brackets.
  assert.deepEqual(seen.fields.slice(3, 6).map((f) => f.slice(0, 2)),
                   [["time_local", "02/Nov/2026:08:00:00 +0000"], ["request", `GET ${HOSTILE_URL} HTTP/1.1`], ["status", "500"]]);
  assert.deepEqual(seen.fields.map((f) => f[2]), [true, false, false, true, true, true, false, false, false]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("sample lines open from a row and from an advice's button, which marks the row", async () => {
  const { context, tab, errors } = await open(reports.samples);
  await tab.click("#an-performance-slowestPages tbody tr:first-child .sample-button");
  const row = "#an-performance-slowestPages tr.sample-row";
  assert.match(await tab.textContent(`${row} .samples-head`), /^\d+ of \d+ matching lines$/);
  assert.match(await tab.textContent(`${row} .sample-place`), /^iis\/u_ex261201\.log : \d+$/);
  const fields = await tab.$$eval(`${row} .sample >> nth=0 >> .field`, (items) => items.map((f) =>
    [f.querySelector("dt").textContent, f.classList.contains("key")]));
  assert.deepEqual(fields.slice(0, 5), [["date", true], ["time", true], ["s-ip", false], ["cs-method", true], ["cs-uri-stem", true]]);
  await tab.click("#an-performance-slowestPages tbody tr:first-child .sample-button");
  assert.equal(await tab.locator(row).count(), 0);

  const scanners = reports.samples.advice.findIndex((a) => a.code === "security.scanners");
  const client = reports.samples.advice[scanners].values.topClient;
  await tab.click(`#advice .advice-item:nth-of-type(${scanners + 1}) .see-requests`);
  const opened = await tab.evaluate(() => {
    const flash = document.querySelector("#an-security-scanners tr.flash");
    return { key: flash?.cells[1].textContent, next: flash?.nextSibling?.className };
  });
  assert.deepEqual(opened, { key: client, next: "sample-row" });
  assert.deepEqual(errors, []);
  await context.close();
});

test("server marks fall on their minute of the chart's days only, with a legend and tooltip", async () => {
  const report = copy(reports.days31);
  const first = chapterOf(report, "traffic").analyses.overTime.days[1].date;
  chapterOf(report, "overview").analyses.serverEvents = {
    status: "ok",
    events: [{ at: `${first}T10:15:00Z`, machine: "WEB1", kind: "recycle", appPool: "Shop", detail: "" },
             { at: `${first}T11:00:00Z`, machine: "WEB1", kind: "rapidFail", appPool: "Shop", detail: "stopped" },
             { at: "2020-01-01T00:00:00Z", machine: "WEB1", kind: "crash", appPool: "Shop", detail: "" }],
    deploys: [{ at: `${first}T12:30:00Z`, machine: "WEB1", site: "Shop", count: 3, files: "app.dll" }],
    certificates: [], workers: [], failures: 2, rapidFail: 1, deployCount: 1,
  };
  const { context, tab, errors } = await open(report, { viewport: { width: 1300, height: 900 } });
  const chart = "#an-traffic-overTime .chart >> nth=0";
  assert.deepEqual(await tab.$$eval(`${chart} >> g.mark`, (marks) => marks.map((m) => m.getAttribute("class"))),
                   ["mark mark-recycle", "mark mark-failure", "mark mark-deploy"]);
  assert.deepEqual(await texts(tab, `${chart} >> .legend-item`), ["Recycle", "Failure", "Deploy"]);
  // Hover at the recycle's minute: the tooltip names the minute and the mark.
  const line = await tab.$(`${chart} >> g.mark-recycle line`);
  await line.scrollIntoViewIfNeeded();
  const box = await line.boundingBox();
  await tab.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const tip = await texts(tab, "#tip div");
  assert.match(tip[0], /^3 Nov 2026 \d\d:\d\d UTC$/, "the minute under the mouse, as date and UTC time");
  assert.ok(tip.some((t) => t.startsWith("▼ Recycle")), tip.join(" | "));
  assert.deepEqual(errors, []);
  await context.close();
});

test("a report with members of unexpected types still draws every chapter without an error", async () => {
  // Wrong types in every place a drawing reads: nulls, numbers for objects, strings for arrays.
  const report = JSON.parse(fs.readFileSync(path.join(here, "malformed_report.json"), "utf8"));
  const { context, tab, errors } = await open(report);
  assert.deepEqual(errors, []);
  assert.deepEqual(await tab.$$eval("section.chapter", (sections) => sections.map((s) => s.id)),
                   ["ch-overview", "ch-traffic", "ch-performance", "ch-errors", "ch-clients", "ch-inventory", "ch-bandwidth",
                    "ch-skipped", "ch-odd"]);
  assert.equal(await tab.locator("#advice .advice-item").count(), 2);
  assert.ok(await tab.isVisible(".report-foot"));
  await context.close();
});

test("reports of 31 and 400 days draw completely", async () => {
  for (const name of ["days31", "days400"]) {
    const report = reports[name];
    const { context, tab, errors } = await open(report);
    assert.deepEqual(errors, [], name);
    const drawn = await tab.evaluate(() => ({
      chapters: document.querySelectorAll("section.chapter").length,
      footer: !!document.querySelector(".report-foot"),
      lines: Array.from(document.querySelectorAll("#an-traffic-overTime path.line")).map((p) => p.getAttribute("d").length > 100),
      ticks: document.querySelector("#an-traffic-overTime .chart").querySelectorAll(".axis.x").length,
    }));
    assert.equal(drawn.chapters, 11, name);
    assert.ok(drawn.footer, name);
    assert.deepEqual(drawn.lines, [true, true, true], name);
    assert.ok(drawn.ticks >= 5 && drawn.ticks <= 13, `${name}: ${drawn.ticks} day ticks`);
    await context.close();
  }
});

// Records what the page's policy refuses, from the first line of the page on.
function recordViolations() {
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (event) =>
    window.__violations.push(`${event.effectiveDirective} ${event.blockedURI}`));
}

test("the program's page works under its content security policy from a file and from a server", async () => {
  const file = path.join(made.scratch, "samples.html");
  made.run(["--report", samples, "--out", file]);
  const html = fs.readFileSync(file, "utf8");
  const policy = /<meta http-equiv="Content-Security-Policy" content="([^"]+)">/.exec(html)[1];
  assert.match(policy, /^default-src 'none'; script-src 'sha256-[^']+' 'sha256-[^']+'; style-src 'sha256-[^']+'; font-src data:; connect-src 'self';/);

  for (const url of [`file://${file}`, `${origin}/report.html`]) {
    const { context, tab, errors } = await openIn(browser, html, { url, initScript: recordViolations,
                                                                  viewport: { width: 1300, height: 900 } });
    // What a reader does: every chapter drawn, fonts, a language, sample lines, a tooltip, a CSV file.
    assert.equal(await tab.locator("section.chapter").count(), 11, url);
    assert.ok(await tab.evaluate(() => document.fonts.check('16px "Inter"')), url);
    await tab.selectOption("#lang", "fr");
    await tab.click("#an-performance-slowestPages tbody tr:first-child .sample-button");
    assert.equal(await tab.locator("#an-performance-slowestPages .sample").count() > 0, true);
    const plot = await tab.$("#an-traffic-overTime .chart-svg");
    await plot.scrollIntoViewIfNeeded();
    const box = await plot.boundingBox();
    await tab.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    assert.ok(await tab.isVisible("#tip"), url);
    const [download] = await Promise.all([tab.waitForEvent("download"), tab.click("#an-errors-statusCodes .csv")]);
    assert.ok(fs.statSync(await download.path()).size > 100, url);
    assert.deepEqual(await tab.evaluate(() => window.__violations), [], `${url}: the page itself breaks no rule`);
    assert.deepEqual(errors, [], url);

    // What the policy is for: injected script and style do nothing, and only a served page reaches its own origin.
    const tried = await tab.evaluate(async (self) => {
      const script = document.createElement("script");
      script.textContent = "window.__ran = true";
      document.body.appendChild(script);
      const styled = document.createElement("div");
      styled.setAttribute("style", "color: rgb(1, 2, 3)");
      document.body.appendChild(styled);
      const reach = async (target) => { try { await fetch(target); return "reached"; } catch (e) { return "refused"; } };
      const result = { ran: window.__ran === true, styled: getComputedStyle(styled).color === "rgb(1, 2, 3)",
                       own: await reach(self), other: await reach("http://127.0.0.1:9/api/hello") };
      await new Promise((resolve) => setTimeout(resolve, 50));
      return { ...result, violations: window.__violations.map((v) => v.split(" ")[0]).sort() };
    }, `${origin}/api/hello`);
    const served = url.startsWith("http");
    assert.deepEqual(tried, {
      ran: false, styled: false, own: served ? "reached" : "refused", other: "refused",
      violations: ["connect-src", ...(served ? [] : ["connect-src"]), "script-src-elem", "style-src-attr"],
    }, url);
    await context.close();
  }
});

test("every button of a report has a name of its own: each table's CSV, each row's sample lines; the numbers read label first", async () => {
  const { context, tab, errors } = await open(reports.samples);
  const controls = await controlNames(tab);
  const csv = controls.filter((c) => c.role === "button" && c.name.startsWith("Download CSV"));
  assert.ok(csv.length > 20, `${csv.length} CSV buttons`);
  assert.deepEqual(nameProblems(controls), []);
  assert.ok(csv.some((c) => c.name === "Download CSV: Status codes"), csv.map((c) => c.name).join("|"));
  assert.ok(controls.some((c) => c.role === "button" && /^Sample lines: \//.test(c.name)), "a row's sample lines named by its URL");
  const tile = await tab.$eval("#an-overview-keyNumbers .tile", (t) => [t.textContent,
    t.querySelector(".tile-value").getBoundingClientRect().top < t.querySelector(".tile-label").getBoundingClientRect().top]);
  assert.match(tile[0], /^Requests\d/, "the label is read first");
  assert.ok(tile[1], "the value is shown on top");
  assert.deepEqual(errors, []);
  await context.close();
});

test("since when: server errors without a bad minute read as spread over the period, not as never", async () => {
  const cases = [[1234, "No bad minute", "The server errors are spread over the period: no minute passed the threshold."],
                 [0, "Never: no bad minutes", null]];
  for (const [failed, answer, detail] of cases) {
    const report = copy(reports.samples);
    const questions = chapterOf(report, "overview").analyses.fiveQuestions;
    delete questions.since;
    questions.whoNotices = { ...questions.whoNotices, failedRequests: failed };
    const { context, tab, errors } = await open(report);
    assert.equal(await tab.textContent("#summary [data-card=since] .card-answer"), answer);
    assert.equal(await tab.$eval("#summary [data-card=since]", (c) => c.querySelector(".card-detail")?.textContent ?? null), detail);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test("the inventory's format reads in the reader's language, a mix of formats too", async () => {
  const report = copy(reports.samples);
  chapterOf(report, "inventory").analyses.format.name = "mixed";
  const { context, tab, errors } = await open(report, { storage: { "tarv-lang": "fr" } });
  assert.equal(await factOf(tab, "an-inventory-format", "name"), await tab.evaluate(() => T.fr["e.format.mixed"]));
  assert.notEqual(await factOf(tab, "an-inventory-format", "name"), "mixed");
  assert.deepEqual(errors, []);
  await context.close();
});

// The words of IIS and Windows in the five languages, and the W3C names of
// fields, none of which belongs on the page of an nginx or Apache log.
const IIS_WORDS = new RegExp(["IIS", "W3SVC", "Win32", "Windows", "HTTP\\.sys", "time-taken", "cs-bytes", "cs-host",
  "sc-bytes", "s-ip\\b", "s-sitename", "s-computername", "s-port", "sc-substatus", "c-ip\\b", "cs-uri",
  "cs\\(", "app pool", "application pool", "applicatiepool", "pools? d'applications", "grupos de aplicaciones",
  "agrupamentos aplicacionais", "request filtering", "filtrage des demandes", "filtrado de solicitudes",
  "filtragem de pedidos", "event log", "gebeurtenislogboek", "journal des événements", "registro de eventos",
  "registo de eventos", "Event Viewer", "w32tm", "recycle", "substatus", "sous-statut", "subestado"].join("|"), "i");
const FIELD_PLACES = ["field", "column", "missingDefault", "missingOptional"];

test("the page and the JSON of an nginx and an Apache report speak of their logs in their own terms", async () => {
  const data = path.join(here, "..", "data", "logs");
  const isObject = (value) => value !== null && typeof value === "object";
  for (const log of [path.join(data, "nginx", "combined.log"), path.join(data, "apache", "vhost_combined.log")]) {
    const report = made.report(log);
    // The JSON names a field as the log's format does, or leaves it out.
    const names = [];
    const walk = (value, key) => {
      if (Array.isArray(value)) value.forEach((item) => walk(item, key));
      else if (isObject(value)) Object.entries(value).forEach(([k, v]) => walk(v, k));
      else if (typeof value === "string" && FIELD_PLACES.includes(key)) names.push(value);
    };
    walk(report.chapters);
    assert.ok(names.some((name) => name.includes("$request_time") && name.includes("%D")), `${log}: ${names}`);
    assert.deepEqual(names.filter((name) => IIS_WORDS.test(name)), [], log);
    const items = chapterOf(report, "errors").analyses.statusCodes.items;
    assert.ok(items.every((item) => !("subStatus" in item) && !("win32" in item)), `${log}: ${JSON.stringify(items[0])}`);

    const { context, tab, errors } = await open(report);
    for (const lang of ["en", "nl", "fr", "es", "pt"]) {
      await tab.selectOption("#lang", lang);
      await tab.evaluate(() => document.querySelectorAll("details").forEach((d) => { d.open = true; }));
      const shown = await tab.evaluate(() => [document.body.innerText]
        .concat(Array.from(document.querySelectorAll("[title], [aria-label]"),
                           (e) => `${e.title || ""} ${e.getAttribute("aria-label") || ""}`)).join("\n"));
      const lines = shown.split("\n").filter((line) => IIS_WORDS.test(line));
      assert.deepEqual([...new Set(lines)], [], `${path.basename(log)} in ${lang}`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});
