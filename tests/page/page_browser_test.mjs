// The built report page in a real browser: Debian's chromium driven by
// playwright-core. usage: node page_browser_test.mjs PAGE
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launch, open as openIn, filled as fill, writeJson, origin } from "./harness.mjs";

const page = fs.readFileSync(process.argv[2], "utf8");
let browser;
let scratch;

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tarv-page-"));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

function filled(reportText) {
  return fill(page, reportText);
}

const report = {
  schemaVersion: 1,
  tool: { name: "Tarv", version: "1.0.0" },
  chapters: [
    { id: "inventory", number: 0, analyses: { period: { status: "ok", requests: 1234.5 } } },
    { id: "traffic", number: 2, analyses: { overTime: { status: "ok", peak: 98765 },
                                            weekly: { status: "skipped", reason: "needsDays", minDays: 14, haveDays: 3 } } },
    { id: "errors", number: 4, status: "skipped", reason: "noValidLines" },
  ],
};

function open(html, options) {
  return openIn(browser, html, options);
}

test("themes, the dark variant and the embedded fonts as drawn", async () => {
  const cases = [
    { theme: "studio", colorScheme: "light", dark: false, family: "Inter",
      faces: ['16px "Inter"'] },
    { theme: "studio", colorScheme: "dark", dark: true, family: "Inter",
      faces: ['16px "Inter"'] },
    { theme: "arcade", colorScheme: "light", dark: true, family: "IBM Plex Sans",
      faces: ['16px "IBM Plex Sans"', 'italic 16px "IBM Plex Sans"', '16px "IBM Plex Mono"',
              '600 16px "IBM Plex Mono"', '16px "Press Start 2P"', '16px "Silkscreen"', '700 16px "Silkscreen"'] },
  ];
  for (const c of cases) {
    const { context, tab, requests, errors } = await open(filled(writeJson(report)),
      { colorScheme: c.colorScheme, storage: { "tarv-theme": c.theme } });
    // Make every face load, then ask the browser whether it holds them.
    const loaded = await tab.evaluate(async (faces) => {
      await Promise.all(faces.map((face) => document.fonts.load(face, "Tarv")));
      return faces.map((face) => document.fonts.check(face, "Tarv"));
    }, c.faces);
    assert.deepEqual(loaded, c.faces.map(() => true), `${c.theme}/${c.colorScheme} fonts`);
    const style = await tab.evaluate(() => {
      const css = getComputedStyle(document.documentElement);
      return { theme: document.documentElement.dataset.theme, background: css.backgroundColor,
               font: getComputedStyle(document.body).fontFamily,
               word: getComputedStyle(document.querySelector(".word")).fontFamily };
    });
    assert.equal(style.theme, c.theme);
    assert.equal(style.font.split(",")[0].replace(/"/g, ""), c.family, style.font);
    if (c.theme === "arcade") assert.equal(style.word.split(",")[0].replace(/"/g, ""), "Press Start 2P");
    // The screenshot shows the colour the style sheet computes, light or dark as asked.
    const shot = await tab.screenshot({ clip: { x: 1090, y: 790, width: 1, height: 1 } });
    // Decoded in a blank tab: the report page's own policy loads no images.
    const blank = await context.newPage();
    const pixel = await blank.evaluate(async (data) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 1;
      const g = canvas.getContext("2d");
      g.drawImage(image, 0, 0);
      return Array.from(g.getImageData(0, 0, 1, 1).data.slice(0, 3));
    }, shot.toString("base64"));
    assert.equal(`rgb(${pixel.join(", ")})`, style.background, `${c.theme}/${c.colorScheme} screenshot`);
    const lightness = pixel.reduce((a, b) => a + b, 0) / 3;
    assert.equal(lightness < 128, c.dark, `${c.theme}/${c.colorScheme} is ${c.dark ? "dark" : "light"}`);
    assert.deepEqual(requests, [`${origin}/report.html`], "the page asks the network for nothing");
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test("theme and language switch without reloading, are stored, and bad stored values give the defaults", async () => {
  const { context, tab, errors } = await open(filled(writeJson(report)));
  await tab.evaluate(() => { window.sameDocument = true; });
  assert.equal(await tab.textContent("#ch-traffic h2"), "2 · Traffic");
  assert.ok((await tab.textContent("#an-inventory-period")).includes("1,234.5"));
  await tab.selectOption("#theme", "arcade");
  await tab.selectOption("#lang", "nl");
  const state = await tab.evaluate(() => ({
    same: window.sameDocument === true, theme: document.documentElement.dataset.theme,
    lang: document.documentElement.lang, label: document.getElementById("themeLabel").textContent,
    print: document.getElementById("print").textContent, heading: document.querySelector("#ch-traffic h2").textContent,
    numbers: document.querySelector("#an-inventory-period").textContent,
    reason: document.querySelector("#an-traffic-weekly .reason").textContent,
    stored: [localStorage.getItem("tarv-theme"), localStorage.getItem("tarv-lang")],
  }));
  assert.deepEqual(state, {
    same: true, theme: "arcade", lang: "nl", label: "Thema", print: "Afdrukken", heading: "2 · Verkeer",
    numbers: state.numbers, reason: "Vereist minstens 14 dagen aan logboeken; deze beslaan er 3.",
    stored: ["arcade", "nl"],
  });
  assert.ok(state.numbers.includes("1.234,5"), state.numbers);
  await tab.click("#help");
  assert.equal(await tab.getAttribute("#help", "aria-pressed"), "false");
  assert.ok(await tab.evaluate(() => document.documentElement.classList.contains("no-help")));
  await tab.reload();
  assert.deepEqual(await tab.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.lang,
                                              document.getElementById("help").getAttribute("aria-pressed")]),
                   ["arcade", "nl", "false"]);
  assert.deepEqual(errors, []);
  await context.close();

  const cases = [
    { storage: { "tarv-lang": "de", "tarv-theme": "dark", "tarv-help": "yes" }, want: ["studio", "en", "true", "Theme"] },
    { storage: { "tarv-lang": "pt", "tarv-theme": "studio", "tarv-help": "0" }, want: ["studio", "pt", "false", "Tema"] },
    { storage: { "tarv-lang": "__proto__" }, want: ["studio", "en", "true", "Theme"] },
  ];
  for (const c of cases) {
    const opened = await open(filled(writeJson(report)), { storage: c.storage });
    assert.deepEqual(await opened.tab.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.lang,
                                                     document.getElementById("help").getAttribute("aria-pressed"),
                                                     document.getElementById("themeLabel").textContent]),
                     c.want, JSON.stringify(c.storage));
    assert.deepEqual(opened.errors, []);
    await opened.context.close();
  }
});

test("every text with a count {n} has each plural form Intl.PluralRules asks for, in every language", async () => {
  const { context, tab, errors } = await open(filled(writeJson(report)));
  const found = await tab.evaluate(() => {
    const forms = /\.(zero|one|two|few|many)$/;
    const counted = Object.keys(T.en).filter((key) => T.en[key].includes("{n}") && !forms.test(key));
    const missing = [];
    LANGUAGES.forEach(({ code, locale }) => {
      const categories = new Intl.PluralRules(locale).resolvedOptions().pluralCategories.filter((c) => c !== "other");
      counted.forEach((key) => categories.forEach((c) => {
        if (typeof T[code][`${key}.${c}`] !== "string") missing.push(`${code} ${key}.${c}`);
      }));
    });
    return { counted: counted.length, missing };
  });
  assert.ok(found.counted >= 26, `${found.counted} count texts`);
  assert.deepEqual(found.missing, []);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a storage that refuses every access is ignored", async () => {
  const refuse = () => {
    Object.defineProperty(window, "localStorage", { get() { throw new DOMException("denied", "SecurityError"); } });
  };
  const { context, tab, errors } = await open(filled(writeJson(report)), { initScript: refuse });
  assert.equal(await tab.textContent("#ch-traffic h2"), "2 · Traffic");
  await tab.selectOption("#lang", "fr");
  await tab.selectOption("#theme", "arcade");
  await tab.click("#help");
  assert.equal(await tab.textContent("#ch-traffic h2"), "2 · Trafic");
  assert.equal(await tab.evaluate(() => document.documentElement.dataset.theme), "arcade");
  assert.deepEqual(errors, []);
  await context.close();
});

test("no report, null and broken JSON show the no-data line", async () => {
  const cases = [
    ["no data element", undefined],
    ["null", "null"],
    ["broken JSON", '{"chapters": ['],
    ["no chapters", '{"schemaVersion": 1}'],
    ["chapters not an array", '{"chapters": {"id": "traffic"}}'],
  ];
  for (const [name, text] of cases) {
    const { context, tab, errors } = await open(filled(text));
    const shown = await tab.evaluate(() => Array.from(document.getElementById("app").children).slice(1)
      .map((element) => element.textContent));
    assert.deepEqual(shown, ["This page contains no report data."], name);
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});

// Long arrays are parsed apart from the rest of the report, when first read:
// strings holding brackets, quotes and backslashes in and beside them, a
// string that looks like the stand-in of a long array and the program's own
// indented text all read as the whole text does.
test("long arrays read as the rest of the report, in compact and indented text; a broken one reads as missing", async () => {
  const marks = 'a "quoted" ] } [ { \\ end\\';
  // Some 80 KB of rows: a long array.
  const rows = Array.from({ length: 1500 }, (_, i) => ({ name: i ? `${marks} ${i}` : marks, n: 1500 - i }));
  const analysis = (members) => ({ chapters: [{ id: "clients", number: 5, analyses: { odd: { status: "ok", ...members } } }] });
  const drawn = { before: marks, after: marks, first: marks, all: "Show all 1,500" };
  const cases = [
    ["marks in strings, compact", writeJson(analysis({ before: marks, rows, after: marks })), drawn],
    ["marks in strings, indented", JSON.stringify(analysis({ before: marks, rows, after: marks }), null, 2), drawn],
    ["a string like a stand-in", writeJson(analysis({ before: marks, rows, after: "\u0000later 0" })),
     { ...drawn, after: "\u0000later 0" }],
    ["a long array that does not parse", writeJson(analysis({ before: marks, rows, after: marks })).replace('"n":1493}', '"n":}'),
     { before: marks, after: marks, rows: "–" }],
  ];
  for (const [name, text, want] of cases) {
    const { context, tab, errors } = await open(filled(text));
    const seen = await tab.evaluate(() => {
      const fact = (member) => document.querySelector(`#an-clients-odd .fact[data-member="${member}"] dd`)?.textContent;
      const table = document.querySelector("#an-clients-odd [data-member=rows]");
      return { before: fact("before"), after: fact("after"), rows: fact("rows"),
               first: table?.querySelector("tbody td")?.textContent, all: table?.querySelector(".show-all")?.textContent };
    });
    assert.deepEqual(Object.fromEntries(Object.entries(seen).filter(([, v]) => v !== undefined)), want, name);
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});

test("markup in report strings shows as text and makes no element", async () => {
  const hostile = "<img src=x onerror=\"window.pwned=1\"></script><script>window.pwned=2</script>";
  const data = { chapters: [{ id: "clients", number: 5, analyses: {
    topClients: { status: "ok", items: [{ userAgent: hostile, "<b>key</b>": "&amp;" }] } } }] };
  const { context, tab, errors } = await open(filled(writeJson(data)));
  const seen = await tab.evaluate(() => ({
    pwned: window.pwned, images: document.images.length,
    bold: document.querySelectorAll("#app b").length,
    scripts: document.scripts.length,
    text: document.getElementById("app").textContent,
  }));
  assert.equal(seen.pwned, undefined);
  assert.equal(seen.images, 0);
  assert.equal(seen.bold, 0);
  assert.equal(seen.scripts, 3, "the data element and the two page scripts only");
  assert.ok(seen.text.includes(hostile), seen.text);
  assert.ok(seen.text.includes("&amp;"));
  assert.deepEqual(errors, []);
  await context.close();
});

function pdfPages(file) {
  const info = execFileSync("pdfinfo", [file], { encoding: "utf8" });
  return Number(/Pages:\s+(\d+)/.exec(info)[1]);
}

// Reads a binary PPM as pdftoppm writes it.
function readPpm(file) {
  const data = fs.readFileSync(file);
  const header = data.toString("latin1", 0, 64).split(/\s+/);
  const [width, height] = [Number(header[1]), Number(header[2])];
  const start = data.length - width * height * 3;
  return { width, height, at: (x, y) => Array.from(data.subarray(start + (y * width + x) * 3, start + (y * width + x) * 3 + 3)) };
}

test("printing: A4 with its margins, light colours, no controls and each chapter on a new page", async () => {
  const { context, tab } = await open(filled(writeJson(report)), { colorScheme: "dark", storage: { "tarv-theme": "arcade" } });
  const file = path.join(scratch, "report.pdf");
  await tab.pdf({ path: file, format: "A4", preferCSSPageSize: true, printBackground: true });
  await context.close();

  const info = execFileSync("pdfinfo", [file], { encoding: "utf8" });
  assert.match(info, /Page size:\s+59\d\.\d+ x 84\d\.\d+ pts \(A4\)/);
  const chapters = ["0 · Inventory", "2 · Traffic", "4 · Errors"];
  const pages = pdfPages(file);
  assert.equal(pages, 1 + chapters.length, "the top of the report, then one page per chapter");
  for (let number = 1; number <= pages; number++) {
    const lines = execFileSync("pdftotext", ["-layout", "-f", String(number), "-l", String(number), file, "-"],
                               { encoding: "utf8" }).split("\n").map((l) => l.trim()).filter(Boolean);
    if (number === 1) {
      assert.ok(lines.join(" ").includes("Tarv"), lines.join(" "));
      for (const control of ["Theme", "Language", "Explain", "Print", "Studio", "English"]) {
        assert.ok(!lines.join(" ").includes(control), `control ${control} printed`);
      }
    } else {
      assert.equal(lines[0], chapters[number - 2], `page ${number} starts with its chapter`);
    }
  }
  // Rendered pages: white paper, nothing inside the margins, ink inside them.
  execFileSync("pdftoppm", ["-r", "72", "-f", "2", "-l", "2", file, path.join(scratch, "page")]);
  const image = readPpm(fs.readdirSync(scratch).filter((f) => f.endsWith(".ppm")).map((f) => path.join(scratch, f))[0]);
  const mm = (v) => Math.round((v / 25.4) * 72);
  const white = (x, y) => image.at(x, y).every((c) => c > 245);
  let inkTop = image.height;
  let inkLeft = image.width;
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) {
      if (!white(x, y)) { inkTop = Math.min(inkTop, y); inkLeft = Math.min(inkLeft, x); }
    }
  }
  assert.ok(white(image.width >> 1, image.height - mm(14) - 5), "light paper in a dark theme");
  assert.ok(inkTop >= mm(14) - 1 && inkTop < mm(14) + 30, `first ink at ${inkTop}px`);
  assert.ok(inkLeft >= mm(12) - 1 && inkLeft < mm(12) + 10, `left ink at ${inkLeft}px`);
});

test("printing: every row of every table, the heads on each page, no hint of the screen", async () => {
  const codes = [200, 201, 204, 206, 301, 302, 304, 400, 401, 403, 404, 405, 500, 501, 502, 503];
  const urls = Array.from({ length: 90 }, (_, i) => ({ url: `/shop/item/${1000 + i}`, requests: 900 - i, errors5xx: i % 7 }));
  const long = {
    ...report,
    chapters: [{ id: "errors", number: 4, analyses: {
      statusCodes: { status: "ok", items: codes.map((status, i) => ({ status, subStatus: 0, requests: 1600 - i * 100 })) },
      perUrl: { status: "ok", items: urls } } }],
  };
  const { context, tab, errors } = await open(filled(writeJson(long)));
  const shown = () => tab.evaluate(() => Array.from(document.querySelectorAll(".table-box tbody"), (body) => body.rows.length));
  assert.deepEqual(await shown(), [10, 10], "the screen shows ten rows of each");
  const file = path.join(scratch, "rows.pdf");
  await tab.pdf({ path: file, format: "A4", preferCSSPageSize: true });
  assert.deepEqual(await shown(), [10, 10], "after printing the screen shows what it showed");
  assert.deepEqual(errors, []);
  await context.close();

  const pages = pdfPages(file);
  const words = Array.from({ length: pages }, (_, i) => execFileSync("pdftotext",
    ["-layout", "-f", String(i + 1), "-l", String(i + 1), file, "-"], { encoding: "utf8" }));
  const all = words.join("\n");
  for (const status of codes) assert.match(all, new RegExp(`^\\s*${status}\\s`, "m"), `status ${status} printed`);
  for (const row of urls) assert.ok(all.includes(row.url), `${row.url} printed`);
  for (const screenOnly of ["Show all", "Hover over", "CSV"]) assert.ok(!all.includes(screenOnly), `${screenOnly} printed`);
  // The long table runs over several pages, each starting with its head.
  const withUrls = words.filter((text) => text.includes("/shop/item/"));
  assert.ok(withUrls.length >= 2, `${withUrls.length} pages of URLs`);
  for (const text of withUrls) assert.match(text, /URL\s+Requests/, "the head on every page of the table");
});
