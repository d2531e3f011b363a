// The settings view in the system's chromium against the built program: the
// settings screen of `tarv --config`, and a server over TLS that pulls an agent
// and relays the agent's settings. Changes made in the page are read back with
// the program's own commands. usage: node settings_screen_test.mjs TARV
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { launch } from "./harness.mjs";

const [tarv] = process.argv.slice(2);
const HOSTILE = "<img src=x onerror=window.__pwned=1>";
const AGENT_KEY = "AGENTKEY0123456789AB";
const SERVER_KEY = "SERVERKEY0123456789AB";
const LANGUAGES = ["en", "nl", "fr", "es", "pt"];
const PANELS = ["setup", "machine", "agent", "server", "alerts", "services", "pairing", "ssh", "logformat", "about"];
let browser;
let scratch;
const roles = {};

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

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

before(async () => {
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
  roles.config = await start(configEnv, ["--config"], "http");
  roles.config.url = await waitFor(() => /settings on (\S+)/.exec(roles.config.child.said)?.[1], "the screen's address");
  browser = await launch();
});

after(async () => {
  await browser?.close();
  for (const role of Object.values(roles)) {
    if (role.child.exitCode === null) role.child.kill("SIGTERM");
  }
  fs.rmSync(scratch, { recursive: true, force: true });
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
const failedLoads = (errors) => errors.filter((e) => !e.startsWith("Failed to load resource: the server responded with a status of 404"));
const noNinja = (route) => route.fulfill({ status: 404, contentType: "application/json", body: '{"error":"noSuchRoute"}' });

test("the settings screen: panels in order, the key gone from the address, no tabs and no reload", async () => {
  const { context, tab, errors, requests } = await open(configUrl(), { ninja: noNinja, clock: true });
  try {
    assert.deepEqual(failedLoads(errors), []);
    assert.equal(new URL(tab.url()).search, "");
    assert.equal(new URL(tab.url()).hash, "#settings");
    assert.equal(await tab.title(), "Tarv · Settings");
    assert.deepEqual(await panelOrder(tab), PANELS);
    assert.deepEqual(await openPanels(tab), ["setup", "machine"]);
    assert.equal(await tab.$(".tabs"), null);
    assert.equal(await tab.$("#machine"), null, "no agents, so no machine chooser");
    assert.ok(await tab.isVisible("button.quit"));
    assert.equal(await tab.textContent("#panel-machine summary .panel-count"), "6");
    // Secrets are never in the page: only whether they are set.
    assert.equal(await tab.inputValue(`${row("key")} input`), "");
    assert.equal(await tab.getAttribute(`${row("key")} input`, "type"), "password");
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
    assert.equal(requests.filter((r) => r.path === "/" || r.path.startsWith("/?")).length, 1);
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
        assert.equal(labels.length, 24);
        assert.ok(labels.every((label) => label && !label.includes("cfg.")), `${lang}: ${labels}`);
      }
    } finally {
      await context.close();
    }
  }
});

test("the settings round trip: changes staged, saved in one request and read back with tarv --get", async () => {
  const env = roles.config.env;
  const { context, tab, errors, requests } = await open(configUrl());
  try {
    await openAll(tab);
    await tab.fill(`${row("agent.keep-days")} input`, "9");
    await tab.selectOption(`${row("mask")} select`, "on");
    await tab.selectOption(`${row("agent.forward-format")} select`, "cef");
    await tab.fill(`${row("agent.paths")} textarea`, `web=${scratch}`);
    await tab.fill(`${row("alerts.webhook")} input`, "https://hooks.example/alert");
    await tab.fill(`${row("agent.interval")} input`, "3");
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
    assert.equal(await tab.textContent(".save-title"), "8 changes not saved yet");
    assert.ok(listed.includes("Days the agent keeps: 12 → 9"), listed.join("|"));
    assert.ok(listed.includes("API key: set → set") || listed.includes("API key: not set → set"), listed.join("|"));
    assert.ok(listed.includes("Agent round (seconds): 60 → 3"), listed.join("|"));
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
    assert.deepEqual(Object.keys(body).sort(), ["agent.forward-format", "agent.interval", "agent.keep-days", "agent.paths",
                                                "alerts.webhook", "key", "mask", "server.agents"]);
    assert.equal(body["server.agents"], "web09:7788 WEB09KEY0123456789AB");
    assert.equal(await tab.textContent(`${row("agent.interval")} .result`), "outside the range this setting allows");
    assert.equal(await tab.textContent(`${row("mask")} .result`), "Saved");
    assert.equal(run(env, ["--get", "agent.keep-days"]), "9\n");
    assert.equal(run(env, ["--get", "mask"]), "on\n");
    assert.equal(run(env, ["--get", "agent.forward-format"]), "cef\n");
    assert.equal(run(env, ["--get", "agent.paths"]), `web=${scratch}\n`);
    assert.equal(run(env, ["--get", "alerts.webhook"]), "https://hooks.example/alert\n");
    assert.equal(run(env, ["--get", "agent.interval"]), "60\n");
    assert.equal(run(env, ["--get", "server.agents"]), "web09:7788 set\n");
    assert.equal(run(env, ["--show-key"]).trim().split(/\s+/).pop(), key);
    // Only the refused value is still pending.
    assert.deepEqual(await texts(tab, ".save-list li"), ["Agent round (seconds): 60 → 3"]);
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
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
