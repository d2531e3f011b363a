// The page's login in the system's chromium against the built program: a
// server over TLS and the settings screen of `tarv --config` on two ports of
// one host, open in one browser. The key is traded once (posted) for a
// session cookie per port; neither page locks the other out, the key stays
// out of every address, and another page of the same host cannot change
// anything through the cookie. usage: node page_session_test.mjs TARV
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { launch } from "./harness.mjs";

const [tarv] = process.argv.slice(2);
const SERVER_KEY = "SESSIONKEY0123456789";
let browser;
let scratch;
let foreign;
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
function environment(name, more = {}) {
  const keys = path.join(scratch, `${name}-keys`);
  fs.mkdirSync(keys, { mode: 0o700 });
  return { ...process.env, TARV_PLATFORM_ROOT: path.join(scratch, `${name}-root`), TARV_KEYS: path.join(keys, "keys.json"),
           TARV_IIS_CONFIG: path.join(scratch, "no-iis.config"), ...more };
}
async function start(env, args, scheme) {
  const port = await freePort();
  const child = spawn(tarv, [...args, "--port", String(port)], { env, stdio: ["ignore", "ignore", "pipe"] });
  child.stderr.resume();
  await waitFor(() => execFileSync("curl", ["-sk", `${scheme}://127.0.0.1:${port}/api/hello`], { encoding: "utf8" }).includes("Tarv"),
                `${args[0]} on ${port}`);
  return { child, port, origin: `${scheme}://127.0.0.1:${port}` };
}

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tarv-session-"));
  roles.server = await start(environment("server", { TARV_NO_LAUNCH: "1" }),
                             ["--server", "--key", SERVER_KEY, "--bind", "127.0.0.1", "--store", path.join(scratch, "cluster")],
                             "https");
  // The settings screen hands its launch page to xdg-open: this one notes
  // the page's path for the browser of the test.
  const bin = path.join(scratch, "bin");
  fs.mkdirSync(bin);
  const launched = path.join(scratch, "launched");
  fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s' "$1" > '${launched}'\n`, { mode: 0o755 });
  roles.config = await start(environment("config", { PATH: `${bin}:${process.env.PATH}` }), ["--config"], "http");
  roles.config.launchPage = await waitFor(() => fs.existsSync(launched) && fs.readFileSync(launched, "utf8"), "the launch page");
  // A page of another program on a third port of the same host.
  foreign = http.createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html" });
    response.end("<!doctype html><title>other</title>");
  });
  await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  foreign?.close();
  for (const role of Object.values(roles)) {
    if (role.child.exitCode === null && role.child.signalCode === null) role.child.kill("SIGTERM");
  }
  fs.rmSync(scratch, { recursive: true, force: true });
});

// Every address the tab's history holds.
async function historyOf(context, tab) {
  const cdp = await context.newCDPSession(tab);
  const { entries } = await cdp.send("Page.getNavigationHistory");
  return entries.map((entry) => entry.url);
}

test("a server and the settings screen in one browser: sessions per port, the key in no address, no framing", async () => {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  const posted = [];
  context.on("request", (request) => {
    if (request.method() === "POST" && new URL(request.url()).pathname === "/") posted.push(request.postData());
  });
  try {
    const serverTab = await context.newPage();
    const page = await serverTab.goto(`${roles.server.origin}/?token=${SERVER_KEY}`);
    assert.equal(page.status(), 200);
    assert.equal(page.headers()["x-frame-options"], "DENY");
    assert.equal(page.headers()["content-security-policy"], "frame-ancestors 'none'");
    await serverTab.waitForSelector(".alerts-panel");
    assert.deepEqual(posted, [`token=${SERVER_KEY}`], "the page posts the key it was opened with, once");
    assert.equal(new URL(serverTab.url()).search, "");
    assert.ok((await historyOf(context, serverTab)).every((url) => !url.includes(SERVER_KEY)));

    const configTab = await context.newPage();
    await configTab.goto(`file://${roles.config.launchPage}`);
    await configTab.waitForSelector(".settings-screen details");
    assert.equal(configTab.url(), `${roles.config.origin}/#settings`);
    const launch = fs.readFileSync(roles.config.launchPage, "utf8");
    assert.match(launch, /<form id="go" method="post" action="http:\/\/127\.0\.0\.1:\d+\/index\.html#settings">/);
    const configKey = /name="token" value="([A-Z0-9]+)"/.exec(launch)[1];
    assert.ok((await historyOf(context, configTab)).every((url) => !url.includes(configKey)));

    const cookies = await context.cookies();
    assert.deepEqual(cookies.map((c) => c.name).sort(),
                     [`tarv-session-${roles.config.port}`, `tarv-session-${roles.server.port}`].sort());
    for (const [role, key, secure] of [[roles.server, SERVER_KEY, true], [roles.config, configKey, false]]) {
      const cookie = cookies.find((c) => c.name === `tarv-session-${role.port}`);
      assert.equal(cookie.httpOnly, true);
      assert.equal(cookie.sameSite, "Strict");
      assert.equal(cookie.secure, secure, `Secure only under TLS: ${role.origin}`);
      assert.equal(cookie.path, "/");
      assert.ok(!cookie.value.includes(key) && cookie.value.length === 64, "the cookie is not the key");
    }

    // Neither login undid the other.
    for (const [tab, route] of [[serverTab, "/api/alerts"], [configTab, "/api/settings/all"]]) {
      assert.equal((await tab.reload()).status(), 200, tab.url());
      assert.equal(await tab.evaluate((address) => fetch(address).then((r) => r.status), route), 200, route);
    }
    const own = await configTab.evaluate(() => fetch("/api/setup", {
      method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" }).then((r) => r.json()));
    assert.notEqual(own.error, "crossSite", "the page's own JSON passes");
  } finally {
    await context.close();
  }
});

test("another page of the same host sends the cookie but changes nothing", async () => {
  const context = await browser.newContext();
  try {
    const configTab = await context.newPage();
    await configTab.goto(`file://${roles.config.launchPage}`);
    await configTab.waitForSelector(".settings-screen details");
    const answers = [];
    context.on("response", (response) => {
      if (response.url().startsWith(roles.config.origin + "/api/")) answers.push([new URL(response.url()).pathname, response.status()]);
    });
    const other = await context.newPage();
    await other.goto(`http://127.0.0.1:${foreign.address().port}/`);
    await other.evaluate(async (origin) => {
      const send = (route, type, body) => fetch(origin + route, { method: "POST", mode: "no-cors", credentials: "include",
                                                                 headers: { "Content-Type": type }, body });
      await send("/api/setup", "text/plain", '{"role":"agent"}');
      await send("/api/setup", "application/x-www-form-urlencoded", "role=agent");
      await send("/api/quit", "text/plain", "{}");
    }, roles.config.origin);
    await waitFor(() => answers.length === 3, "three answers");
    assert.deepEqual(answers, [["/api/setup", 403], ["/api/setup", 403], ["/api/quit", 403]]);
    // The screen still runs and its session still works.
    assert.equal(await configTab.evaluate(() => fetch("/api/setup").then((r) => r.status)), 200);
  } finally {
    await context.close();
  }
});
