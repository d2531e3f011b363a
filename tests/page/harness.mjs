// What the page's browser tests share: Debian's chromium driven by
// playwright-core, and the page filled the way the program fills it.
import { chromium } from "playwright-core";

export const origin = "http://tarv.test";

export function launch() {
  // launch() gives the browser a fresh profile folder of its own each run.
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

// The program's JSON writer escapes <, > and & inside strings; so does this.
export function writeJson(value) {
  return JSON.stringify(value).replace(/</g, "\\u003c").replace(/>/g, "\\u003e").replace(/&/g, "\\u0026");
}

// Fills the marker the way the program does.
export function filled(page, reportText) {
  if (reportText === undefined) return page;
  return page.replace("<!--REPORT-->", () => `<script id="tarv-report" type="application/json">${reportText}</script>`);
}

// A fresh context per case: its own storage, a fixed address, every request recorded.
export async function open(browser, html, { colorScheme = "light", storage = {}, initScript, viewport } = {}) {
  const context = await browser.newContext({ colorScheme, viewport: viewport || { width: 1100, height: 800 },
                                             acceptDownloads: true });
  const requests = [];
  const errors = [];
  await context.route(`${origin}/**`, (route) => route.fulfill({ contentType: "text/html; charset=utf-8", body: html }));
  await context.addInitScript((items) => {
    try {
      if (!sessionStorage.getItem("seeded")) {
        for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
        sessionStorage.setItem("seeded", "1");
      }
    } catch (e) {
      return;
    }
  }, storage);
  if (initScript) await context.addInitScript(initScript);
  const tab = await context.newPage();
  tab.on("request", (request) => requests.push(request.url()));
  tab.on("pageerror", (error) => errors.push(String(error)));
  tab.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
  tab.on("dialog", (dialog) => dialog.dismiss());
  // A year's report is tens of megabytes: a busy machine needs more than the default 30 s to load it.
  await tab.goto(`${origin}/report.html`, { timeout: 120000 });
  await tab.evaluate(() => document.fonts.ready.then(() => true));
  return { context, tab, requests, errors };
}
