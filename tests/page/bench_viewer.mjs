// Time to first draw of a report of 367 days and two servers in headless
// chromium: from the start of the navigation to the first frame painted after
// the report's first screen is drawn (the rest follows when the page is idle);
// and the time a switch of language, which draws the whole report, takes to
// the next frame, once the page has drawn what it draws while idle (a reader
// switches after the page is there, not within its first frame). Side by side in the same run, the same page without its
// application shows what the browser alone spends reading the embedded report:
// the first draw should stay within 1.5 times that, a language switch within
// half of it. The two are measured pair by pair, each pair in turn starting
// with the other page, and compared pair by pair: a machine whose load changes
// during the run slows both pages of a pair alike. The load average before and
// after says how quiet the machine was.
// usage: node bench_viewer.mjs PAGE TARV [PAIRS]   (a benchmark, not a test)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launch, filled, fixtures } from "./harness.mjs";

const [pagePath, tarv, runs = "5"] = process.argv.slice(2);
const made = fixtures(tarv, "tarv-viewer-bench-");

// Marks the first frame after the parser has run the page's scripts, and so
// after the first draw; and counts the parts of the screen that frame shows
// still waiting to be drawn, which should be none.
function markFirstFrame() {
  document.addEventListener("DOMContentLoaded", () => {
    requestAnimationFrame(() => {
      window.__blank = Array.from(document.querySelectorAll(".waiting"))
        .filter((part) => part.getBoundingClientRect().top < window.innerHeight).length;
      setTimeout(() => {
        window.__painted = performance.now();
        performance.mark("tarv-painted");
      }, 0);
    });
  });
}

// The processor time the page's main thread spent on its tasks up to the mark
// of the first frame: near what a quiet machine waits, and stretched far less
// than the clock by other programs on a loaded one.
function mainThreadMs(trace) {
  const events = JSON.parse(trace).traceEvents;
  const mark = events.find((e) => e.name === "tarv-painted");
  let busy = 0;
  let end = -Infinity;
  for (const e of events.filter((e) => e.name === "RunTask" && e.pid === mark.pid && e.tid === mark.tid && e.ph === "X")
                       .sort((a, b) => a.ts - b.ts)) {
    if (e.ts >= mark.ts) break;
    if (e.ts < end) continue;
    busy += e.tdur;
    end = e.ts + e.dur;
  }
  return busy / 1000;
}

async function firstFrame(browser, file) {
  const context = await browser.newContext({ viewport: { width: 1300, height: 900 } });
  await context.addInitScript(markFirstFrame);
  const tab = await context.newPage();
  const errors = [];
  tab.on("pageerror", (error) => errors.push(String(error)));
  await browser.startTracing(tab, { categories: ["disabled-by-default-devtools.timeline", "blink.user_timing"] });
  await tab.goto(`file://${file}`, { timeout: 300000 });
  await tab.waitForFunction(() => window.__painted !== undefined, null, { timeout: 300000 });
  const cpuMs = mainThreadMs((await browser.stopTracing()).toString("utf8"));
  const result = await tab.evaluate(() => ({ ms: window.__painted, panels: document.querySelectorAll(".panel").length,
                                             blank: window.__blank }));
  result.cpuMs = cpuMs;
  if (result.blank) throw new Error(`the first frame shows ${result.blank} parts not drawn yet`);
  if (result.panels) {
    // Settled: the parts still waiting stay as many over three idle turns.
    await tab.evaluate(() => new Promise((resolve) => {
      let last = -1;
      let same = 0;
      const look = () => requestIdleCallback(() => {
        const left = document.querySelectorAll(".waiting").length;
        same = left === last ? same + 1 : 0;
        last = left;
        if (same === 3) resolve();
        else look();
      });
      look();
    }));
    // A switch of language draws the whole report again.
    result.switchMs = await tab.evaluate(() => new Promise((resolve) => {
      const start = performance.now();
      const chooser = document.getElementById("lang");
      chooser.value = "nl";
      chooser.dispatchEvent(new Event("change"));
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
    }));
  }
  await context.close();
  if (errors.length) throw new Error(errors.join("; "));
  return result;
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

try {
  const report = made.reportText(made.log("servers367"));
  // Opened from files, as a saved report is.
  const page = filled(fs.readFileSync(pagePath, "utf8"), report);
  const full = path.join(made.scratch, "report.html");
  const bare = path.join(made.scratch, "bare.html");
  fs.writeFileSync(full, page);
  const app = page.lastIndexOf("<script>");
  fs.writeFileSync(bare, page.slice(0, app) + page.slice(page.indexOf("</script>", app) + "</script>".length));

  const browser = await launch();
  const loadBefore = os.loadavg()[0];
  const drawn = [];
  const switched = [];
  const parsed = [];
  const busy = { full: [], bare: [] };
  const drawRatios = [];
  const cpuRatios = [];
  const switchRatios = [];
  for (let i = 0; i < Number(runs); i++) {
    const pair = {};
    for (const name of i % 2 ? ["bare", "full"] : ["full", "bare"]) pair[name] = await firstFrame(browser, name === "full" ? full : bare);
    if (pair.full.panels === 0) throw new Error("the report was not drawn");
    drawn.push(pair.full.ms);
    switched.push(pair.full.switchMs);
    parsed.push(pair.bare.ms);
    drawRatios.push(pair.full.ms / pair.bare.ms);
    cpuRatios.push(pair.full.cpuMs / pair.bare.cpuMs);
    busy.full.push(pair.full.cpuMs);
    busy.bare.push(pair.bare.cpuMs);
    switchRatios.push(pair.full.switchMs / pair.bare.ms);
  }
  await browser.close();
  const [d, s, p] = [median(drawn), median(switched), median(parsed)];
  const [dr, sr, cr] = [median(drawRatios), median(switchRatios), median(cpuRatios)];
  const within = (value, limit) => (value <= limit ? "within" : "OVER");
  console.log(`367 days of two servers: ${(report.length / 1e6).toFixed(1)} MB of JSON, ${runs} pairs, ` +
              `load average ${loadBefore.toFixed(1)} before and ${os.loadavg()[0].toFixed(1)} after on ${os.cpus().length} processors`);
  console.log(`the same page without its application: ${p.toFixed(0)} ms (median)`);
  console.log(`time to first draw: ${d.toFixed(0)} ms (median); pair by pair ${dr.toFixed(2)} times the page without ` +
              `its application (median of ${drawRatios.map((r) => r.toFixed(2)).join(" ")}): ${within(dr, 1.5)} 1.5`);
  console.log(`main thread busy up to the first frame: ${median(busy.full).toFixed(0)} ms against ` +
              `${median(busy.bare).toFixed(0)} ms (medians); pair by pair ${cr.toFixed(2)} times the page without its ` +
              `application (median of ${cpuRatios.map((r) => r.toFixed(2)).join(" ")}): ${within(cr, 1.5)} 1.5`);
  console.log(`a switch of language: ${s.toFixed(0)} ms (median); pair by pair ${sr.toFixed(2)} times: ${within(sr, 0.5)} 0.5`);
} finally {
  made.remove();
}
