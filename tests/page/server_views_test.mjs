// The page's server views (home, a site's alerts, search, PCI, reports) in
// the system's chromium against a real `tarv --server` that pulls a real
// agent; what the page sends is read back from the server's files.
// usage: node server_views_test.mjs TARV
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import readline from "node:readline";
import { launch, controlNames, nameProblems } from "./harness.mjs";

const [tarv] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const LANGUAGES = ["en", "nl", "fr", "es", "pt"];
let browser;
let setup;
let server;

before(async () => {
  setup = spawn("python3", [path.join(here, "server_views_setup.py"), tarv], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: setup.stdout });
  server = JSON.parse(await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    setup.once("exit", (code) => reject(new Error(`the setup ended with ${code}`)));
  }));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  if (setup) {
    const ended = new Promise((resolve) => setup.once("exit", resolve));
    setup.stdin.end();
    await ended;
  }
});

const data = (...parts) => path.join(server.root, "var", "lib", "tarv", ...parts);
const readJson = (file) => JSON.parse(fs.readFileSync(file, "utf8"));
const texts = (tab, selector) => tab.$$eval(selector, (elements) => elements.map((e) => e.textContent));

// A fresh context that has been given the key once, as a user opens the link with ?token=.
async function open(address, { storage = {}, clock = false, change, base = server.base } = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 }, acceptDownloads: true });
  if (clock) await context.clock.install();
  await context.addInitScript((items) => {
    for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
  }, storage);
  if (change) await context.route(`${server.base}/?*`, change);
  const tab = await context.newPage();
  const errors = [];
  const calls = [];
  tab.on("pageerror", (error) => errors.push(String(error)));
  tab.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
  tab.on("request", (request) => {
    const url = new URL(request.url());
    if (url.pathname.startsWith("/api/")) calls.push({ method: request.method(), path: url.pathname + url.search, body: request.postData() });
  });
  const url = new URL(address, base);
  url.searchParams.set("token", server.key);
  await tab.goto(url.href);
  return { context, tab, errors, calls };
}
// Everything in the page that came from the server stays text: no element, no script ran.
async function noMarkup(tab) {
  const seen = await tab.evaluate(() => ({ pwned: window.__pwned, images: document.querySelectorAll("#app img").length,
                                          bold: document.querySelectorAll("#app b, #app i").length }));
  assert.deepEqual(seen, { pwned: undefined, images: 0, bold: 0 });
}

test("every view draws in both themes and the five languages without an error", async () => {
  const views = [["", ".alerts-panel"], [`#search?site=shop&query=status%3A500`, ".search-lines"],
                 ["#reports", ".schedule"], [`#pci?day=${server.yesterday}`, ".findings"]];
  for (const theme of ["studio", "arcade"]) {
    const { context, tab, errors } = await open("/", { storage: { "tarv-theme": theme } });
    for (const lang of LANGUAGES) {
      await tab.selectOption("#lang", lang);
      for (const [fragment, drawn] of views) {
        await tab.evaluate((hash) => { window.location.hash = hash; }, fragment);
        await tab.waitForSelector(drawn);
        assert.equal(await tab.locator(".tabs a").count(), 5, `${theme} ${lang} ${fragment}`);
        assert.equal(await tab.evaluate(() => document.documentElement.lang), lang);
        await noMarkup(tab);
      }
    }
    assert.deepEqual(errors, [], theme);
    await context.close();
  }
});

test("every field and button of the reports view and of a PCI day has a name of its own", async () => {
  const { context, tab, errors } = await open("/#reports");
  for (const lang of ["en", "fr"]) {
    await tab.selectOption("#lang", lang);
    for (const [fragment, drawn] of [["#reports", ".schedule"], [`#pci?day=${server.yesterday}`, ".findings select"]]) {
      await tab.evaluate((hash) => { window.location.hash = hash; }, fragment);
      await tab.waitForSelector(drawn);
      if (fragment === "#reports") {
        await tab.click(".reports-view > button");
        await tab.waitForSelector(".schedule:last-of-type .schedule-title");
      }
      const controls = await controlNames(tab);
      assert.ok(controls.length > 8, `${lang} ${fragment}: ${controls.length} controls`);
      assert.deepEqual(nameProblems(controls), [], `${lang} ${fragment}`);
      if (fragment !== "#reports") {
        assert.equal(controls.filter((c) => c.role === "combobox" && c.name.startsWith(lang === "en" ? "Status of: " : "Statut de : ")).length,
                     await tab.locator(".findings select").count());
      }
    }
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("an empty server's review of yesterday holds no logs: it says so and offers nothing to sign", async () => {
  const { context, tab, errors } = await open("/#pci", { base: server.emptyBase });
  await tab.waitForSelector(".reviews tbody tr");
  const row = await tab.$eval(".reviews tbody tr", (tr) => Array.from(tr.cells).map((td) => td.textContent));
  assert.deepEqual(row.slice(1), ["0", "0", "0", "nothing to sign off"]);
  await tab.click(".reviews tbody a");
  await tab.waitForSelector(".review .not-made");
  assert.equal(await tab.textContent(".review .not-made"), "This review holds no logs, so there is nothing to sign off.");
  assert.equal(await tab.locator(".review form, .review .findings, .review button").count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test("home: title, counts, chips, tabs, alerts, sites and agents; the key leaves the address", async () => {
  const { context, tab, errors } = await open("/");
  // The title and the counts come with the home's first draw, which may follow the page's load.
  await tab.waitForSelector(".alerts-panel");
  assert.equal(new URL(tab.url()).search, "", "no token in the address");
  assert.equal(await tab.title(), "Tarv · Tarv server");
  assert.deepEqual(await texts(tab, ".server-head .fact-item").then((t) => t.slice(0, 2)), ["2 sites", "1 agent"]);
  assert.match((await texts(tab, ".server-head .fact-item"))[2], /^alerts checked \d+ [A-Z][a-z]+, \d\d:\d\d(:\d\d)? UTC$/);
  assert.deepEqual(await texts(tab, ".server-head .chip"), ["2 critical", "1 warning"]);
  assert.deepEqual(await texts(tab, ".tabs a"), ["Home", "Search", "Reports", "PCI", "Settings"]);
  assert.equal(await tab.textContent(".tabs a.current"), "Home");
  const firing = await texts(tab, ".alerts-panel > .alert-list .alert-text");
  assert.deepEqual(firing, [
    `9 requests with attack patterns on ${server.hostile} (${server.machine}) since the previous check.`,
    `The certificate for *:443 on ${server.machine} expired 3 days ago, on 13 Dec 2026.`,
    `${server.machine} in shop: 10% server errors in the last 10 minutes, against 0% on the other machines (120 of 1,200 requests).`,
  ]);
  assert.deepEqual(await texts(tab, ".alerts-panel > .alert-list .alert-head .chip"), ["Critical", "Critical", "Warning"]);
  assert.match(await tab.textContent(".alerts-panel > .alert-list li:nth-child(3) .alert-facts"), /^since \d+ [A-Z][a-z]+, \d\d:\d\d UTC · event 1001 Open$/);
  // Links into the API are not offered, nor one of another scheme, which stays text; a site's link is.
  assert.deepEqual(await tab.$$eval(".alerts-panel a.alert-open", (links) => links.map((a) => a.getAttribute("href"))),
                   ["/?site=shop#an-errors-overTime"]);
  assert.equal(await tab.$$eval(".alerts-panel a", (links) => links.filter((a) => !/^(\/|https?:)/.test(a.getAttribute("href"))).length), 0);
  assert.deepEqual(await texts(tab, ".alerts-resolved .alert-link"), ["JavaScript:window.__pwned=1"]);
  assert.equal(await tab.textContent(".alerts-resolved summary"), "Resolved (1)");
  assert.match(await tab.textContent(".alerts-resolved .alert-text"), /^The volume C: on web05 has 1 GB free \(2%\)/);
  assert.deepEqual(await texts(tab, ".alerts-panel .learning"), [
    `${server.hostile} is still learning its usual response times: 0 of 5 days.`,
    "shop is still learning its usual response times: 0 of 5 days."]);
  const sites = await tab.$$eval(".sites tbody tr", (rows) => rows.map((tr) => [tr.querySelector("a").getAttribute("href"),
    ...Array.from(tr.cells).slice(0, 3).map((td) => td.textContent)]));
  assert.deepEqual(sites.map((s) => s.slice(0, 4)).sort(), [
    ["/?site=%3Cimg%20src%3Dx%20onerror%3Dwindow.__pwned%3D1%3E", server.hostile, server.machine, "1"],
    ["/?site=shop", "shop", server.machine, "1"]]);
  const agents = await tab.$$eval(".agents-panel tbody tr", (rows) => rows.map((tr) => Array.from(tr.cells).map((td) => td.textContent)));
  assert.deepEqual(agents.map((row) => [row[0], row[1], row[2], row[4]]), [[server.machine, "pulled by the server", "1.7.3", "No"]]);
  await noMarkup(tab);
  // A site's link opens its report with the alerts of that site: its own and those of no site.
  await tab.click(".sites a[href='/?site=shop']");
  await tab.waitForSelector(".report-head");
  assert.equal(await tab.getAttribute("a.back", "href"), "/");
  assert.deepEqual(await texts(tab, ".report .alerts-panel > .alert-list .alert-head .chip"), ["Critical", "Warning"]);
  assert.equal(await tab.locator(".report .alerts-panel .learning").count(), 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the home view alone reloads after 60 seconds; every draw cancels it", async () => {
  const { context, tab, errors } = await open("/", { clock: true });
  await tab.evaluate(() => { window.__stay = 1; });
  await tab.evaluate(() => { window.location.hash = "#search"; });
  await tab.waitForSelector(".search-form");
  await context.clock.runFor(61000);
  assert.equal(await tab.evaluate(() => window.__stay), 1, "search does not reload");
  await tab.evaluate(() => { window.location.hash = ""; });
  await tab.waitForSelector(".alerts-panel");
  await Promise.all([tab.waitForEvent("load"), context.clock.runFor(61000)]);
  assert.equal(await tab.evaluate(() => window.__stay), undefined, "home reloaded");
  assert.deepEqual(errors, []);
  await context.close();
});

// The page as the server serves it, with the server document changed.
function withServer(change) {
  return async (route) => {
    const response = await route.fetch();
    const body = (await response.text()).replace(/(<script id="tarv-server" type="application\/json">)(.*?)(<\/script>)/s,
      (whole, open, json, close) => open + JSON.stringify(change(JSON.parse(json))).replace(/</g, "\\u003c") + close);
    await route.fulfill({ response, body });
  };
}

test("home of a server with no site, an agent known by its address, and alerts the page has no words for", async () => {
  const quiet = withServer((doc) => ({ ...doc, sites: { sites: [] },
    agents: { agents: [{ address: "10.0.0.9:7788", machine: "", mode: "push", lastContact: "1970-01-01T00:00:00Z", silent: true }] },
    alerts: { time: doc.alerts.time, learning: [], alerts: [
      { rule: "agent.silent", site: "", subject: "10.0.0.9:7788", severity: "warning", state: "resolved", eventId: 1010,
        values: { minutes: -1, lastContact: "" }, text: "The agent on 10.0.0.9:7788 has never answered." },
      { rule: "future.rule", site: "", subject: "x", severity: "info", state: "resolved", values: {}, text: "A rule of a later <version>" }] } }));
  const { context, tab, errors } = await open("/", { change: quiet });
  await tab.waitForSelector(".alerts-panel");
  assert.deepEqual(await texts(tab, ".server-head .chip"), ["No alerts"]);
  assert.equal(await tab.textContent(".alerts-panel > .empty"), "No alert is firing.");
  assert.deepEqual(await texts(tab, ".alerts-resolved .alert-text"),
                   ["The agent on 10.0.0.9:7788 has never answered.", "A rule of a later <version>"]);
  assert.equal(await tab.textContent(".sites-panel .empty"), "No site has delivered logs yet.");
  assert.deepEqual(await texts(tab, ".server-head .fact-item").then((t) => t.slice(0, 3)), ["0 sites", "1 agent", "1 silent"]);
  const agent = await tab.$eval(".agents-panel tbody tr", (tr) => Array.from(tr.cells).map((td) => td.textContent));
  assert.deepEqual(agent, ["10.0.0.9:7788", "sends to the server", "–", "never", "Yes", "–", "–"]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("home of many agents: those silent or failing come first, and the head counts them", async () => {
  const many = withServer((doc) => ({ ...doc, agents: { agents: Array.from({ length: 1002 }, (_, i) => ({
    address: `10.0.${i >> 8}.${i & 255}:7788`, machine: `web${String(i).padStart(4, "0")}`, mode: "pull",
    lastContact: doc.alerts.time, silent: i === 640, ...(i === 98 ? { error: "cannotConnect" } : {}) })) } }));
  const { context, tab, errors } = await open("/", { change: many });
  await tab.waitForSelector(".agents-panel tbody tr");
  assert.deepEqual(await texts(tab, ".server-head .fact-item").then((t) => t.slice(1, 4)),
                   ["1,002 agents", "1 silent", "1 failing"]);
  const first = await tab.$$eval(".agents-panel tbody tr", (rows) => rows.slice(0, 3).map((tr) => tr.cells[0].textContent));
  assert.deepEqual(first, ["web0098", "web0640", "web0000"]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("home: why an agent gave no answer reads as a sentence in the reader's language, never as its code", async () => {
  const words = ["cannotConnect", "http401", "http502", "summaryModified", "badToken", "timeout"];
  const failing = withServer((doc) => ({ ...doc, agents: { agents: words.map((error, i) => (
    { address: `10.0.0.${i + 1}:7788`, machine: `web0${i + 1}`, mode: "pull", lastContact: "1970-01-01T00:00:00Z", silent: true, error })) } }));
  const { context, tab, errors } = await open("/", { change: failing });
  for (const lang of LANGUAGES) {
    await tab.selectOption("#lang", lang);
    await tab.waitForSelector(".agents-panel tbody tr");
    const shown = await tab.$$eval(".agents-panel tbody tr", (rows) => rows.map((tr) => tr.cells[tr.cells.length - 1].textContent));
    const want = await tab.evaluate((l) => [T[l]["net.cannotConnect"], T[l]["net.http401"],
      T[l]["net.httpStatus"].replace("{status}", "502"), T[l]["net.summaryModified"], T[l]["e.error.badToken"], T[l]["net.timeout"]], lang);
    assert.deepEqual(shown, want, lang);
    for (const word of words) assert.ok(!shown.join(" ").includes(word), `${lang}: ${word} shown as a code`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("a wrong key in the address gives a browser a page of sentences in its language, and an API client JSON", async () => {
  for (const [language, lang] of [["en-GB,en;q=0.9", "en"], ["nl-NL,nl;q=0.9,en;q=0.8", "nl"], ["fr-FR", "fr"],
                                  ["de-DE,es;q=0.8", "es"], ["pt-PT;q=1", "pt"], ["pt;q=0,fr;q=0.5", "fr"]]) {
    const context = await browser.newContext({ extraHTTPHeaders: { "Accept-Language": language } });
    const tab = await context.newPage();
    const answer = await tab.goto(`${server.base}/?token=wrong`);
    assert.equal(answer.status(), 401);
    assert.match(answer.headers()["content-type"], /^text\/html/);
    const seen = await tab.evaluate(() => ({ lang: document.documentElement.lang, title: document.title,
      lines: Array.from(document.querySelectorAll("h1, p")).map((e) => e.textContent) }));
    const page = await context.newPage();
    await page.goto(`${server.base}/?token=${server.key}`);
    const want = await page.evaluate((l) => [T[l]["ui.keyRefused"], T[l]["ui.keyRefusedWhy"], T[l]["ui.keyRefusedDo"]], lang);
    assert.deepEqual(seen, { lang, title: want[0], lines: want }, language);
    assert.ok(!JSON.stringify(seen).includes("badToken"), language);
    await context.close();
  }
});

test("search: one site is preselected; without a query nothing is fetched; the same search again searches again", async () => {
  const oneSite = withServer((doc) => ({ ...doc, sites: { sites: doc.sites.sites.filter((s) => s.name === "shop") } }));
  const { context, tab, errors, calls } = await open("/#search", { change: oneSite });
  await tab.waitForSelector(".search-form");
  assert.equal(await tab.$eval(".search-form select", (s) => s.value), "shop");
  assert.deepEqual(await tab.$eval(".search-form input[type=number]", (i) => [i.min, i.max, i.step, i.value]), ["1", "500", "10", "50"]);
  await tab.click(".search-form button");
  assert.equal(new URL(tab.url()).hash, "#search?site=shop&query=");
  await tab.evaluate(() => { window.location.hash = "#search?query=status%3A500"; });
  await tab.waitForSelector(".search-form");
  assert.deepEqual(calls.filter((c) => c.path.startsWith("/api/search")), [], "a site and a query are both needed");

  await tab.fill(".search-form input[type=text]", "  status:500  ");
  await tab.click(".search-form button");
  await tab.waitForSelector(".search-lines");
  assert.equal(new URL(tab.url()).hash, "#search?site=shop&query=status%3A500");
  await tab.click(".search-form button");
  await tab.waitForSelector(".search-lines");
  assert.deepEqual(calls.filter((c) => c.path.startsWith("/api/search")).map((c) => c.path),
                   Array(2).fill("/api/search?site=shop&query=status%3A500&limit=50"));
  assert.equal(await tab.textContent(".search-hits"), "120 lines match; 50 are shown. Show more");
  assert.equal(await tab.getAttribute(".search-more", "href"), "#search?site=shop&query=status%3A500&limit=100");
  const heads = await texts(tab, ".search-lines th");
  assert.equal(heads.length, 13, "the machine and the first twelve fields");
  assert.deepEqual(heads.slice(0, 3), ["Machine", "Date", "time"], "f.<name> where the page has it");
  const first = await tab.$eval(".search-lines tbody tr", (tr) => [tr.title, tr.cells[0].textContent, tr.cells[11].textContent]);
  assert.match(first[0], /^Log line: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d 10\.0\.0\.1 GET \/page0 .* 500 0 0 20$/);
  assert.deepEqual(first.slice(1), [server.machine, "500"]);
  await noMarkup(tab);
  assert.deepEqual(errors, []);
  await context.close();
});

test("search: the more link never asks for more than 500 lines, and none is offered at 500", async () => {
  const { context, tab, errors } = await open("/#search?site=shop&query=status%3A200&limit=460");
  await tab.waitForSelector(".search-lines");
  assert.equal(await tab.getAttribute(".search-more", "href"), "#search?site=shop&query=status%3A200&limit=500");
  await tab.click(".search-more");
  await tab.waitForFunction(() => document.querySelectorAll(".search-lines tbody tr").length === 500);
  assert.equal(await tab.textContent(".search-hits"), "1,080 lines match; 500 are shown.");
  assert.equal(await tab.locator(".search-more").count(), 0);
  await tab.evaluate(() => { window.location.hash = "#search?site=nowhere&query=status%3A200"; });
  await tab.waitForSelector(".failed");
  assert.equal(await tab.textContent(".failed"), "This could not be loaded: There is no such site — nowhere");
  assert.deepEqual(errors.filter((e) => !e.includes("404")), []);
  await context.close();
});

test("search: the machines of a cluster search that did not answer are named, not taken for no match", async () => {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  await context.route(`${server.base}/api/search*`, (route) => route.fulfill({ json: {
    query: "status:500", site: "shop", timezone: "UTC", total: 0, skipped: 0, returned: 0, lines: [],
    machines: [{ machine: "web07", error: "agentNotReachable" }, { machine: "web08", error: "cannotConnect" },
               { machine: "web09", error: "agentPushes" }] } }));
  const tab = await context.newPage();
  const url = new URL("/#search?site=shop&query=status%3A500", server.base);
  url.searchParams.set("token", server.key);
  await tab.goto(url.href);
  await tab.waitForSelector(".search-unanswered");
  assert.equal(await tab.textContent(".search-unanswered"), "No answer from web07 (The agent could not be reached), " +
    "web08 (nothing accepts a connection there: it was refused, or the address cannot be reached): their lines are not searched.");
  // A pushing agent is not reached for searches, and that is said as what it is, not as an outage.
  assert.equal(await tab.textContent(".search-pushing"), "web09 sends its summaries to this server and keeps its lines on " +
    "its own machine, so a search does not reach it.");
  assert.equal(await tab.locator(".search-result .empty").count(), 0, "no \"No line matches.\"");
  await context.close();
});

test("PCI: the sealed logs with their states as the register says, and each seal's history, in every language", async () => {
  const { context, tab, errors } = await open("/#pci");
  await tab.waitForSelector(".integrity tbody tr");
  const register = await tab.evaluate(() => fetch("/api/integrity", { headers: { "X-Tarv-Session": localStorage.getItem("tarv-session") } })
    .then((r) => r.json()));
  for (const lang of LANGUAGES) {
    await tab.selectOption("#lang", lang);
    await tab.waitForSelector(".integrity tbody tr");
    const T = await tab.evaluate((l) => T[l], lang);
    const rows = await tab.$$eval(".integrity tbody tr", (trs) => trs.map((tr) => ({
      file: tr.cells[0].firstChild.textContent, site: tr.cells[1].textContent,
      chips: Array.from(tr.cells[2].querySelectorAll(".chip")).map((c) => [c.textContent, c.className]),
      note: Array.from(tr.cells[0].querySelectorAll(".muted")).map((e) => e.textContent),
      fold: tr.querySelector(".seal-history summary")?.textContent,
      steps: Array.from(tr.querySelectorAll(".seal-steps li")).map((li) => li.textContent) })));
    assert.deepEqual(rows.map((r) => r.file), register.files.map((f) => f.path), lang);
    const state = (key, mark) => [T[`ui.integrityState.${key}`], `chip ${mark}`];
    assert.deepEqual(rows.map((r) => r.chips), [
      [state("ok", "sev-ok")], [state("ok", "sev-ok"), [T["ui.integrityGrew"], "chip sev-info"]], [state("ok", "sev-ok")],
      [state("changed", "sev-critical")], [state("missing", "sev-critical")], [state("retired", "sev-info")], [state("ok", "sev-ok")]], lang);
    assert.deepEqual(rows[2].note, [T["ui.integrityCompressed"]], lang);
    assert.equal(rows[1].fold, T["ui.integrityGrowths"].replace("{n}", "2"), lang);
    assert.equal(rows[1].steps.length, 3, lang);
    assert.ok(rows[1].steps[0].startsWith(T["ui.integritySeal"].split("{time}")[0]) && rows[1].steps[0].endsWith("A".repeat(64)), rows[1].steps[0]);
    for (const [i, digest] of [[1, "B"], [2, "C"]]) {
      assert.ok(rows[1].steps[i].startsWith(T["ui.integrityGrowth"].split("{time}")[0]) && rows[1].steps[i].endsWith(digest.repeat(64)), rows[1].steps[i]);
    }
    assert.deepEqual(rows.filter((r, i) => i !== 1).map((r) => r.fold), Array(6).fill(undefined), "one seal, no history");
    assert.deepEqual(await texts(tab, ".integrity > .chips .chip"), [T["ui.integritySealed"].replace("{n}", "7"),
                                                                     T["ui.integrityAlarms"].replace("{n}", "2")], lang);
  }
  await tab.selectOption("#lang", "en");
  await tab.waitForSelector(".integrity tbody tr");
  const grew = await tab.$$eval(".integrity tbody tr:nth-child(2) .seal-steps li", (lis) => lis.map((li) => li.textContent));
  assert.match(grew[0], /^Sealed \d+ [A-Z][a-z]+, \d\d:\d\d UTC: 4 KB, SHA-256 A{64}$/);
  assert.match(grew[1], /^Grew, sealed \d+ [A-Z][a-z]+, \d\d:\d\d UTC: 5\.9 KB, SHA-256 B{64}$/);
  await noMarkup(tab);
  assert.deepEqual(errors, []);
  await context.close();
});

test("PCI: retention, the reviews, a day's findings; a status change and a sign-off reach the review file", async () => {
  const { context, tab, errors, calls } = await open("/#pci");
  await tab.waitForSelector(".reviews tbody tr");
  assert.deepEqual(await texts(tab, ".retention li"), ["History at hand: 1 day",
    "At hand at once (90 days required)does not meet the requirement", "Kept (365 days required)does not meet the requirement",
    "Days kept: 7"]);
  const rows = await tab.$$eval(".reviews tbody tr", (trs) => trs.map((tr) => [tr.querySelector("a").getAttribute("href"),
    ...Array.from(tr.cells).slice(1).map((td) => td.textContent)]));
  assert.deepEqual(rows, [[`#pci?day=${server.yesterday}`, "1,200", "2", "1", "not signed off"],
                          [`#pci?day=${server.earlier}`, "10", "0", "0", "Ann"]]);
  await tab.click(`.reviews a[href='#pci?day=${server.yesterday}']`);
  await tab.waitForSelector(".findings");
  const findings = await tab.$$eval(".findings tbody tr", (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent,
    tr.cells[2].textContent, tr.querySelector("select").value, tr.cells[4].textContent]));
  assert.deepEqual(findings, [["Warning", "Scanning for weak spots, most from 10.1.1.1", "6.4.1", "open", ""],
                              ["Critical", server.hostile, "", "investigated", `${server.machine}: <i>looked</i>`]]);
  await noMarkup(tab);

  // Without a name the change is refused: the chooser goes back, the row says why.
  await tab.selectOption(".findings tbody tr:first-child select", "resolved");
  await tab.waitForFunction(() => /say who changes it/.test(document.querySelector(".findings tbody tr").cells[4].textContent));
  assert.equal(await tab.$eval(".findings tbody tr select", (select) => select.value), "open");
  assert.equal(readJson(data("reviews", `${server.yesterday}.json`)).findings[0].status, "open");
  assert.equal(await tab.textContent(".review > .result"), "");

  await tab.fill(".sign-off input >> nth=0", "Zed");
  await tab.selectOption(".findings tbody tr:first-child select", "accepted");
  await tab.waitForFunction(() => document.querySelector(".findings tbody tr select")?.value === "accepted" &&
                                  document.querySelector(".findings tbody tr").cells[4].textContent === "Zed: ");
  const file = data("reviews", `${server.yesterday}.json`);
  const changed = readJson(file).findings[0];
  assert.equal(changed.status, "accepted");
  assert.equal(changed.history.at(-1).who, "Zed");
  const posted = calls.filter((c) => c.method === "POST");
  assert.deepEqual(JSON.parse(posted[1].body), { finding: "security.scanners", status: "accepted", who: "Zed" });

  await tab.fill(".sign-off input >> nth=1", "all seen");
  await tab.click(".sign-off button");
  await tab.waitForSelector(".signed-off");
  assert.match(await tab.textContent(".signed-off"), /^Signed off by Zed \(.+\) at \d+ [A-Z][a-z]+, \d\d:\d\d(:\d\d)? UTC - all seen$/);
  assert.deepEqual(readJson(file).signOffs.map((s) => [s.who, s.note]), [["Zed", "all seen"]]);
  // A refused change shows the server's own sentence.
  await tab.evaluate(() => { document.querySelector(".sign-off input").value = ""; });
  await tab.evaluate(() => { window.location.hash = "#pci?day=2026-02-31"; });
  await tab.waitForSelector(".review .failed");
  assert.equal(await tab.textContent(".review .failed"), "There is no review for that day");
  // The refused status change is the one answer that failed.
  assert.deepEqual(errors.filter((e) => !e.includes("400")), []);
  await context.close();
});

const reportsFile = () => readJson(data("reports.json")).reports;
async function schedulePanel(tab, name) {
  const all = await tab.$$(".schedule");
  for (const element of all) {
    if (await element.$eval(".schedule-row[data-field=name] input", (i) => i.value) === name) return element;
  }
  return null;
}

test("reports: edits, defaults, what a save sends, run now refused while unsaved, remove", async () => {
  const { context, tab, errors, calls } = await open("/#reports");
  await tab.waitForSelector(".schedule");
  assert.equal(await tab.locator(".schedule").count(), 4);
  const daily = await schedulePanel(tab, "daily");
  assert.deepEqual(await daily.$$eval(".schedule-row:not([hidden])", (rows) => rows.map((r) => r.dataset.field)),
                   ["name", "source", "every", "at", "period", "format", "out", "keep"]);
  const madeFile = await daily.$eval(".report-files a", (a) => a.textContent);
  assert.deepEqual(await daily.$$eval(".report-files a", (links) => links.map((a) => a.getAttribute("href"))),
                   [`/api/reports/file?name=daily&file=${madeFile}`]);
  // A link would send the session's cookie alone: the page fetches the file with its header and saves it.
  const [download] = await Promise.all([tab.waitForEvent("download"), (await daily.$(".report-files a")).click()]);
  assert.equal(download.suggestedFilename(), madeFile);
  assert.equal(fs.readFileSync(await download.path(), "utf8"), fs.readFileSync(data("reports", madeFile), "utf8"));
  // Made by hand, never run on its schedule: no last run.
  assert.match(await daily.$eval(".schedule-runs .hint", (p) => p.textContent), /^next run .* UTC$/);
  const hourly = await schedulePanel(tab, "hourly");
  assert.equal(await hourly.$eval(".schedule-runs .empty", (p) => p.textContent), "No files yet.");
  const both = await schedulePanel(tab, "both");
  assert.match(await both.$eval(".schedule-runs .hint", (p) => p.textContent),
               /^last run .* UTC wrote no file: cannot read the source · next run .* UTC$/);
  assert.equal(await tab.isVisible(".save-bar"), false);

  // A new schedule starts at the defaults.
  await tab.click("text=Add a report");
  const added = (await tab.$$(".schedule")).at(-1);
  assert.deepEqual(await added.$$eval("select", (s) => s.map((x) => x.value)), ["site", "day", "monday", "yesterday", "html"]);
  assert.deepEqual(await added.$$eval("input", (s) => s.map((x) => x.value)), ["", "", "06:00", "", "", "30"]);
  assert.equal(await tab.textContent(".save-count"), "1 schedule with changes not saved yet");
  // Run now with a change not saved calls nothing.
  await (await daily.$("button:text('Run now')")).click();
  assert.equal(await daily.$eval(".result", (p) => p.textContent), "Save your changes first.");
  assert.deepEqual(calls.filter((c) => c.path.startsWith("/api/reports/run")), []);

  const set = async (element, field, value) => {
    const control = await element.$(`.schedule-row[data-field=${field}] input, .schedule-row[data-field=${field}] select`);
    if (await control.evaluate((c) => c.tagName === "SELECT")) await control.selectOption(value);
    else await control.fill(value);
  };
  await set(added, "name", "hourly-json");
  await (await added.$(".source input")).fill("shop");
  await set(added, "format", "csv");
  await set(added, "table", "errors.statusCodes");
  await set(added, "every", "hour");
  await set(added, "format", "json");
  assert.deepEqual(await added.$$eval(".schedule-row:not([hidden])", (rows) => rows.map((r) => r.dataset.field)),
                   ["name", "source", "every", "period", "format", "out", "keep"]);
  // The daily one moves from its path to a site, then to a week.
  await (await daily.$(".source select")).selectOption("site");
  await (await daily.$(".source input")).fill("shop");
  await set(daily, "every", "week");
  await set(daily, "on", "friday");
  await set(daily, "keep", "7");
  // One goes away; the others are sent back as they came.
  await (await (await schedulePanel(tab, "gone")).$("button:text('Remove')")).click();
  assert.equal(await tab.textContent(".save-count"), "3 schedules with changes not saved yet");
  await tab.click(".save-bar button");
  await tab.waitForFunction(() => document.querySelector(".save-bar").hidden);

  // The default output folder is shown, never written into a schedule that had none.
  const put = calls.find((c) => c.method === "PUT");
  assert.deepEqual(JSON.parse(put.body), { reports: [
    { name: "daily", every: "week", period: "yesterday", format: "html", keep: 7, site: "shop", on: "friday", at: "06:00" },
    { name: "hourly", every: "hour", period: "yesterday", format: "csv", keep: 30, site: "shop", table: "errors.statusCodes" },
    { name: "both", every: "week", period: "yesterday", format: "text", keep: 30, paths: [server.logs, server.hostileLogs],
      on: "sunday", at: "06:00" },
    { name: "hourly-json", every: "hour", period: "yesterday", format: "json", keep: 30, site: "shop" },
  ] });
  const saved = reportsFile();
  assert.deepEqual(saved.map((s) => [s.name, s.every, s.on ?? null, s.at ?? null, s.table ?? null, s.site ?? null, s.keep]),
                   [["daily", "week", "friday", "06:00", null, "shop", 7], ["hourly", "hour", null, null, "errors.statusCodes", "shop", 30],
                    ["both", "week", "sunday", "06:00", null, null, 30], ["hourly-json", "hour", null, null, null, "shop", 30]]);
  assert.deepEqual(saved[2].paths ?? [saved[2].path], [server.logs, server.hostileLogs]);
  assert.deepEqual(saved.map((s) => s.out ?? null), [null, null, null, null]);
  assert.deepEqual(await texts(tab, ".schedule .result"), ["Saved", "Saved", "Saved", "Saved"]);

  // Saved, the report runs; the button cannot be pressed again while it does.
  const run = await (await schedulePanel(tab, "hourly-json")).$("button:text('Run now')");
  await run.dblclick();
  await tab.waitForFunction(() => !["Saved", "Making the report…"].includes(document.querySelectorAll(".schedule .result")[3].textContent));
  assert.match((await texts(tab, ".schedule .result"))[3], /^Made \//);
  assert.equal(calls.filter((c) => c.path.startsWith("/api/reports/run")).length, 1);
  await tab.waitForFunction(() => document.querySelectorAll(".schedule")[3].querySelectorAll(".report-files a").length === 1);
  const file = await tab.$eval(".schedule:last-child .report-files a", (a) => a.href);
  const made = await tab.evaluate((url) => fetch(url, { headers: { "X-Tarv-Session": localStorage.getItem("tarv-session") } })
    .then((r) => r.json()), file);
  assert.ok(Array.isArray(made.chapters), "the link gives the json report");

  // An invalid schedule is refused with its own text and nothing is stored.
  await set(await schedulePanel(tab, "daily"), "at", "25:99");
  await tab.click(".save-bar button");
  await tab.waitForFunction(() => document.querySelector(".save-bar .result").textContent !== "");
  assert.deepEqual(await texts(tab, ".schedule .result"), ["at takes a time such as 06:00 (UTC)", "Saved", "Saved", "Saved"]);
  assert.equal(await tab.textContent(".save-bar .result"), "Not saved");
  assert.equal(reportsFile()[0].at, "06:00");
  assert.deepEqual(errors, []);
  await context.close();
});

test("reports: the choices of every, period and format read in the reader's language", async () => {
  const { context, tab, errors } = await open("/#reports");
  const rows = [
    ["en", ["day,week,hour,15m", "yesterday,today,last week,24h,7d,30d", "HTML page,JSON document,CSV table,plain text"]],
    ["nl", ["dag,week,uur,15m", "gisteren,vandaag,vorige week,24h,7d,30d", "HTML-pagina,JSON-document,CSV-tabel,platte tekst"]],
    ["fr", ["jour,semaine,heure,15m", "hier,aujourd'hui,la semaine dernière,24h,7d,30d", "page HTML,document JSON,tableau CSV,texte brut"]],
    ["es", ["día,semana,hora,15m", "ayer,hoy,la semana pasada,24h,7d,30d", "página HTML,documento JSON,tabla CSV,texto sin formato"]],
    ["pt", ["dia,semana,hora,15m", "ontem,hoje,a semana passada,24h,7d,30d", "página HTML,documento JSON,tabela CSV,texto simples"]],
  ];
  for (const [lang, want] of rows) {
    await tab.selectOption("#lang", lang);
    // The view draws again in the new language once its schedules are read.
    await tab.waitForFunction(([code, every]) => document.documentElement.lang === code &&
      Array.from(document.querySelectorAll(".schedule-row[data-field=every] select")).some((s) =>
        Array.from(s.options).map((o) => o.textContent).join(",") === every), [lang, want[0]]);
    const hourly = await schedulePanel(tab, "hourly");
    const shown = await hourly.$$eval(".schedule-row[data-field=every] select, .schedule-row[data-field=period] select, .schedule-row[data-field=format] select",
      (selects) => selects.map((s) => Array.from(s.options).map((o) => o.textContent).join(",")));
    assert.deepEqual(shown, want, lang);
    const values = await hourly.$$eval(".schedule-row[data-field=format] select option", (options) => options.map((o) => o.value));
    assert.deepEqual(values, ["html", "json", "csv", "text"], lang);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("reports: without the right to write, nothing can be run, removed, added or saved", async () => {
  const context = await browser.newContext();
  await context.route(`${server.base}/api/reports`, async (route) => {
    const response = await route.fetch();
    await route.fulfill({ response, json: { ...(await response.json()), writable: false } });
  });
  const tab = await context.newPage();
  const errors = [];
  tab.on("pageerror", (error) => errors.push(String(error)));
  await tab.goto(`${server.base}/?token=${server.key}#reports`);
  await tab.waitForSelector(".schedule");
  assert.match(await tab.textContent(".notice"), /^The scheduled reports can be seen here but not changed/);
  assert.equal(await tab.locator(".reports-view button").count(), 0);
  assert.equal(await tab.locator(".schedule input:not([disabled])").count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});
