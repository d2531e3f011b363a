// What the page's browser tests share: Debian's chromium driven by
// playwright-core, and the page filled the way the program fills it.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const origin = "http://tarv.test";
const here = path.dirname(fileURLToPath(import.meta.url));
export const samples = path.join(here, "..", "..", "samples");

// A scratch folder holding the fixture logs, and the program run over them with
// a platform root of its own; `report` gives the JSON report of a source.
export function fixtures(tarv, prefix) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const logs = path.join(scratch, "logs");
  execFileSync("python3", [path.join(here, "make_viewer_logs.py"), logs]);
  const env = { ...process.env, TARV_PLATFORM_ROOT: path.join(scratch, "root") };
  const run = (args) => execFileSync(tarv, args, { env, encoding: "utf8", maxBuffer: 1 << 28 });
  const reportText = (source, more = []) => run(["--report", source, ...more, "--format", "json"]);
  return {
    scratch, run, reportText,
    log: (name) => path.join(logs, `${name}.log`),
    report: (source, more) => JSON.parse(reportText(source, more)),
    remove: () => fs.rmSync(scratch, { recursive: true, force: true }),
  };
}

export function launch() {
  // launch() gives the browser a fresh profile folder of its own each run.
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

// Stops the roles a test started and waits until each has ended (killing one
// that takes over 20 seconds): a role writes its state as it stops, so its
// folders can be removed only after.
export async function stopRoles(roles) {
  await Promise.all(Object.values(roles).map((role) => {
    const child = role.child;
    if (child.exitCode !== null || child.signalCode !== null) return undefined;
    return new Promise((resolve) => {
      const timer = setTimeout(() => child.kill("SIGKILL"), 20000);
      child.once("exit", () => { clearTimeout(timer); resolve(); });
      child.kill("SIGTERM");
    });
  }));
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

// A fresh context per case: its own storage, a fixed address (or `url`, such as
// a file), a fixed clock when `now` is given, every request recorded.
export async function open(browser, html, { colorScheme = "light", storage = {}, initScript, viewport, now,
                                            url = `${origin}/report.html` } = {}) {
  const context = await browser.newContext({ colorScheme, viewport: viewport || { width: 1100, height: 800 },
                                             acceptDownloads: true });
  if (now) await context.clock.setFixedTime(now);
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
  await tab.goto(url, { timeout: 120000 });
  await tab.evaluate(() => document.fonts.ready.then(() => true));
  // A long report draws what stands below its first screen soon after it: the checks read it whole.
  await tab.waitForFunction(() => !document.querySelector(".waiting"), null, { timeout: 120000 });
  return { context, tab, requests, errors };
}

// The fields and buttons a screen reader offers, with the names it reads, as
// the browser computes them, and the named region, group or form around each
// (a reader says which one it is in).
const CONTROL_ROLES = new Set(["button", "textbox", "combobox", "spinbutton", "checkbox", "searchbox", "listbox",
                               "switch", "radio", "slider"]);
const SCOPE_ROLES = new Set(["region", "group", "form", "dialog"]);
export async function controlNames(tab) {
  const cdp = await tab.context().newCDPSession(tab);
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  await cdp.detach();
  const byId = new Map(nodes.map((node) => [node.nodeId, node]));
  const nameOf = (node) => String(node.name?.value ?? "").trim();
  const scopeOf = (node) => {
    for (let up = byId.get(node.parentId); up; up = byId.get(up.parentId)) {
      if (SCOPE_ROLES.has(up.role?.value) && nameOf(up)) return nameOf(up);
    }
    return "";
  };
  return nodes.filter((node) => !node.ignored && CONTROL_ROLES.has(node.role?.value))
    .map((node) => ({ role: node.role.value, name: nameOf(node), scope: scopeOf(node) }));
}
// What is wrong with those names: a control without a name, one named by a
// glyph alone, and controls of one role in one scope that share a name (the
// reader cannot tell them apart).
export function nameProblems(controls) {
  const problems = [];
  const seen = new Map();
  for (const { role, name, scope } of controls) {
    if (!/\p{L}/u.test(name)) problems.push(`a ${role} named "${name}"${scope ? ` in ${scope}` : ""}`);
    else {
      const key = `${scope ? `${scope} › ` : ""}${role}: ${name}`;
      seen.set(key, (seen.get(key) || 0) + 1);
    }
  }
  for (const [key, count] of seen) if (count > 1) problems.push(`${count} × ${key}`);
  return problems;
}
