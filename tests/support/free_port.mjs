// A port nothing listens on, for a role to bind a moment later. It is taken
// below the range the kernel hands to outgoing connections, so that no client
// socket of a check running beside this one takes it first, and at random, so
// that checks side by side rarely choose the same.
import { randomInt } from "node:crypto";
import fs from "node:fs";
import net from "node:net";

function bindable(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once("error", () => resolve(0));
    server.listen(port, "127.0.0.1", () => {
      const chosen = server.address().port;
      server.close(() => resolve(chosen));
    });
  });
}

export async function freePort() {
  let below = 32768;
  try {
    below = Number(fs.readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").split(/\s+/)[0]) || below;
  } catch {
    // Not Linux's proc: the usual start of the range stands.
  }
  if (below > 2048) {
    for (let i = 0; i < 100; ++i) {
      const port = await bindable(randomInt(Math.max(1024, below - 12000), below));
      if (port) return port;
    }
  }
  return bindable(0);
}
