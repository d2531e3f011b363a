// The report page as a reader sees it at different widths, on paper and over
// long reports, in Debian's chromium over reports the program makes.
// usage: node page_layout_test.mjs PAGE TARV
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import fs from "node:fs";
import { launch, open as openIn, filled, writeJson, fixtures, samples } from "./harness.mjs";

const [pagePath, tarv] = process.argv.slice(2);
const page = fs.readFileSync(pagePath, "utf8");
const LONG_URL = "/scan/" + "a1b2c3d4e5".repeat(199) + "xyz";
const LANGS = ["en", "nl", "fr", "es", "pt"];
let browser;
let made;
const reports = {};

before(async () => {
  made = fixtures(tarv, "tarv-layout-");
  reports.samples = made.report(samples);
  for (const name of ["longurl", "days31", "days400", "eleven", "info", "servers367"]) reports[name] = made.report(made.log(name));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  made?.remove();
});

function open(report, options) {
  return openIn(browser, filled(page, writeJson(report)), options);
}
function copy(report) {
  return JSON.parse(JSON.stringify(report));
}
function eachObject(value, visit) {
  if (!value || typeof value !== "object") return;
  if (!Array.isArray(value)) visit(value);
  Object.values(value).forEach((member) => eachObject(member, visit));
}
function analysisOf(report, chapter, name) {
  return report.chapters.find((c) => c.id === chapter).analyses[name];
}

// The tables and sample fields of a report as laid out, with the sample lines of every row holding `url` open.
async function tableWidths(report, url, width) {
  const { context, tab, errors } = await open(report, { viewport: { width, height: 900 } });
  await tab.$$eval("tr", (rows, key) => rows.filter((tr) => tr.textContent.includes(key))
    .forEach((tr) => tr.querySelector(".sample-button")?.click()), url);
  const seen = await tab.evaluate((key) => {
    const boxes = Array.from(document.querySelectorAll(".table-box"));
    const right = (e) => e.getBoundingClientRect().right;
    return {
      page: document.documentElement.scrollWidth - window.innerWidth,
      holding: boxes.filter((box) => box.textContent.includes(key)).length,
      samples: document.querySelectorAll(".sample").length,
      // How far each table reaches past its box: a reader scrolls sideways that far.
      tables: Object.fromEntries(boxes.map((box, i) => {
        const scroll = box.querySelector(".table-scroll");
        return [`${box.closest(".panel").id}#${i}`, scroll.scrollWidth - scroll.clientWidth];
      })),
      // Cells that end outside their panel, and sample fields that end outside their table.
      outside: boxes.flatMap((box) => Array.from(box.querySelectorAll("td")).filter((td) => right(td) > right(box.closest(".panel")) + 1)
        .map((td) => `${box.closest(".panel").id}: ${td.textContent.slice(0, 20)}`)),
      fields: Array.from(document.querySelectorAll(".sample-fields dd")).filter((dd) => right(dd) > right(dd.closest("table")) + 1).length,
    };
  }, url);
  assert.deepEqual(errors, []);
  await context.close();
  return seen;
}

test("a 2,000-character URL wraps in its cell and pushes no table past its box, so the other columns stay in view", async () => {
  const short = JSON.parse(JSON.stringify(reports.longurl).replaceAll(LONG_URL, "/scan/short"));
  for (const width of [1300, 390]) {
    const long = await tableWidths(reports.longurl, LONG_URL, width);
    const plain = await tableWidths(short, "/scan/short", width);
    assert.ok(long.holding >= 5 && long.samples > 0, `${width}: ${long.holding} tables hold the URL, ${long.samples} samples open`);
    assert.deepEqual(Object.keys(long.tables), Object.keys(plain.tables));
    const wider = Object.keys(long.tables).filter((id) => long.tables[id] > plain.tables[id] + 2)
      .map((id) => `${id}: ${long.tables[id]} px past its box against ${plain.tables[id]} px`);
    assert.deepEqual({ page: long.page, wider, fields: long.fields }, { page: 0, wider: [], fields: 0 }, `${width} px`);
    // On a wide screen every column of every table shows within its panel.
    if (width === 1300) assert.deepEqual(long.outside, [], `${width} px`);
  }
});

// WCAG contrast of two colours given as rgb() or rgba() texts.
function luminance(rgb) {
  return rgb.map((c) => c / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
    .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
}
function contrast(a, b) {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

test("on a phone a 2,000-character cell shows a few lines until pressed, then the whole of it", async () => {
  const { context, tab, errors } = await open(reports.longurl, { viewport: { width: 390, height: 800 } });
  const cell = tab.locator("td", { hasText: LONG_URL }).first();
  const seen = async () => cell.evaluate((td) => ({ height: td.getBoundingClientRect().height, text: td.textContent,
                                                    more: getComputedStyle(td, "::after").content }));
  const clamped = await seen();
  assert.equal(clamped.text, LONG_URL, "the cell holds the whole URL");
  assert.ok(clamped.height < 160, `the clamped cell is ${clamped.height} px tall`);
  assert.equal(clamped.more, JSON.stringify(await tab.evaluate(() => T.en["ui.showWhole"])));
  await cell.click();
  const whole = await seen();
  assert.ok(whole.height > 4 * clamped.height, `the whole cell is ${whole.height} px tall`);
  assert.equal(whole.more, JSON.stringify(await tab.evaluate(() => T.en["ui.showShort"])));
  await cell.press("Enter");
  assert.equal((await seen()).height, clamped.height);
  // Paper shows every cell whole.
  await tab.emulateMedia({ media: "print" });
  assert.ok((await seen()).height > 4 * clamped.height);
  assert.deepEqual(errors, []);
  await context.close();
});

test("charts of counts tick their axis in whole numbers", async () => {
  const { context, tab, errors } = await open(reports.info);
  const labels = await tab.evaluate(() => Array.from(document.querySelectorAll(
    "#an-traffic-overTime .chart, #an-clients-uniqueOverTime .chart, #an-performance-histogram .chart, #an-performance-underLoad .chart:first-child"))
    .map((chart) => Array.from(chart.querySelectorAll(".axis.y")).map((label) => label.textContent)));
  assert.ok(labels.length >= 4, `${labels.length} charts of counts`);
  for (const axis of labels) {
    assert.equal(axis.length, 5);
    assert.ok(axis.every((label) => /^\d+$/.test(label)), axis.join(" "));
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("paper is light with readable status colours and no shadows, from either theme and a dark system", async () => {
  const report = copy(reports.samples);
  // Every severity in the chips and the advice: critical, warning and info.
  report.summary.critical = 1;
  report.advice[0].severity = "critical";
  for (const theme of ["studio", "arcade"]) {
    for (const colorScheme of ["light", "dark"]) {
      const { context, tab, errors } = await open(report, { colorScheme, storage: { "tarv-theme": theme } });
      await tab.emulateMedia({ media: "print", colorScheme });
      const seen = await tab.evaluate(() => {
        const rgb = (text) => {
          const m = /^rgba?\(([\d.]+), ([\d.]+), ([\d.]+)(?:, ([\d.]+))?\)$/.exec(text);
          return m ? { rgb: [+m[1], +m[2], +m[3]], alpha: m[4] === undefined ? 1 : +m[4] } : null;
        };
        const backgroundOf = (element) => {
          for (let e = element; e; e = e.parentElement) {
            const c = rgb(getComputedStyle(e).backgroundColor);
            if (c && c.alpha > 0.5) return c.rgb;
          }
          return [255, 255, 255];
        };
        const texts = [];
        for (const element of document.querySelectorAll("#app *")) {
          const own = Array.from(element.childNodes).some((n) => n.nodeType === 3 && n.textContent.trim());
          if (!own || !element.getClientRects().length || getComputedStyle(element).visibility === "hidden") continue;
          const style = getComputedStyle(element);
          texts.push({ what: `${element.className || element.tagName}: ${element.textContent.slice(0, 30)}`,
                       colour: rgb(style.color), background: backgroundOf(element), opacity: style.opacity });
        }
        return {
          texts,
          shadows: Array.from(document.querySelectorAll("#app *")).filter((e) => getComputedStyle(e).boxShadow !== "none")
            .map((e) => e.className),
          page: getComputedStyle(document.documentElement).backgroundColor,
          hint: Array.from(document.querySelectorAll(".hint")).filter((e) => e.getClientRects().length).length,
          buttons: Array.from(document.querySelectorAll(".sample-button")).filter((e) => e.getClientRects().length).length,
          chips: Array.from(document.querySelectorAll(".chips .chip")).map((e) => e.className),
        };
      });
      const name = `${theme}/${colorScheme}`;
      assert.equal(seen.page, "rgb(255, 255, 255)", name);
      assert.ok(seen.chips.includes("chip sev-warning") && seen.chips.includes("chip sev-critical"), seen.chips.join());
      assert.ok(seen.texts.length > 200, `${name}: ${seen.texts.length} texts`);
      const poor = seen.texts.filter((t) => !t.colour || contrast(t.colour.rgb, t.background) < 4.5)
        .map((t) => `${t.what} ${t.colour && contrast(t.colour.rgb, t.background).toFixed(2)}`);
      assert.deepEqual(poor, [], `${name}: texts below 4.5:1 on paper`);
      assert.deepEqual(seen.shadows, [], `${name}: shadows on paper`);
      // The sample-line hint goes with the buttons it speaks of.
      assert.deepEqual([seen.buttons, seen.hint], [0, 0], name);
      assert.deepEqual(errors, []);
      await context.close();
    }
  }
});

test("chart labels keep a readable size at every width, do not overlap, and narrow screens get full-width charts", async () => {
  for (const [name, width] of [["samples", 1300], ["samples", 1000], ["samples", 390], ["days31", 1300], ["days31", 390]]) {
    const { context, tab, errors } = await open(reports[name], { viewport: { width, height: 900 } });
    const seen = await tab.evaluate(() => {
      const labels = Array.from(document.querySelectorAll(".chart text, .chart .axis, .chart .peak-label, .heat-name, .heat-hour"))
        .filter((e) => e.textContent && e.getClientRects().length && getComputedStyle(e).visibility !== "hidden");
      const overlaps = [];
      for (const chart of document.querySelectorAll(".chart")) {
        const ticks = Array.from(chart.querySelectorAll(".axis.x, text.axis[text-anchor=middle]"))
          .filter((e) => getComputedStyle(e).visibility !== "hidden").map((e) => e.getBoundingClientRect());
        for (let i = 1; i < ticks.length; i++) if (ticks[i].left < ticks[i - 1].right) overlaps.push(chart.closest(".panel").id);
      }
      return {
        smallest: Math.min(...labels.map((e) => e.getBoundingClientRect().height)),
        count: labels.length,
        overlaps,
        charts: Array.from(document.querySelectorAll(".chart")).map((c) => c.getBoundingClientRect().width),
        halves: Array.from(document.querySelectorAll(".panel:not(.full)")).length,
      };
    });
    const where = `${name} at ${width} px`;
    assert.ok(seen.count > 40, `${where}: ${seen.count} labels`);
    assert.ok(seen.smallest >= 11, `${where}: a label ${seen.smallest.toFixed(1)} px high`);
    assert.deepEqual(seen.overlaps, [], `${where}: overlapping tick labels`);
    if (width === 390) {
      assert.ok(Math.min(...seen.charts) >= 0.85 * width, `${where}: charts ${Math.min(...seen.charts)} px wide`);
    }
    if (name === "samples" && width === 1300) assert.ok(seen.halves > 0, "half-width panels are measured too");
    assert.deepEqual(errors, [], where);
    await context.close();
  }
});

test("a narrow screen keeps a way to the contents that stays in reach", async () => {
  const { context, tab, errors } = await open(reports.samples, { viewport: { width: 390, height: 800 } });
  const link = tab.locator(".toc a", { hasText: "4 Errors" });
  assert.ok(await link.isVisible(), "the contents are shown");
  await link.click();
  await tab.waitForFunction(() => Math.abs(document.getElementById("ch-errors").getBoundingClientRect().top) < 120);
  const after = await tab.evaluate(() => ({
    heading: document.getElementById("ch-errors").getBoundingClientRect().top,
    contents: document.querySelector(".toc").getBoundingClientRect(),
    scrolled: window.scrollY,
  }));
  assert.ok(after.scrolled > 1000, "the page moved to the chapter");
  assert.ok(after.contents.top >= 0 && after.contents.bottom <= after.heading + 1, "the contents stay above the chapter");
  assert.ok(await tab.locator(".toc a", { hasText: "9 Security" }).isVisible() ||
            await tab.locator(".toc a", { hasText: "9 Security" }).count() === 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test("see the requests still opens a row after the reader pressed show fewer", async () => {
  const report = copy(reports.eleven);
  const rows = analysisOf(report, "clients", "topClients").items;
  const last = rows[rows.length - 1];
  report.advice.push({ code: "errors.concentratedClient", severity: "warning", chapter: "clients", analysis: "topClients",
                       values: { client: last.client, share: 0.1, errors: 3 } });
  const { context, tab, errors } = await open(report);
  const table = "#an-clients-topClients [data-member=items] .table-box";
  const button = "#advice .advice-item:last-of-type .see-requests";
  for (const presses of [0, 2, 4]) {
    for (let i = 0; i < presses; i++) await tab.click(`${table} .show-all`);
    assert.equal(await tab.locator(`${table} tbody tr:not(.sample-row)`).count(), 10, `${presses} presses`);
    await tab.click(button);
    const flashed = await tab.evaluate((box) => Array.from(document.querySelectorAll(`${box} tr.flash`))
      .map((tr) => tr.tarvKey), table);
    assert.deepEqual(flashed, [last.client], `after ${presses} presses of show all and show fewer`);
    assert.equal(await tab.locator(`${table} tbody tr:not(.sample-row)`).count(), 11);
    await tab.click(`${table} .show-all`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

// Times as the English page writes them: day, month, the year when shown, and the time.
const SHOWN_TIME = /\d{1,2} [A-Z][a-z]{2}( \d{4})?, \d\d:\d\d(?::\d\d)? UTC/g;

test("every time the page shows carries its year when the report's ends fall in different years or outside this one", async () => {
  const cases = [
    { now: "2026-12-15", from: "2026-11-02T08:00:00Z", to: "2026-11-03T09:30:00Z", want: "2 Nov, 08:00 UTC – 3 Nov, 09:30 UTC" },
    { now: "2027-03-01", from: "2026-03-11T08:00:00Z", to: "2027-03-12T09:30:00Z",
      want: "11 Mar 2026, 08:00 UTC – 12 Mar 2027, 09:30 UTC" },
    { now: "2026-12-15", from: "2025-03-11T08:00:00Z", to: "2025-03-12T09:30:00Z",
      want: "11 Mar 2025, 08:00 UTC – 12 Mar 2025, 09:30 UTC" },
    { now: "2026-12-15", from: "2026-12-31T23:00:00Z", to: "2027-01-01T01:00:00Z",
      want: "31 Dec 2026, 23:00 UTC – 1 Jan 2027, 01:00 UTC" },
  ];
  for (const c of cases) {
    const report = copy(reports.info);
    Object.assign(analysisOf(report, "inventory", "period"), { from: c.from, to: c.to });
    report.options.window = { from: c.from, to: c.to };
    // A failure since the report's last minute, and a server event on the chart's day.
    const day = analysisOf(report, "traffic", "overTime").days[0].date;
    Object.assign(analysisOf(report, "overview", "fiveQuestions"), { since: c.to, ongoing: true });
    Object.assign(analysisOf(report, "overview", "serverEvents"), {
      status: "ok", events: [{ at: `${day}T08:10:00Z`, kind: "crash", machine: "WEB1", appPool: "shop" }], deploys: [] });
    const { context, tab, errors } = await open(report, { now: new Date(`${c.now}T12:00:00Z`) });
    const facts = await tab.$$eval(".facts-line .fact-item", (items) => items.map((e) => e.textContent));
    const [from, to] = c.want.split(" – ");
    const windowLine = await tab.evaluate(([f, t]) => T.en["ui.window"].replace("{from}", f).replace("{to}", t), [from, to]);
    assert.deepEqual(facts.slice(0, 2), [c.want, windowLine], JSON.stringify(c));
    const places = await tab.evaluate(() => ({
      period: document.getElementById("an-inventory-period").textContent,
      urls: document.querySelector("#an-applications-endpoints table").textContent,
      since: document.querySelector("#summary [data-card=since] .card-answer").textContent,
      mark: document.querySelector("#an-traffic-overTime .mark title").textContent,
      page: document.getElementById("app").textContent,
    }));
    const years = c.want.includes("20");
    for (const [place, shown] of Object.entries(places)) {
      const times = [...shown.matchAll(SHOWN_TIME)];
      assert.ok(times.length > 0, `${c.now} ${place} shows no time: ${shown.slice(0, 200)}`);
      for (const time of times) assert.equal(time[1] !== undefined, years, `${c.now} ${place}: ${time[0]}`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
  // A report of the program over 400 days from November: both ends carry their year.
  const { context, tab } = await open(reports.days400);
  assert.match(await tab.textContent(".facts-line .fact-item"), /^2 Nov 2026, 08:00 UTC – \d+ Dec 2027, \d\d:\d\d(:\d\d)? UTC$/);
  await context.close();
});

test("counts read in the form their language's plural rules give, and the naming pattern \"other\" is translated, in every language", async () => {
  const report = copy(reports.info);
  Object.assign(report.summary, { critical: 1, warning: 1, info: 1, requests: 1 });
  report.scan.threads = 1;
  report.advice.push({ code: "security.secretsInQuery", severity: "warning", chapter: "security", analysis: "secretsInQuery",
                       values: { lines: 1, locations: 1 } });
  Object.assign(analysisOf(report, "overview", "fiveQuestions"), {
    whoNotices: { failedRequests: 1, clientsWithServerErrors: 1 },
    whatChanged: { status: "ok", url: "/pay", extraErrors5xx: 1, beforeErrorShare5xx: 0, afterErrorShare5xx: 0.5 } });
  const files = analysisOf(report, "inventory", "files");
  assert.ok(JSON.stringify(files).includes('"pattern":"other"'), "the fixture's file names follow no known pattern");
  const { context, tab, errors } = await open(report);
  for (const lang of LANGS) {
    await tab.selectOption("#lang", lang);
    const table = await tab.evaluate((l) => T[l], lang);
    const seen = await tab.evaluate(() => ({
      facts: Array.from(document.querySelectorAll(".facts-line .fact-item")).map((e) => e.textContent).join(" | "),
      chips: Array.from(document.querySelectorAll(".chips .chip")).map((e) => e.textContent),
      advice: document.querySelector("#advice .advice-item:last-of-type .advice-body").textContent,
      who: Array.from(document.querySelectorAll("#summary [data-card=who] > div")).map((e) => e.textContent).slice(1),
      changed: document.querySelector("#summary [data-card=changed] .card-answer").textContent,
      pattern: Array.from(document.querySelectorAll("#an-inventory-files td, #an-inventory-files dd")).map((e) => e.textContent),
    }));
    const one = (key, values) => Object.entries(values).reduce((t, [k, v]) => t.replaceAll(`{${k}}`, v), table[`${key}.one`]);
    assert.ok(seen.facts.includes(one("ui.requests", { n: "1" })), `${lang}: ${seen.facts}`);
    assert.ok(seen.facts.includes(one("ui.threads", { n: "1" })), `${lang}: ${seen.facts}`);
    for (const key of ["ui.nCritical", "ui.nWarning", "ui.nInfo"]) assert.ok(seen.chips.includes(one(key, { n: "1" })), `${lang}: ${seen.chips}`);
    assert.equal(seen.changed, one("q.changedUrl", { url: "/pay", n: "1" }), lang);
    assert.equal(seen.advice, one("adv.security.secretsInQuery.body", { locations: "1" }), lang);
    assert.deepEqual(seen.who, [one("q.failed", { n: "1" }), one("q.clients", { n: "1" })], lang);
    assert.ok(seen.pattern.includes(table["e.pattern.other"]), `${lang}: ${seen.pattern.join(" | ")}`);
    if (lang !== "en") assert.ok(!seen.pattern.includes("other"), `${lang}: the pattern untranslated`);
  }
  assert.deepEqual(errors, []);
  await context.close();

  // Sample lines: one line of one seen.
  const sampled = copy(reports.samples);
  eachObject(sampled, (row) => {
    if (Array.isArray(row.lines) && row.lines.length) Object.assign(row, { lines: row.lines.slice(0, 1), linesSeen: 1 });
  });
  const lines = await open(sampled);
  for (const lang of LANGS) {
    await lines.tab.selectOption("#lang", lang);
    await lines.tab.click("tr .sample-button");
    const want = await lines.tab.evaluate((l) => T[l]["ui.linesOf.one"].replace("{n}", "1").replace("{seen}", "1"), lang);
    assert.equal(await lines.tab.textContent(".samples-head"), want, lang);
  }
  assert.deepEqual(lines.errors, []);
  await lines.context.close();

  // Two stays plural in every language; French puts zero in the singular too,
  // and French, Spanish and Portuguese have a form of their own for whole millions.
  const cases = [["en", 2, "ui.requests"], ["en", 0, "ui.requests"], ["nl", 0, "ui.requests"], ["fr", 2, "ui.requests"],
                 ["fr", 0, "ui.requests.one"], ["es", 2, "ui.requests"], ["pt", 2, "ui.requests"],
                 ["en", 1000000, "ui.requests"], ["nl", 1000000, "ui.requests"], ["fr", 1000000, "ui.requests.many"],
                 ["es", 2000000, "ui.requests.many"], ["pt", 1000000, "ui.requests.many"], ["pt", 1000001, "ui.requests"]];
  for (const [lang, count, key] of cases) {
    const changed = copy(report);
    changed.summary.requests = count;
    const opened = await open(changed, { storage: { "tarv-lang": lang } });
    const want = await opened.tab.evaluate(([l, k, n]) => T[l][k].replace("{n}",
      new Intl.NumberFormat(LANGUAGES.find((language) => language.code === l).locale).format(n)), [lang, key, count]);
    const facts = await opened.tab.$$eval(".facts-line .fact-item", (items) => items.map((e) => e.textContent));
    assert.ok(facts.includes(want), `${lang} ${count}: ${facts.join(" | ")} lacks ${want}`);
    await opened.context.close();
  }
});

test("each count of an advice text takes its own form, whatever the other count holds, in every language", async () => {
  const report = copy(reports.info);
  report.advice = [
    { code: "overview.badMinutes", severity: "warning", chapter: "overview", analysis: "availability",
      values: { badMinutes: 1, longestMinutes: 1, longestFrom: "2024-03-01T10:00:00Z" } },
    { code: "overview.badMinutes", severity: "warning", chapter: "overview", analysis: "availability",
      values: { badMinutes: 7, longestMinutes: 1, longestFrom: "2024-03-01T10:00:00Z" } },
    { code: "errors.serverErrorRate", severity: "warning", chapter: "errors", analysis: "statusCodes",
      values: { share: 1, errors5xx: 1, requests: 1 } },
  ];
  const { context, tab, errors } = await open(report);
  for (const lang of LANGS) {
    await tab.selectOption("#lang", lang);
    const seen = await tab.evaluate(() => Array.from(document.querySelectorAll("#advice .advice-item")).map((item) =>
      [item.querySelector("h4").textContent, item.querySelector(".advice-body").textContent]));
    const want = await tab.evaluate((l) => {
      const fill = (key, values) => Object.entries(values).reduce((t, [k, v]) => t.replaceAll(`{${k}}`, v), T[l][key]);
      const minute = fill("adv.overview.badMinutes.title.longestMinutes.one", { n: "1" });
      return [
        fill("adv.overview.badMinutes.title.one", { badMinutes: "1", longestMinutes: minute }),
        fill("adv.overview.badMinutes.title", { badMinutes: "7", longestMinutes: minute }),
        fill("adv.errors.serverErrorRate.body.one", { errors5xx: "1", requests: "1" }),
      ];
    }, lang);
    const titles = seen.map(([title]) => title);
    assert.ok(titles.includes(want[0]) && titles.includes(want[1]), `${lang}: ${titles.join(" | ")}`);
    assert.ok(seen.some(([, body]) => body === want[2]), `${lang}: ${seen.map(([, b]) => b).join(" | ")}`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("see the requests keeps its row in view after the day charts above it are drawn", async () => {
  // Two days of two servers: the open day charts stand close above the table of URLs.
  const report = copy(reports.servers367);
  const errorsOverTime = analysisOf(report, "errors", "overTime");
  errorsOverTime.perServer = errorsOverTime.perServer.slice(0, 4);
  const { context, tab, errors } = await open(report, { viewport: { width: 1300, height: 900 } });
  assert.equal(await tab.locator("#an-errors-overTime .chart").count(), 0, "the day charts wait below the screen");
  await tab.click("#summary [data-card=where] .see-requests");
  // The charts above the row are drawn once near the screen; give them and the layout time to settle.
  await tab.waitForFunction(() => document.querySelectorAll("#an-errors-overTime .chart").length === 4);
  for (let i = 0; i < 5; i++) await tab.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 50))));
  const seen = await tab.evaluate(() => {
    const row = document.querySelector("#an-errors-perUrl tr.flash");
    const box = row.getBoundingClientRect();
    return { top: box.top, bottom: box.bottom, height: window.innerHeight, key: row.tarvKey };
  });
  assert.equal(seen.key, "/item/{id}");
  assert.ok(seen.top >= 0 && seen.bottom <= seen.height, `the row stands at ${seen.top}..${seen.bottom} of ${seen.height} px`);
  assert.deepEqual(errors, []);
  await context.close();
});

// Once the page's own script has drawn: what waits and what stands on the
// screen, then "see the requests" pressed on a table that still waits.
function atFirstDraw() {
  document.addEventListener("DOMContentLoaded", () => {
    const waiting = Array.from(document.querySelectorAll(".waiting"));
    const panel = document.getElementById("an-errors-perUrl");
    window.__first = { waiting: waiting.length, onScreen: waiting.filter((e) => e.getBoundingClientRect().top < innerHeight).length,
                       drawn: document.querySelectorAll(".panel:not(.waiting)").length, tableWaited: panel.classList.contains("waiting") };
    document.querySelector("#summary [data-card=where] .see-requests").click();
    window.__first.flashed = document.querySelector("#an-errors-perUrl tr.flash")?.tarvKey;
  });
}

test("a year of two servers draws its first screen first, the rest soon after, and all at once in another language", async () => {
  const { context, tab, errors } = await open(reports.servers367, { viewport: { width: 1300, height: 900 }, initScript: atFirstDraw });
  const first = await tab.evaluate(() => window.__first);
  assert.ok(first.drawn > 0 && first.waiting > 50, `${first.drawn} panels drawn, ${first.waiting} parts waiting`);
  assert.deepEqual({ onScreen: first.onScreen, tableWaited: first.tableWaited, flashed: first.flashed },
                   { onScreen: 0, tableWaited: true, flashed: "/item/{id}" });
  // Left alone, the page draws the rest without being scrolled (open waits for that).
  assert.equal(await tab.locator(".waiting").count(), 0);
  await tab.evaluate(() => document.getElementById("an-clients-browsers").scrollIntoView());
  const switched = await tab.evaluate(() => {
    const before = window.scrollY;
    const chooser = document.getElementById("lang");
    chooser.value = "nl";
    chooser.dispatchEvent(new Event("change"));
    return { waiting: document.querySelectorAll(".waiting").length, moved: window.scrollY - before };
  });
  assert.deepEqual(switched, { waiting: 0, moved: 0 });
  assert.deepEqual(errors, []);
  await context.close();
});

// The lengths of the texts the page parses, and the longest up to its first draw.
function recordParses() {
  const parse = JSON.parse;
  window.__parsed = [];
  JSON.parse = (text, reviver) => {
    window.__parsed.push(String(text).length);
    return parse(text, reviver);
  };
  document.addEventListener("DOMContentLoaded", () => {
    window.__first = { longest: Math.max(...window.__parsed), report: document.getElementById("tarv-report").textContent.length };
  });
}

test("a year of two servers parses its series per minute only once they are drawn, and each once", async () => {
  const { context, tab, errors } = await open(reports.servers367, { viewport: { width: 1300, height: 900 }, initScript: recordParses });
  const first = await tab.evaluate(() => window.__first);
  assert.ok(first.longest < first.report / 20, `the first draw parsed ${first.longest} of ${first.report} characters at once`);
  // Drawn whole, and once more in another language: the report's text is parsed once in all.
  await tab.selectOption("#lang", "nl");
  const parsed = await tab.evaluate(() => window.__parsed.reduce((sum, length) => sum + length, 0));
  assert.ok(parsed >= first.report && parsed < first.report * 1.01, `${parsed} characters parsed of ${first.report}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a year of two servers draws its days on demand and prints the open ones", async () => {
  const report = reports.servers367;
  const rows = analysisOf(report, "errors", "overTime").perServer;
  assert.equal(rows.length, 734, "367 days of two servers");
  const { context, tab, errors } = await open(report, { viewport: { width: 1300, height: 900 } });
  const state = () => tab.evaluate(() => {
    const days = Array.from(document.querySelectorAll("#an-errors-overTime details.day-chart"));
    return { days: days.length, open: days.filter((d) => d.open).length,
             drawn: days.filter((d) => d.querySelector(".chart")).map((d) => days.indexOf(d)),
             panel: document.getElementById("an-errors-overTime").getBoundingClientRect().height,
             page: document.documentElement.scrollHeight,
             titles: days.slice(0, 2).map((d) => d.querySelector("summary").textContent) };
  });
  const first = await state();
  assert.deepEqual({ days: first.days, open: first.open, drawn: first.drawn }, { days: 734, open: 4, drawn: [] },
                   "nothing is drawn far below the screen");
  assert.deepEqual(first.titles, [`${rows[0].server} · 2 Nov 2026`, `${rows[1].server} · 2 Nov 2026`]);
  assert.ok(first.panel < first.page / 4, `the days take ${first.panel} of ${first.page} px`);
  // Closed days are laid out only near the screen; what stands below them keeps its place when they are.
  const below = () => tab.evaluate(() => document.getElementById("an-errors-perUrl").getBoundingClientRect().top + window.scrollY);
  const placed = await below();
  await tab.evaluate(() => document.querySelector("#an-errors-overTime details.day-chart:nth-child(300)").scrollIntoView());
  await tab.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 100))));
  assert.equal(await below(), placed);
  await tab.evaluate(() => document.getElementById("an-errors-overTime").scrollIntoView());
  await tab.waitForFunction(() => document.querySelectorAll("#an-errors-overTime .chart").length === 4);
  await tab.click("#an-errors-overTime details.day-chart:nth-child(600) summary");
  const opened = await state();
  assert.deepEqual(opened.drawn, [0, 1, 2, 3, 599]);
  // The drawn day is the one named: its 5xx minutes come from that row.
  assert.equal(await tab.locator("#an-errors-overTime details.day-chart:nth-child(600) .chart-svg path.line").count(), 2);

  // A switch of language draws the page again; the open days wait to be seen again.
  await tab.selectOption("#lang", "nl");
  assert.equal(await tab.locator("#an-errors-overTime details[open]").count(), 4);
  assert.deepEqual(errors, []);
  await context.close();

  // Paper holds the open days, drawn, and the closed ones as one line each
  // (besides every row of every table: a drawn closed day would take a third of a page).
  const fresh = await open(report);
  const file = path.join(made.scratch, "year.pdf");
  await fresh.tab.evaluate(() => window.dispatchEvent(new Event("beforeprint")));
  assert.equal(await fresh.tab.locator("#an-errors-overTime .chart").count(), 4);
  await fresh.tab.pdf({ path: file, format: "A4", preferCSSPageSize: true });
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [file], { encoding: "utf8" }))[1]);
  assert.ok(pages < 90, `${pages} pages`);
  assert.deepEqual(fresh.errors, []);
  await fresh.context.close();
});
