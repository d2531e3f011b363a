// The settings view in the system's chromium against the built program: the
// settings screen of `tarv --config`, and a server over TLS that pulls an agent
// and relays the agent's settings. Changes made in the page are read back with
// the program's own commands. usage: node settings_screen_test.mjs TARV
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { freePort } from "../support/free_port.mjs";
import { launch, controlNames, nameProblems, stopRoles } from "./harness.mjs";

const [built] = process.argv.slice(2);
let tarv = built;
let copied;
const HOSTILE = "<img src=x onerror=window.__pwned=1>";
const AGENT_KEY = "AGENTKEY0123456789AB";
const SERVER_KEY = "SERVERKEY0123456789AB";
const LANGUAGES = ["en", "nl", "fr", "es", "pt"];
const PANELS = ["setup", "machine", "agent", "server", "alerts", "services", "pairing", "ssh", "logformat", "about"];
let browser;
let scratch;
const roles = {};


// A platform root and a key store of its own per program.
function environment(name, more = {}) {
  const keys = path.join(scratch, `${name}-keys`);
  fs.mkdirSync(keys, { mode: 0o700 });
  return { ...process.env, TARV_PLATFORM_ROOT: path.join(scratch, `${name}-root`), TARV_KEYS: path.join(keys, "keys.json"),
           TARV_IIS_CONFIG: path.join(scratch, "no-iis.config"), TARV_NO_LAUNCH: "1", ...more };
}
function run(env, args) {
  return execFileSync(tarv, args, { env, encoding: "utf8" });
}
function curl(url, key, method = "GET", body) {
  const args = ["-sk", "-X", method, "-H", `x-tarv-token: ${key}`, url];
  if (body !== undefined) args.push("-H", "Content-Type: application/json", "--data-binary", JSON.stringify(body));
  return JSON.parse(execFileSync("curl", args, { encoding: "utf8" }));
}
function thumbprint(env) {
  const pem = path.join(env.TARV_PLATFORM_ROOT, "var", "lib", "tarv", "certs", "Tarv.pem");
  if (!fs.existsSync(pem)) return "";
  const out = execFileSync("openssl", ["x509", "-in", pem, "-noout", "-fingerprint", "-sha1"], { encoding: "utf8" });
  return out.trim().split("=")[1].replace(/:/g, "").toUpperCase();
}
async function waitFor(probe, what, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      // not yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// A role started on 127.0.0.1; its standard error is kept for the address it prints.
async function start(env, args, scheme) {
  const port = await freePort();
  const child = spawn(tarv, [...args, "--port", String(port)], { env, stdio: ["ignore", "ignore", "pipe"] });
  child.said = "";
  child.stderr.on("data", (chunk) => { child.said += chunk; });
  await waitFor(() => execFileSync("curl", ["-sk", `${scheme}://127.0.0.1:${port}/api/hello`], { encoding: "utf8" }).includes("Tarv"),
                `${args[0]} on ${port}`);
  return { child, port, env, origin: `${scheme}://127.0.0.1:${port}` };
}

// The settings screen prints its address with the key it made for this run.
async function startConfig(env) {
  const role = await start(env, ["--config"], "http");
  role.url = await waitFor(() => /settings on (\S+)/.exec(role.child.said)?.[1], "the screen's address");
  role.key = new URL(role.url).searchParams.get("token");
  return role;
}

// A service run as root runs only a program that root alone may change, and
// the clone may lie below /tmp or a home folder others may write: as root,
// the roles run a copy in a folder of their own below a root-only one.
function rootOnlyCopy(program) {
  const parent = ["/opt", "/var/lib", "/root"].find((p) => {
    const s = fs.existsSync(p) && fs.statSync(p);
    return s && s.isDirectory() && s.uid === 0 && (s.mode & 0o022) === 0;
  });
  const folder = fs.mkdtempSync(path.join(parent, "tarv-settings-check-"));
  fs.chmodSync(folder, 0o755);
  const copy = path.join(folder, path.basename(program));
  fs.copyFileSync(program, copy);
  fs.chmodSync(copy, 0o755);
  return { folder, copy };
}

before(async () => {
  if (process.getuid() === 0) {
    copied = rootOnlyCopy(built);
    tarv = copied.copy;
  }
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tarv-settings-"));
  const agentEnv = environment("agent");
  roles.agent = await start(agentEnv, ["--agent", "--key", AGENT_KEY, "--bind", "127.0.0.1", "--store",
                                       path.join(scratch, "store"), "--no-iis", "--cpu", "0", "--machine", "web07",
                                       "--agent-path", `shop=${scratch}`], "https");
  const address = `127.0.0.1:${roles.agent.port}`;
  roles.server = await start(environment("server"), ["--server", "--key", SERVER_KEY, "--bind", "127.0.0.1", "--store",
                             path.join(scratch, "cluster"), "--interval", "5", "--pull",
                             `${address}=${AGENT_KEY}#${thumbprint(agentEnv)}`], "https");
  roles.server.address = address;
  await waitFor(() => curl(`${roles.server.origin}/api/remote`, SERVER_KEY).agents.length === 1, "the pulled agent");
  // The update check asks a port where nothing listens, so it fails at once.
  const configEnv = environment("config", { TARV_TEST_UPDATE_HOST: `127.0.0.1:${await freePort()}` });
  run(configEnv, ["--set", "agent.forward-what", HOSTILE]);
  run(configEnv, ["--set", "agent.keep-days", "12"]);
  roles.config = await startConfig(configEnv);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await stopRoles(roles);
  fs.rmSync(scratch, { recursive: true, force: true });
  if (copied) fs.rmSync(copied.folder, { recursive: true, force: true });
});

// A fresh browser context per case, its requests (with bodies) and errors recorded.
async function open(url, { storage = {}, ninja, clock = false } = {}) {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1200, height: 900 } });
  if (clock) await context.clock.install();
  await context.addInitScript((items) => {
    for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
  }, storage);
  if (ninja) await context.route(/\/api\/ninja/, ninja);
  const tab = await context.newPage();
  const requests = [];
  const errors = [];
  tab.on("request", (request) => {
    const address = new URL(request.url());
    requests.push({ method: request.method(), path: address.pathname + address.search, body: request.postData() });
  });
  tab.on("pageerror", (error) => errors.push(String(error)));
  tab.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
  await tab.goto(url);
  await tab.waitForSelector(".settings-screen details, .settings-screen .loading:not(:empty)");
  await tab.waitForSelector("#panel-about");
  return { context, tab, requests, errors };
}
const configUrl = () => roles.config.url;
const serverUrl = () => `${roles.server.origin}/?token=${SERVER_KEY}#settings`;
const texts = (tab, selector) => tab.$$eval(selector, (elements) => elements.map((e) => e.textContent));
const panelOrder = (tab) => tab.$$eval(".settings-screen > details", (panels) => panels.map((p) => p.id.replace("panel-", "")));
const openPanels = (tab) => tab.$$eval(".settings-screen > details[open]", (panels) => panels.map((p) => p.id.replace("panel-", "")));
const row = (name) => `[id="setting-${name}"]`;
const openAll = (tab) => tab.evaluate(() => document.querySelectorAll("details").forEach((panel) => { panel.open = true; }));
// A route that fails is a console message of the browser's; an optional panel then stays out.
const failedLoads = (errors) => errors.filter((e) => !e.startsWith("Failed to load resource: the server responded with a status of"));
const noNinja = (route) => route.fulfill({ status: 404, contentType: "application/json", body: '{"error":"noSuchRoute"}' });

test("the settings screen: panels in order, the key gone from the address, no tabs and no reload", async () => {
  const { context, tab, errors, requests } = await open(configUrl(), { ninja: noNinja, clock: true });
  try {
    assert.deepEqual(failedLoads(errors), []);
    assert.equal(new URL(tab.url()).search, "");
    assert.equal(new URL(tab.url()).hash, "#settings");
    assert.equal(await tab.title(), "Tarv · Settings");
    assert.equal(await tab.textContent("h1.settings-heading"), `Settings of ${os.hostname()}`);
    assert.deepEqual(await panelOrder(tab), PANELS);
    assert.deepEqual(await openPanels(tab), ["setup", "machine"]);
    assert.equal(await tab.$(".tabs"), null);
    assert.equal(await tab.$("#machine"), null, "no agents, so no machine chooser");
    assert.ok(await tab.isVisible("button.quit"));
    assert.equal(await tab.textContent("#panel-machine summary .panel-count"), "6");
    // Secrets are never in the page: only whether they are set.
    assert.equal(await tab.inputValue(`${row("key")} input`), "");
    assert.equal(await tab.getAttribute(`${row("key")} input`, "type"), "password");
    assert.equal(await tab.$(`${row("key")} .key-given`), null);
    // A hostile stored value is a field's text, never markup.
    assert.equal(await tab.inputValue(`${row("agent.forward-what")} input`), HOSTILE);
    assert.equal(await tab.evaluate(() => window.__pwned), undefined);
    assert.equal(await tab.$$eval("img", (images) => images.length), 0);
    // Help lines of the settings only on request; the choice is kept.
    assert.equal(await tab.isVisible(`${row("mask")} .setting-help`), false);
    await tab.click("button.explain-each");
    assert.equal(await tab.isVisible(`${row("mask")} .setting-help`), true);
    assert.equal(await tab.evaluate(() => localStorage.getItem("tarv-cfg-help")), "1");
    // The settings screen never reloads itself.
    await tab.evaluate(() => { window.__stayed = true; });
    await tab.clock.runFor(61000);
    assert.equal(requests.filter((r) => r.method === "GET" && (r.path === "/" || r.path.startsWith("/?"))).length, 1);
    // The key of the address was traded for the session once, posted.
    assert.deepEqual(requests.filter((r) => r.method === "POST" && r.path === "/").map((r) => r.body), [`token=${roles.config.key}`]);
    assert.equal(await tab.evaluate(() => window.__stayed), true);
    assert.ok(!requests.some((r) => r.path === "/api/update"), "the update check waits for its button");
  } finally {
    await context.close();
  }
});

test("every panel in both themes and the five languages without errors", async () => {
  for (const theme of ["studio", "arcade"]) {
    const { context, tab, errors } = await open(configUrl(), { storage: { "tarv-theme": theme } });
    try {
      for (const lang of LANGUAGES) {
        await tab.selectOption("#lang", lang);
        await tab.waitForSelector("#panel-about");
        await openAll(tab);
        assert.deepEqual(errors, [], `${theme} ${lang}`);
        assert.equal(await tab.getAttribute("html", "lang"), lang);
        assert.ok((await panelOrder(tab)).includes("ninja"), "the NinjaOne route answers, so its panel is there");
        const labels = await texts(tab, ".setting-label");
        assert.equal(labels.length, 25);
        assert.ok(labels.every((label) => label && !label.includes("cfg.")), `${lang}: ${labels}`);
        // Each Try and each Choose has a name of its own, which holds the word shown.
        for (const selector of ["button.try", ".setup-card button"]) {
          const named = await tab.$$eval(selector, (buttons) => buttons.map((b) => [b.textContent, b.getAttribute("aria-label")]));
          assert.equal(new Set(named.map(([, name]) => name)).size, named.length, `${lang}: ${JSON.stringify(named)}`);
          assert.ok(named.every(([shown, name]) => name && name.toLowerCase().includes(shown.toLowerCase())),
                    `${lang}: ${JSON.stringify(named)}`);
        }
      }
    } finally {
      await context.close();
    }
  }
});

test("every field and button of the screen has a name of its own that a screen reader reads", async () => {
  const { context, tab, errors } = await open(configUrl());
  try {
    for (const lang of ["en", "fr"]) {
      await tab.selectOption("#lang", lang);
      await tab.waitForSelector("#panel-about");
      await openAll(tab);
      const controls = await controlNames(tab);
      assert.ok(controls.length > 60, `${controls.length} controls`);
      assert.deepEqual(nameProblems(controls), [], lang);
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the settings round trip: changes staged, saved in one request and read back with tarv --get", async () => {
  const env = roles.config.env;
  const { context, tab, errors, requests } = await open(configUrl());
  try {
    await openAll(tab);
    await tab.fill(`${row("agent.keep-days")} input`, "9");
    assert.equal(await tab.textContent(".save-title"), "1 change not saved yet");
    await tab.selectOption(`${row("mask")} select`, "on");
    await tab.selectOption(`${row("agent.forward-format")} select`, "cef");
    await tab.fill(`${row("agent.paths")} textarea`, `web=${scratch}`);
    await tab.fill(`${row("alerts.webhook")} input`, "https://hooks.example/alert");
    await tab.fill(`${row("agent.interval")} input`, "3");
    await tab.fill(`${row("agent.forward-what")} input`, "status:(((");
    await tab.click(`${row("server.agents")} button.add-row`);
    await tab.fill(`${row("server.agents")} .agent-row input >> nth=0`, "web09:7788");
    await tab.fill(`${row("server.agents")} .agent-row input >> nth=1`, "WEB09KEY0123456789AB");
    await tab.click(`${row("key")} button.new-key`);
    const key = await tab.inputValue(`${row("key")} input`);
    assert.match(key, /^[A-HJKMNP-Z2-9]{20}$/);
    assert.equal(await tab.getAttribute(`${row("key")} input`, "type"), "text");
    assert.ok((await tab.textContent(`${row("key")} .key-warning`)).startsWith("Save the new key"));
    // agent.keep-days was set before the screen started: its reset stages the default.
    await tab.click(`${row("agent.keep-days")} button.reset`);
    assert.equal(await tab.inputValue(`${row("agent.keep-days")} input`), "7");
    await tab.fill(`${row("agent.keep-days")} input`, "9");
    const listed = await texts(tab, ".save-list li");
    assert.equal(await tab.textContent(".save-title"), "9 changes not saved yet");
    assert.ok(listed.includes("Days the agent keeps: 12 → 9"), listed.join("|"));
    assert.ok(listed.includes("API key: set → set") || listed.includes("API key: not set → set"), listed.join("|"));
    assert.ok(listed.includes("Agent round (seconds): 60 → 3"), listed.join("|"));
    // A typed agent key stays out of the list, as every secret does.
    assert.ok(listed.some((line) => line.endsWith(" → web09:7788 set")), listed.join("|"));
    assert.ok(!listed.join("|").includes("WEB09KEY0123456789AB"), listed.join("|"));
    assert.ok(await tab.isVisible(".save-restart"));

    // One PUT, however often the button is pressed while it runs.
    await context.route("**/api/settings/all", async (route) => {
      if (route.request().method() === "PUT") await new Promise((resolve) => setTimeout(resolve, 400));
      await route.continue();
    });
    await tab.click("button.save");
    await tab.click("button.save", { force: true, noWaitAfter: true }).catch(() => null);
    await tab.waitForSelector(`${row("mask")} .result.ok`);
    const puts = requests.filter((r) => r.method === "PUT" && r.path === "/api/settings/all");
    assert.equal(puts.length, 1);
    const body = JSON.parse(puts[0].body);
    assert.deepEqual(Object.keys(body).sort(), ["agent.forward-format", "agent.forward-what", "agent.interval", "agent.keep-days", "agent.paths",
                                                "alerts.webhook", "key", "mask", "server.agents"]);
    assert.equal(body["server.agents"], "web09:7788 WEB09KEY0123456789AB");
    assert.equal(await tab.textContent(`${row("agent.interval")} .result`), "This setting takes a number from 5 to 86,400.");
    assert.equal(await tab.textContent(`${row("mask")} .result`), "Saved");
    // A query the search cannot read is refused with the parser's words, and the old value stays.
    assert.equal(await tab.textContent(`${row("agent.forward-what")} .result`),
                 "The lines to forward are chosen by a search query, and this one cannot be read — " +
                 "status takes codes such as 500, 50x or 5xx, not: (((");
    assert.equal(run(env, ["--get", "agent.forward-what"]), `${HOSTILE}\n`);
    assert.equal(run(env, ["--get", "agent.keep-days"]), "9\n");
    assert.equal(run(env, ["--get", "mask"]), "on\n");
    assert.equal(run(env, ["--get", "agent.forward-format"]), "cef\n");
    assert.equal(run(env, ["--get", "agent.paths"]), `web=${scratch}\n`);
    // A webhook's path is its secret: it is listed hidden.
    assert.equal(run(env, ["--get", "alerts.webhook"]), "https://hooks.example/...\n");
    assert.equal(run(env, ["--get", "agent.interval"]), "60\n");
    assert.equal(run(env, ["--get", "server.agents"]), "web09:7788 set\n");
    assert.equal(run(env, ["--show-key"]).trim().split(/\s+/).pop(), key);
    // Only the refused value is still pending.
    assert.deepEqual(await texts(tab, ".save-list li"), ["Agent round (seconds): 60 → 3",
                                                         `Lines to forward: ${HOSTILE} → status:(((`]);
    // After a reload the saved values are the fields' values; the secret stays out of the page.
    await tab.reload();
    await tab.waitForSelector("#panel-about");
    await openAll(tab);
    assert.equal(await tab.inputValue(`${row("agent.keep-days")} input`), "9");
    assert.equal(await tab.inputValue(`${row("key")} input`), "");
    assert.equal(await tab.inputValue(`${row("server.agents")} .agent-row input >> nth=1`), "");
    assert.equal(await tab.getAttribute(`${row("server.agents")} .agent-row input >> nth=1`, "placeholder"), "set");
    assert.equal(await tab.isVisible(".save-bar"), false);
    assert.ok(!(await tab.content()).includes("WEB09KEY0123456789AB"));
    // Reset, saved: the default counts again.
    await tab.click(`${row("mask")} button.reset`);
    assert.deepEqual(await texts(tab, ".save-list li"), ["Mask personal data: on → off"]);
    await tab.click("button.save");
    await tab.waitForSelector(`${row("mask")} .result.ok`);
    assert.equal(run(env, ["--get", "mask"]), "off\n");
    assert.equal(await tab.textContent(`${row("mask")} .setting-default`), "default");
    // Trying a value that is not saved yet: each target with the text of its outcome.
    await tab.fill(`${row("alerts.syslog")} input`, "127.0.0.1:9");
    await tab.click(`${row("alerts.syslog")} button.try`);
    await tab.waitForSelector(`${row("alerts.syslog")} .try-results li.ok, ${row("alerts.syslog")} .try-results li.bad`);
    assert.deepEqual(JSON.parse(requests.find((r) => r.path === "/api/settings/try").body), { name: "alerts.syslog", value: "127.0.0.1:9" });
    const tried = await texts(tab, `${row("alerts.syslog")} .try-results li`);
    assert.equal(tried.length, 1);
    assert.match(tried[0], /127\.0\.0\.1:9 (sent|no answer)/);
    // IPv6 literals with and without a port are targets; a port out of range is refused.
    const tryRows = [
      ["[::1]:9", "ok", "[::1]:9 sent (UDP gives no answer, so this says sent, not arrived) — [::1]:9"],
      ["::1", "ok", "::1 sent (UDP gives no answer, so this says sent, not arrived) — ::1"],
      ["127.0.0.1:99999", "bad", "127.0.0.1:99999 Give a host, or a host and a port, such as siem.example or siem.example:514."],
    ];
    for (const [value, state, said] of tryRows) {
      await tab.fill(`${row("alerts.syslog")} input`, value);
      await tab.click(`${row("alerts.syslog")} button.try`);
      await tab.waitForSelector(`${row("alerts.syslog")} .try-results li.${state}`);
      assert.deepEqual(await texts(tab, `${row("alerts.syslog")} .try-results li`), [said], value);
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the setup panel: a choice posts its role, the steps lead to their rows, choosing again clears it", async () => {
  const { context, tab, errors, requests } = await open(configUrl());
  try {
    assert.deepEqual(await texts(tab, ".setup-card .card-answer"),
                     ["IIS on this machine", "A folder of log files", "Another Windows machine", "A Linux web server",
                      "Several web servers", "Only scheduled reports"]);
    await tab.click('.setup-card[data-role="cluster"] button');
    await tab.waitForSelector(".setup-steps");
    assert.deepEqual(JSON.parse(requests.find((r) => r.method === "POST" && r.path === "/api/setup").body), { role: "cluster" });
    assert.equal(curl(`${roles.config.origin}/api/setup`, roles.config.key).role, "cluster");
    assert.ok((await tab.textContent(".setup-head")).startsWith("Set up as: Several web servers"));
    assert.deepEqual(await openPanels(tab), ["setup", "machine", "server", "alerts"]);
    const steps = await texts(tab, ".setup-step .step-text");
    assert.equal(steps[0], "○ the service is installed and running");
    assert.match(await tab.textContent('.setup-step[data-step="step.connect"] .step-detail'), /^(1 agent|\d+ agents)$/);
    await tab.click('.setup-step[data-step="step.connect"] button.go');
    assert.ok(await tab.$eval("#pairing-part", (part) => part.classList.contains("highlight") && part.closest("details").open));
    await tab.click('.setup-step[data-step="step.tls"] button.go');
    assert.ok(await tab.$eval('[id="setting-tls"]', (part) => part.classList.contains("highlight")));
    await tab.click(".setup-head button");
    await tab.waitForSelector(".setup-cards");
    assert.equal(curl(`${roles.config.origin}/api/setup`, roles.config.key).role, "");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("services, pairing, log format, SSH and about: each request checked where it lands", async () => {
  const env = roles.config.env;
  const { context, tab, errors, requests } = await open(configUrl());
  const posted = (route) => requests.filter((r) => r.method !== "GET" && r.path === route).map((r) => JSON.parse(r.body));
  try {
    await openAll(tab);
    // Services: installed through the service manager, then removed. A
    // service needs its account only, never a password.
    assert.equal(await tab.locator('[data-service="TarvAgent"] input').count(), 1);
    await tab.fill('[data-service="TarvAgent"] input >> nth=0', "LocalSystem");
    await tab.click('[data-service="TarvAgent"] button.install');
    await tab.waitForSelector('#panel-services .result:not(:empty)');
    assert.deepEqual(posted("/api/services"), [{ service: "TarvAgent", action: "install", account: "LocalSystem", password: "" }]);
    assert.equal(await tab.textContent("#panel-services .result"), "Done: Install");
    assert.match(run(env, ["--services"]), /TarvAgent\s+\S*\s*(stopped|installed)/i);
    await tab.click('[data-service="TarvAgent"] button.remove');
    await tab.waitForSelector('[data-service="TarvAgent"] button.install');
    assert.doesNotMatch(await tab.textContent('[data-service="TarvAgent"] .chip'), /stopped|running/);

    // Pairing: a code for a named agent, listed as open.
    await tab.fill("#pairing-part input >> nth=0", "web09");
    await tab.fill("#pairing-part input >> nth=1", "30");
    await tab.click("button.pair-make");
    await tab.waitForSelector(".pair-command");
    assert.deepEqual(posted("/api/pair/keys"), [{ minutes: 30, note: "web09" }]);
    // The screen's own port is no server's: the command names the one the settings start, and says so.
    assert.match(await tab.textContent(".pair-command"), new RegExp(`^tarv --agent --pair \\S+ --push https://${os.hostname()}:7788$`));
    assert.equal(await tab.textContent(".pair-made .hint"),
                 "The scheme and port are those of the tls and server-port settings; a server started with --port or --no-tls listens elsewhere.");
    assert.equal(await tab.textContent("#pairing-part .result"), "Run this on the agent within 30 minutes; the code works once.");
    await tab.waitForSelector(".pair-open li");
    assert.ok((await tab.textContent(".pair-open li")).startsWith("web09 · open until "));
    assert.deepEqual(curl(`${roles.config.origin}/api/pair/keys`, roles.config.key).open.map((o) => o.note), ["web09"]);

    // Log format: the fields it reads, and how a line splits; a line that does not fit says so.
    const format = '$remote_addr - $remote_user [$time_local] "$request" $status';
    await tab.fill("#panel-logformat textarea", format);
    await tab.fill("#panel-logformat input >> nth=1", '10.0.0.9 - ann [01/Dec/2026:08:00:00 +0000] "GET /a HTTP/1.1" 404');
    await tab.click("button.format-try");
    await tab.waitForSelector(".format-values");
    assert.match(await tab.textContent("#panel-logformat .result"), /^Reads \d+ fields$/);
    const values = await tab.$$eval(".format-values tbody tr", (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
    assert.equal(values[0][2], "10.0.0.9");
    assert.equal(values.at(-1)[2], "404");
    assert.deepEqual(posted("/api/logformat")[0], { format, sample: '10.0.0.9 - ann [01/Dec/2026:08:00:00 +0000] "GET /a HTTP/1.1" 404', name: "" });
    await tab.fill("#panel-logformat input >> nth=1", "nothing like it");
    await tab.click("button.format-try");
    await tab.waitForSelector("#panel-logformat .format-result .bad");
    assert.equal(await tab.textContent("#panel-logformat .format-result .bad"), "The sample line does not fit this format.");
    await tab.fill("#panel-logformat textarea", "");
    await tab.click("button.format-try");
    await tab.waitForSelector("#panel-logformat .result.bad");
    assert.equal(await tab.textContent("#panel-logformat .result"), "Nothing was given — format takes the log_format or LogFormat line");

    // SSH: remembering needs both, a stored password shows as such, forgetting removes it.
    await tab.fill(".ssh-add input >> nth=0", "ann@web01");
    await tab.click("button.ssh-remember");
    assert.equal(await tab.textContent("#panel-ssh .result"), "Give both the target and the password.");
    assert.deepEqual(posted("/api/ssh"), []);
    await tab.fill(".ssh-add input >> nth=1", "secret-pass-1");
    await tab.click("button.ssh-remember");
    await tab.waitForSelector(".ssh-target");
    assert.deepEqual(posted("/api/ssh"), [{ target: "ann@web01", password: "secret-pass-1" }]);
    assert.deepEqual(await texts(tab, ".ssh-target .hint"), ["password stored"]);
    assert.match(run(env, ["--ssh-passwords"]), /ann@web01/);
    assert.ok(!(await tab.content()).includes("secret-pass-1"));
    await tab.click(".ssh-target button.ssh-remove");
    await tab.waitForSelector(".ssh-target", { state: "detached" });
    assert.deepEqual(posted("/api/ssh")[1], { target: "ann@web01:22", remove: true });
    assert.doesNotMatch(run(env, ["--ssh-passwords"]), /ann@web01/);
    assert.equal(await tab.inputValue(".ssh-add input >> nth=1"), "", "a remembered password leaves the form");
    await tab.fill(".ssh-add input >> nth=0", "ann@127.0.0.1:1");
    await tab.fill(".ssh-add input >> nth=1", "try-pass-2");
    await tab.click(".ssh-add button.ssh-try");
    await tab.waitForSelector("#panel-ssh .result.bad");
    assert.deepEqual(posted("/api/ssh/check"), [{ target: "ann@127.0.0.1:1", password: "try-pass-2" }]);
    assert.match(await tab.textContent("#panel-ssh .result"), /^ann@127\.0\.0\.1:1 — ssh could not list the logs there — .+$/);
    // A refusal whose detail is its own text says it once.
    await tab.fill(".ssh-add input >> nth=0", "ann@bad target");
    await tab.click(".ssh-add button.ssh-try");
    await tab.waitForFunction(() => document.querySelector("#panel-ssh .result").textContent.startsWith("ann@bad target"));
    assert.equal(await tab.textContent("#panel-ssh .result"), "ann@bad target — a target looks like user@host or user@host:port");
    // A try that works counts its files in the singular too.
    await tab.route("**/api/ssh/check", (route) => route.fulfill({ json: { ok: true, files: 1 } }));
    await tab.click(".ssh-add button.ssh-try");
    await tab.waitForSelector("#panel-ssh .result.ok");
    assert.equal(await tab.textContent("#panel-ssh .result"), "ann@bad target — works: 1 log file found");
    await tab.unroute("**/api/ssh/check");

    // About: the facts, and the update check only on its button.
    assert.equal(await tab.textContent('#panel-about .fact[data-member="role"] dd'), "settings screen");
    assert.equal(await tab.textContent("#panel-about summary .panel-count"), run(env, ["--version"]).match(/\d+\.\d+\.\d+/)[0]);
    await tab.click("button.update-check");
    await tab.waitForSelector(".update-result.bad");
    assert.match(await tab.textContent(".update-result"), /^The update check failed — 127\.0\.0\.1:\d+ could not be reached$/);
    assert.equal(await tab.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(failedLoads(errors), []);
  } finally {
    await context.close();
  }
});

test("a screen without the right to change shows each setting's command; a locked machine says so", async () => {
  for (const [locked, note] of [[false, "Tarv does not run as root here"], [true, "That machine does not allow changes"]]) {
    const readOnly = async (route) => {
      const answer = await route.fetch();
      const all = await answer.json();
      all.writable = false;
      if (locked) all.remoteLocked = true;
      await route.fulfill({ response: answer, json: all });
    };
    const context = await browser.newContext();
    await context.route("**/api/settings/all", readOnly);
    const tab = await context.newPage();
    await tab.goto(configUrl());
    await tab.waitForSelector("#panel-about");
    assert.ok((await tab.textContent(".locked")).startsWith(note));
    assert.equal(await tab.$(`${row("mask")} select`), null);
    assert.equal(await tab.textContent(`${row("mask")} .setting-command code`), "tarv --set mask on");
    assert.equal(await tab.textContent(`${row("agent.interval")} .setting-command code`), "tarv --set agent.interval <number>");
    assert.equal(await tab.textContent(`${row("key")} .setting-value`), "set");
    // A switch reads on or off in the reader's language.
    const english = await tab.textContent(`${row("mask")} .setting-value`);
    assert.ok(["on", "off"].includes(english), english);
    await tab.selectOption("#lang", "nl");
    await tab.waitForSelector("#panel-about");
    assert.equal(await tab.textContent(`${row("mask")} .setting-value`), { on: "aan", off: "uit" }[english]);
    await context.close();
  }
});

test("a server relays the settings of a chosen agent through /api/remote; this machine is called directly again", async () => {
  // An agent paired under a hostile machine name: the chooser shows it as text.
  const code = curl(`${roles.server.origin}/api/pair/keys`, SERVER_KEY, "POST", { minutes: 5, note: "" }).key;
  execFileSync("curl", ["-sk", "-X", "POST", "-H", `x-tarv-pair: ${code}`, "--data-binary", JSON.stringify({ address: "web66", machine: HOSTILE }),
                        `${roles.server.origin}/api/pair`]);
  const { context, tab, errors, requests } = await open(serverUrl());
  try {
    assert.equal(new URL(tab.url()).search, "");
    const address = roles.server.address;
    // The paired agent is no pull of this server's, and says so.
    assert.deepEqual(await texts(tab, "#machine option"),
                     ["this machine", `web07 (${address})`, `${HOSTILE} (web66) · not pulled by this server`]);
    assert.equal(await tab.textContent("h1.settings-heading"), `Settings of ${os.hostname()}`);
    assert.equal(await tab.evaluate(() => window.__pwned), undefined);
    assert.ok(requests.some((r) => r.path === "/api/settings/all"));
    assert.deepEqual(await openPanels(tab), ["setup", "machine"]);
    // The server runs with --key: its key setting is not the key it uses.
    assert.equal(await tab.textContent(`${row("key")} .key-given`),
                 "The running role uses the key given with --key; a key saved here counts only when it starts without --key.");
    assert.equal(await tab.textContent(`${row("key")} .secret-state`), "given with --key");
    const before = requests.length;
    await tab.selectOption("#machine", address);
    await tab.waitForSelector("#panel-about");
    await tab.waitForSelector(".remote-note");
    assert.equal(await tab.inputValue("#machine"), address);
    assert.equal(await tab.textContent("h1.settings-heading"), `Settings of web07 (${address})`);
    assert.equal(await tab.textContent('#panel-about .fact[data-member="role"] dd'), "agent");
    const relayed = requests.slice(before).filter((r) => r.path.startsWith("/api/"));
    for (const request of relayed) {
      if (request.path === "/api/remote") continue;
      const query = new URL(request.path, "http://x").searchParams;
      assert.ok(request.path.startsWith("/api/remote?") && query.get("agent") === address && query.get("path").startsWith("/api/"),
                request.path);
    }
    assert.ok(relayed.some((r) => r.path.endsWith("path=%2Fapi%2Fsettings%2Fall")));
    // An agent pairs with no one: it is not asked for pairing codes, and no call failed.
    assert.ok(!relayed.some((r) => r.path.includes("pair")), relayed.map((r) => r.path).join(" "));
    assert.deepEqual(errors, []);
    // A change saved on the agent, through the server.
    await openAll(tab);
    await tab.fill(`${row("agent.keep-days")} input`, "8");
    await tab.click("button.save");
    await tab.waitForSelector(`${row("agent.keep-days")} .result.ok`);
    const put = requests.find((r) => r.method === "PUT");
    assert.equal(new URL(put.path, "http://x").searchParams.get("path"), "/api/settings/all");
    assert.deepEqual(JSON.parse(put.body), { "agent.keep-days": "8" });
    assert.equal(run(roles.agent.env, ["--get", "agent.keep-days"]), "8\n");
    // A machine that cannot be reached: the view says why, and the chooser stays to go back.
    await tab.selectOption("#machine", "web66");
    await tab.waitForSelector(".settings-screen .loading:text-matches('^This could not be loaded: ')");
    assert.match(await tab.textContent(".settings-screen .loading"), /^This could not be loaded: The agent did not answer — web66: [a-z][^.]+$/);
    assert.equal(await tab.evaluate(() => window.__pwned), undefined);
    // Back to this machine: direct calls again.
    const back = requests.length;
    await tab.selectOption("#machine", "");
    await tab.waitForSelector("#panel-about");
    assert.equal(await tab.$(".remote-note"), null);
    assert.ok(requests.slice(back).some((r) => r.path === "/api/settings/all"));
    assert.ok(!requests.slice(back).some((r) => r.path.includes("agent=")));
    assert.equal(await tab.textContent('#panel-about .fact[data-member="role"] dd'), "server");
    // The agent chosen again, then the relay's list fails: the screen shows and
    // changes this machine, never the agent it can no longer name.
    await tab.selectOption("#machine", address);
    await tab.waitForSelector(".remote-note");
    await context.route((url) => url.pathname === "/api/remote" && url.search === "",
                        (route) => route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"x"}' }));
    await tab.evaluate(() => { location.hash = "#search"; });
    const again = requests.length;
    await tab.evaluate(() => { location.hash = "#settings"; });
    await tab.waitForSelector("#panel-about");
    assert.equal(await tab.$("#machine"), null);
    assert.equal(await tab.$(".remote-note"), null);
    assert.ok(requests.slice(again).some((r) => r.path === "/api/settings/all"));
    assert.ok(!requests.slice(again).some((r) => r.path.includes("agent=")));
    assert.equal(await tab.textContent('#panel-about .fact[data-member="role"] dd'), "server");
    assert.deepEqual(failedLoads(errors), []);
  } finally {
    await context.close();
  }
});

test("the certificate is renewed only on the second press", async () => {
  // The settings screen on the server's machine: a process that has not
  // served TLS makes the new certificate at once.
  roles.serverScreen = await startConfig(roles.server.env);
  const { context, tab, errors, requests } = await open(roles.serverScreen.url);
  try {
    await openAll(tab);
    const old = thumbprint(roles.server.env);
    assert.equal(await tab.textContent('#certificate-part .fact[data-member="thumbprint"] dd'), old);
    await tab.click("button.renew");
    await tab.waitForSelector("#certificate-part .result:not(:empty)");
    assert.ok((await tab.textContent("#certificate-part .result")).endsWith("Press again to make the new certificate."));
    assert.ok(!requests.some((r) => r.method === "POST" && r.path === "/api/certificate"));
    assert.equal(thumbprint(roles.server.env), old);
    await tab.click("button.renew");
    await tab.waitForSelector("#certificate-part .result.ok");
    assert.deepEqual(requests.filter((r) => r.method === "POST" && r.path === "/api/certificate").map((r) => r.body), ["{}"]);
    const now = thumbprint(roles.server.env);
    assert.match(now, /^[0-9A-F]{40}$/);
    assert.notEqual(now, old);
    assert.equal(await tab.textContent("#certificate-part .result"), `New certificate made: ${now}`);
    assert.equal(await tab.textContent('#certificate-part .fact[data-member="thumbprint"] dd'), now);
    assert.deepEqual(failedLoads(errors), []);
  } finally {
    await context.close();
    roles.serverScreen.child.kill("SIGTERM");
  }
});

test("the NinjaOne panel sends only the changed members to its check and its save", async () => {
  const bodies = [];
  const answers = {
    "GET /api/ninja": { writable: true, connected: false, url: "", clientId: "", secret: "", intervalMinutes: 60, documents: false },
    "POST /api/ninja/check": { ok: true, machines: 2, names: ["web01", HOSTILE] },
    "PUT /api/ninja": { writable: true, connected: true, url: "https://eu.example", clientId: "cid", secret: "set",
                        intervalMinutes: 30, documents: true },
  };
  const ninja = async (route) => {
    const request = route.request();
    const name = `${request.method()} ${new URL(request.url()).pathname}`;
    bodies.push([name, request.postData() ? JSON.parse(request.postData()) : null]);
    await route.fulfill({ json: answers[name] });
  };
  const { context, tab, errors } = await open(configUrl(), { ninja });
  try {
    await openAll(tab);
    const inputs = "#panel-ninja input, #panel-ninja select";
    assert.equal(await tab.$$eval(inputs, (fields) => fields.length), 5);
    assert.deepEqual(await tab.$eval('#panel-ninja input[type="number"]', (i) => [i.min, i.max, i.value]), ["5", "1440", "60"]);
    assert.equal(await tab.textContent("#panel-ninja summary .chip"), "Not connected");
    await tab.fill("#panel-ninja input >> nth=0", "https://eu.example");
    await tab.fill("#panel-ninja input >> nth=1", "cid");
    await tab.fill('#panel-ninja input[type="number"]', "30");
    await tab.click("button.ninja-check");
    await tab.waitForSelector("#panel-ninja .result.ok");
    assert.equal(await tab.textContent("#panel-ninja .result"), `Signed in: fields go to 2 machines: web01, ${HOSTILE}`);
    await tab.fill('#panel-ninja input[type="password"]', "s3cret-value");
    await tab.selectOption("#panel-ninja select", "on");
    await tab.click("button.ninja-save");
    await tab.waitForSelector("#panel-ninja summary .chip.sev-ok");
    assert.deepEqual(bodies, [
      ["GET /api/ninja", null],
      ["POST /api/ninja/check", { url: "https://eu.example", clientId: "cid", intervalMinutes: 30 }],
      ["PUT /api/ninja", { url: "https://eu.example", clientId: "cid", clientSecret: "s3cret-value", intervalMinutes: 30, documents: true }],
    ]);
    assert.equal(await tab.inputValue('#panel-ninja input[type="password"]'), "");
    // Saved values are no longer changes: a check now sends nothing.
    answers["POST /api/ninja/check"] = { ok: false, code: "ninja.incomplete" };
    await tab.click("button.ninja-check");
    await tab.waitForSelector("#panel-ninja .result.bad");
    assert.deepEqual(bodies.at(-1), ["POST /api/ninja/check", {}]);
    assert.equal(await tab.textContent("#panel-ninja .result"), "the address, the client id and the client secret are all needed");
    // A word of the network client reads as its sentence.
    answers["POST /api/ninja/check"] = { ok: false, code: "ninja.failed", detail: "bodyTooLarge" };
    await tab.click("button.ninja-check");
    await tab.waitForFunction(() => document.querySelector("#panel-ninja .result").textContent.startsWith("signing"));
    assert.equal(await tab.textContent("#panel-ninja .result"),
                 "signing in to NinjaOne or reading its devices failed — the answer is larger than this program takes");
    // One machine reads in the singular.
    answers["POST /api/ninja/check"] = { ok: true, machines: 1, names: ["web01"] };
    await tab.click("button.ninja-check");
    await tab.waitForSelector("#panel-ninja .result.ok");
    assert.equal(await tab.textContent("#panel-ninja .result"), "Signed in: fields go to 1 machine: web01");
    assert.equal(await tab.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the NinjaOne panel's save reaches the program's own route, and a new address without a secret drops it", async () => {
  const { context, tab, errors } = await open(configUrl());
  const stored = () => tab.evaluate(() => fetch("/api/ninja", {
    headers: { Accept: "application/json", "X-Tarv-Session": localStorage.getItem("tarv-session") } }).then((r) => r.json()));
  const secret = '#panel-ninja input[type="password"]';
  try {
    await openAll(tab);
    await tab.fill("#panel-ninja input >> nth=0", "https://eu.example");
    await tab.fill("#panel-ninja input >> nth=1", "cid");
    await tab.fill(secret, "s3cret-value");
    await tab.fill('#panel-ninja input[type="number"]', "30");
    await tab.click("button.ninja-save");
    await tab.waitForSelector("#panel-ninja .result.ok");
    const saved = await stored();
    assert.deepEqual([saved.url, saved.clientId, saved.secret, saved.intervalMinutes], ["https://eu.example", "cid", "set", 30]);
    assert.equal(await tab.getAttribute(secret, "placeholder"), "set");
    assert.equal(JSON.stringify(saved).includes("s3cret-value"), false);
    await tab.fill("#panel-ninja input >> nth=0", "https://us.example");
    await tab.click("button.ninja-save");
    await tab.waitForFunction((field) => document.querySelector(field).placeholder === "not set", secret);
    const moved = await stored();
    assert.deepEqual([moved.url, moved.secret], ["https://us.example", ""]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("closing the program from the settings screen", async () => {
  const { context, tab, errors, requests } = await open(configUrl());
  try {
    await tab.click("button.quit");
    await tab.waitForSelector(".quit-done");
    assert.equal(await tab.textContent(".quit-done"), "Tarv has stopped. You can close this page.");
    assert.deepEqual(requests.filter((r) => r.path === "/api/quit").map((r) => [r.method, r.body]), [["POST", "{}"]]);
    const child = roles.config.child;
    await waitFor(() => child.exitCode !== null || child.signalCode !== null, "the program to stop");
    assert.equal(child.exitCode, 0, child.said);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
