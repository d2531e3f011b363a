// The page's login in the system's chromium against the built program: a
// server over TLS and the settings screen of `tarv --config` on two ports of
// one host, open in one browser. The key is traded once (posted) for a
// session: a cookie per port and a second value that the page keeps in its
// own origin's storage and sends in a header. Neither page locks the other
// out, the key stays out of every address, and a program on another port of
// the same host, which the browser sends the cookie to, can neither read nor
// change anything with it, nor start the update check, nor pass for the page
// in the audit trail. usage: node page_session_test.mjs TARV
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import https from "node:https";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { freePort } from "../support/free_port.mjs";
import { launch, stopRoles } from "./harness.mjs";

const [tarv] = process.argv.slice(2);
const SERVER_KEY = "SESSIONKEY0123456789";
let browser;
let scratch;
let foreign;
let updateHost;
const cookiesSeen = [];
const updateChecks = [];
const roles = {};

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
  return { child, port, env, origin: `${scheme}://127.0.0.1:${port}` };
}

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tarv-session-"));
  // Where both roles' update checks go: it counts who connects.
  updateHost = net.createServer((socket) => { updateChecks.push(Date.now()); socket.destroy(); });
  await new Promise((resolve) => updateHost.listen(0, "127.0.0.1", resolve));
  const update = { TARV_TEST_UPDATE_HOST: `127.0.0.1:${updateHost.address().port}` };
  roles.server = await start(environment("server", { TARV_NO_LAUNCH: "1", ...update }),
                             ["--server", "--key", SERVER_KEY, "--bind", "127.0.0.1", "--store", path.join(scratch, "cluster")],
                             "https");
  // The settings screen hands its launch page to xdg-open: this one notes
  // the page's path for the browser of the test.
  const bin = path.join(scratch, "bin");
  fs.mkdirSync(bin);
  const launched = path.join(scratch, "launched");
  fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s' "$1" > '${launched}'\n`, { mode: 0o755 });
  roles.config = await start(environment("config", { PATH: `${bin}:${process.env.PATH}`, ...update }), ["--config"], "http");
  roles.config.launchPage = await waitFor(() => fs.existsSync(launched) && fs.readFileSync(launched, "utf8"), "the launch page");
  // A page of another program on a third port of the same host: it keeps
  // the cookies the browser sends it.
  foreign = http.createServer((request, response) => {
    if (request.headers.cookie) cookiesSeen.push(request.headers.cookie);
    response.writeHead(200, { "Content-Type": "text/html" });
    response.end("<!doctype html><title>other</title>");
  });
  await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  foreign?.close();
  updateHost?.close();
  await stopRoles(roles);
  fs.rmSync(scratch, { recursive: true, force: true });
});

// What the page sends with every call: the second value from its own origin's storage.
const ownCall = (route, init = {}) => fetch(route, { ...init, headers: { ...(init.headers || {}),
  "X-Tarv-Session": localStorage.getItem("tarv-session") } }).then((r) => r.status);

// One request from outside any browser, as a program replays what it received.
function replay(origin, method, route, headers, body) {
  const address = new URL(route, origin);
  const client = address.protocol === "https:" ? https : http;
  return new Promise((resolve, reject) => {
    const request = client.request(address, { method, headers, rejectUnauthorized: false }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => { text += chunk; });
      response.on("end", () => resolve({ status: response.statusCode, body: text }));
    });
    request.on("error", reject);
    request.end(body);
  });
}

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
    const kept = {};
    assert.deepEqual(cookies.map((c) => c.name).sort(),
                     [`tarv-session-${roles.config.port}`, `tarv-session-${roles.server.port}`].sort());
    for (const [role, key, secure] of [[roles.server, SERVER_KEY, true], [roles.config, configKey, false]]) {
      const cookie = cookies.find((c) => c.name === `tarv-session-${role.port}`);
      assert.equal(cookie.httpOnly, true);
      assert.equal(cookie.sameSite, "Strict");
      assert.equal(cookie.secure, secure, `Secure only under TLS: ${role.origin}`);
      assert.equal(cookie.path, "/");
      assert.ok(!cookie.value.includes(key) && cookie.value.length === 64, "the cookie is not the key");
      kept[role.port] = cookie.value;
    }
    for (const [tab, role] of [[serverTab, roles.server], [configTab, roles.config]]) {
      const second = await tab.evaluate(() => localStorage.getItem("tarv-session"));
      assert.match(second, /^[0-9a-f]{64}$/, `the second value in ${role.origin}'s own storage`);
      assert.notEqual(second, kept[role.port]);
    }

    // Neither login undid the other.
    for (const [tab, route] of [[serverTab, "/api/alerts"], [configTab, "/api/settings/all"]]) {
      assert.equal((await tab.reload()).status(), 200, tab.url());
      await tab.waitForSelector(route === "/api/alerts" ? ".alerts-panel" : ".settings-screen details");
      assert.equal(await tab.evaluate(`(${ownCall})(${JSON.stringify(route)})`), 200, route);
      assert.equal(await tab.evaluate((address) => fetch(address).then((r) => r.status), route), 401,
                   `the cookie alone: ${route}`);
    }
    const own = await configTab.evaluate(() => fetch("/api/setup", {
      method: "POST", headers: { "Content-Type": "application/json", "X-Tarv-Session": localStorage.getItem("tarv-session") },
      body: "{}" }).then((r) => r.json()));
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
      await fetch(origin + "/api/update", { mode: "no-cors", credentials: "include" });
    }, roles.config.origin);
    await waitFor(() => answers.length === 4, "four answers");
    assert.deepEqual(answers, [["/api/setup", 401], ["/api/setup", 401], ["/api/quit", 401], ["/api/update", 401]]);
    assert.equal(updateChecks.length, 0, "a cookie GET from another page starts no update check");
    // The screen still runs and its session still works.
    assert.equal(await configTab.evaluate(`(${ownCall})("/api/setup")`), 200);
  } finally {
    await context.close();
  }
});

test("a program on another port receives the cookie and replays it in vain", async () => {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  try {
    const serverTab = await context.newPage();
    await serverTab.goto(`${roles.server.origin}/?token=${SERVER_KEY}`);
    await serverTab.waitForSelector(".alerts-panel");
    const configTab = await context.newPage();
    await configTab.goto(`file://${roles.config.launchPage}`);
    await configTab.waitForSelector(".settings-screen details");
    // The user opens the other program's page: the browser sends it the
    // cookie of every port of the host that the rules let through.
    cookiesSeen.length = 0;
    await (await context.newPage()).goto(`http://127.0.0.1:${foreign.address().port}/`);
    const sent = cookiesSeen.join("; ");
    const name = `tarv-session-${roles.config.port}`;
    const received = new RegExp(`(?:^|; )${name}=([0-9a-f]{64})`).exec(sent);
    assert.ok(received, `the other program received ${name}: ${sent}`);
    // The server's cookie is Secure; a program that got it some other way fares no better.
    const serverCookie = (await context.cookies()).find((c) => c.name === `tarv-session-${roles.server.port}`);
    const stolen = [[roles.config, `${name}=${received[1]}`], [roles.server, `${serverCookie.name}=${serverCookie.value}`]];

    updateChecks.length = 0;
    for (const [role, cookie] of stolen) {
      const asThePage = { Cookie: cookie, Origin: role.origin, "Content-Type": "application/json", "Sec-Fetch-Site": "same-origin" };
      const tries = [
        ["GET", "/api/settings/all"],
        ["PUT", "/api/settings/all", JSON.stringify({ key: "STOLENKEY0123456789A" })],
        ["PUT", "/api/settings/all", JSON.stringify({ "agent.server-url": "https://127.0.0.1:1", "agent.server-key": "X".repeat(20) })],
        ["POST", "/api/pair/keys", JSON.stringify({ minutes: 10, note: "thief" })],
        ["POST", "/api/setup", JSON.stringify({ role: "agent" })],
        ["GET", "/api/update"],
        ["GET", "/api/audit"],
      ];
      for (const [method, route, body] of tries) {
        const answer = await replay(role.origin, method, route, asThePage, body);
        assert.equal(answer.status, 401, `${method} ${route} on ${role.origin}: ${answer.body}`);
        assert.equal(JSON.parse(answer.body).error, "badToken");
      }
      const shell = await replay(role.origin, "GET", "/?site=shop", asThePage);
      assert.equal(shell.status, 200, "the cookie opens the page's shell");
      assert.ok(!shell.body.includes('id="tarv-server"') && shell.body.includes('<script id="tarv-report" type="application/json">null</script>'),
                "the shell holds no data");
    }
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(updateChecks.length, 0, "no replay started an update check");

    // The page itself still works, and its own update check goes out.
    assert.equal(await configTab.evaluate(`(${ownCall})("/api/update")`), 200);
    await waitFor(() => updateChecks.length > 0, "the page's own update check");
    await serverTab.reload();
    await serverTab.waitForSelector(".alerts-panel");

    const audit = JSON.parse(execFileSync(tarv, ["--audit", "200"], { env: roles.server.env, encoding: "utf8" })).entries;
    const refused = audit.filter((entry) => entry.status === 401);
    // Refusals are recorded once whole and then counted per address and minute.
    assert.ok(refused.length > 0, JSON.stringify(audit.slice(-20)));
    assert.ok(refused.every((entry) => entry.who === "unknown key"), JSON.stringify(refused));
    assert.ok(audit.some((entry) => entry.who === "page" && entry.what === "page" && entry.status === 200),
              "the page's own call for its data is the page's");
  } finally {
    await context.close();
  }
});
