// One Chromium for a whole test run: ctest starts it before the page checks
// and stops it after them, and each check connects to it and opens contexts
// of its own. usage: node browser_server.mjs start|stop STATE
// STATE is a file holding the browser's endpoint and the serving process.
import { spawn } from "node:child_process";
import fs from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import { chromium } from "playwright-core";
import { browserOptions } from "./harness.mjs";

const [command, state] = process.argv.slice(2);
// Should ctest itself be killed, its cleanup never runs: the browser then
// ends on its own, later than any run of the page checks could last.
const LIFETIME_MS = 2 * 60 * 60 * 1000;

async function waitFor(check, what, ms = 60000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    if (check()) return;
  }
  throw new Error(`no ${what} after ${ms / 1000} s`);
}

// The serving process is no child of the stopping one: once ended it may
// stay a zombie until whoever adopted it reaps it.
const running = (pid) => {
  try {
    return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
};

// Each check connects over the browser server's own protocol, which keeps the
// contexts of one check out of sight of the others.
async function serve() {
  const server = await chromium.launchServer(browserOptions);
  const stop = async () => {
    await server.close();
    process.exit(0);
  };
  process.on("SIGTERM", stop);
  setTimeout(stop, LIFETIME_MS).unref();
  // Written whole and then renamed, so a reader never sees half of it.
  fs.writeFileSync(`${state}.part`, JSON.stringify({ endpoint: server.wsEndpoint(), pid: process.pid }));
  fs.renameSync(`${state}.part`, state);
}

async function start() {
  fs.rmSync(state, { force: true });
  // Detached, with its output away from ctest's pipes, so that this step ends
  // while the browser stays.
  const child = spawn(process.execPath, [process.argv[1], "serve", state],
                      { detached: true, stdio: ["ignore", "ignore", fs.openSync(`${state}.log`, "w")] });
  child.unref();
  await waitFor(() => fs.existsSync(state) || child.exitCode !== null, "browser");
  if (!fs.existsSync(state)) throw new Error(`the browser did not start: ${fs.readFileSync(`${state}.log`, "utf8")}`);
}

async function stop() {
  if (!fs.existsSync(state)) return;
  const { pid } = JSON.parse(fs.readFileSync(state, "utf8"));
  if (running(pid)) {
    process.kill(pid, "SIGTERM");
    await waitFor(() => !running(pid), "end of the browser");
  }
  for (const file of [state, `${state}.log`]) fs.rmSync(file, { force: true });
}

const commands = { start, stop, serve };
if (!commands[command]) {
  console.error("usage: node browser_server.mjs start|stop STATE");
  process.exit(2);
}
await commands[command]();
