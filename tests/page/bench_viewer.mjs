// Time to first draw of a 400-day report in headless chromium: from the start
// of the navigation to the first frame painted after the report is drawn.
// Side by side in the same run, the same page without its application shows
// what the browser alone spends reading the embedded report.
// usage: node bench_viewer.mjs PAGE TARV [RUNS]   (a benchmark, not a test)
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launch, filled } from "./harness.mjs";

const [pagePath, tarv, runs = "5"] = process.argv.slice(2);
const here = path.dirname(new URL(import.meta.url).pathname);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tarv-viewer-bench-"));

// Marks the first frame after the parser has run the page's scripts, and so after the first draw.
function markFirstFrame() {
  document.addEventListener("DOMContentLoaded", () => {
    requestAnimationFrame(() => setTimeout(() => { window.__painted = performance.now(); }, 0));
  });
}

async function firstFrame(browser, file) {
  const context = await browser.newContext({ viewport: { width: 1300, height: 900 } });
  await context.addInitScript(markFirstFrame);
  const tab = await context.newPage();
  const errors = [];
  tab.on("pageerror", (error) => errors.push(String(error)));
  await tab.goto(`file://${file}`);
  await tab.waitForFunction(() => window.__painted !== undefined, null, { timeout: 120000 });
  const result = await tab.evaluate(() => ({ ms: window.__painted, panels: document.querySelectorAll(".panel").length }));
  await context.close();
  if (errors.length) throw new Error(errors.join("; "));
  return result;
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

try {
  execFileSync("python3", [path.join(here, "make_viewer_logs.py"), scratch]);
  const env = { ...process.env, TARV_PLATFORM_ROOT: path.join(scratch, "root") };
  const report = execFileSync(tarv, ["--report", path.join(scratch, "days400.log"), "--format", "json"],
                              { env, encoding: "utf8", maxBuffer: 1 << 28 });
  // Opened from files, as a saved report is.
  const page = filled(fs.readFileSync(pagePath, "utf8"), report);
  const full = path.join(scratch, "report.html");
  const bare = path.join(scratch, "bare.html");
  fs.writeFileSync(full, page);
  const app = page.lastIndexOf("<script>");
  fs.writeFileSync(bare, page.slice(0, app) + page.slice(page.indexOf("</script>", app) + "</script>".length));

  const browser = await launch();
  const drawn = [];
  const parsed = [];
  for (let i = 0; i < Number(runs); i++) {
    const withApp = await firstFrame(browser, full);
    if (withApp.panels === 0) throw new Error("the report was not drawn");
    drawn.push(withApp.ms);
    parsed.push((await firstFrame(browser, bare)).ms);
  }
  await browser.close();
  const [d, p] = [median(drawn), median(parsed)];
  console.log(`400-day report: ${(report.length / 1e6).toFixed(1)} MB of JSON, ${runs} runs, load average ${os.loadavg()[0].toFixed(1)}`);
  console.log(`time to first draw (median): ${d.toFixed(0)} ms`);
  console.log(`the same page without its application: ${p.toFixed(0)} ms; the viewer's own share: ${(d - p).toFixed(0)} ms`);
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
