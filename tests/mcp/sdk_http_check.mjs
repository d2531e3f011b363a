// The official MCP client with its Streamable HTTP transport against /mcp of
// a running `tarv --server` on 127.0.0.1, with the API key in its header.
// Usage: node sdk_http_check.mjs <tarv> <folder of logs>
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { freePort } from '../support/free_port.mjs';

const [tarv, logs] = process.argv.slice(2);
const key = 'MCPCHECKKEY7Q2W9XYZ';
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tarv-mcp-http-'));
const env = { ...process.env, TARV_PLATFORM_ROOT: path.join(scratch, 'root') };
fs.mkdirSync(env.TARV_PLATFORM_ROOT);

const port = await freePort();
const server = spawn(tarv, ['--server', '--no-tls', '--bind', '127.0.0.1', '--port', String(port), '--key', key],
  { env, stdio: ['ignore', 'ignore', 'pipe'] });
let serverLog = '';
server.stderr.on('data', (chunk) => { serverLog += chunk; });

async function waitForServer() {
  for (let i = 0; i < 200; ++i) {
    try {
      await fetch(`http://127.0.0.1:${port}/mcp`, { headers: { 'x-tarv-token': key } });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  throw new Error(`the server did not start: ${serverLog}`);
}

const url = new URL(`http://127.0.0.1:${port}/mcp`);
let failed = false;
try {
  await waitForServer();
  const direct = JSON.parse(execFileSync(tarv, ['--report', logs, '--format', 'json'], { env, maxBuffer: 1 << 28 }));

  // Without the key the route is closed.
  const refused = await fetch(url, { method: 'POST', body: '{"jsonrpc":"2.0","id":1,"method":"ping"}' });
  assert.equal(refused.status, 401);
  const get = await fetch(url, { headers: { 'x-tarv-token': key } });
  assert.equal(get.status, 405);

  const client = new Client({ name: 'tarv-check', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(url, { requestInit: { headers: { 'x-tarv-token': key } } });
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, 'tarv');
  const { tools } = await client.listTools();
  assert.equal(tools.length, 11);
  const overview = await client.callTool({ name: 'tarv_overview', arguments: { path: logs } });
  assert.equal(overview.isError, false, overview.content?.[0]?.text);
  assert.deepEqual(overview.structuredContent.summary, direct.summary);
  const top = await client.callTool({ name: 'tarv_top', arguments: { path: logs, list: 'clients', limit: 3 } });
  const clients = direct.chapters.find((c) => c.id === 'clients').analyses.topClients.items;
  assert.deepEqual(top.structuredContent.items, clients.slice(0, 3));
  const html = await client.callTool({
    name: 'tarv_report', arguments: { path: logs, format: 'html', out: path.join(scratch, 'r.html') } });
  assert.equal(html.isError, true);
  assert.match(html.content[0].text, /^writing files is off/);
  assert.equal(fs.existsSync(path.join(scratch, 'r.html')), false);
  const settings = await client.callTool({ name: 'tarv_settings', arguments: {} });
  assert.equal(settings.isError, false, settings.content?.[0]?.text);
  assert.ok(!settings.content[0].text.includes(key), 'the key never comes back');
  await client.close();
  console.log('sdk http check: ok');
} catch (error) {
  failed = true;
  console.error(error, serverLog);
} finally {
  server.kill('SIGTERM');
  await new Promise((resolve) => server.on('exit', resolve));
  fs.rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
