// The official MCP client starts the built `tarv --mcp --allow-write` over
// stdio, lists the tools and calls them on a folder of logs; the answers must
// agree with `tarv --report --format json` on the same folder.
// Usage: node sdk_stdio_check.mjs <tarv> <folder of logs>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [tarv, logs] = process.argv.slice(2);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tarv-mcp-'));
const env = { ...process.env, TARV_PLATFORM_ROOT: path.join(scratch, 'root') };
fs.mkdirSync(env.TARV_PLATFORM_ROOT);

const direct = JSON.parse(execFileSync(tarv, ['--report', logs, '--format', 'json'], { env, maxBuffer: 1 << 28 }));

// A client of a server started with --mask cannot confirm a guessed
// address: a client term matches the masked address a hit shows.
async function checkMaskedSearch(hit) {
  const address = hit.fields['c-ip'] ?? hit.fields.remote_addr;
  assert.match(address, /^\d+\.\d+\.\d+\.\d+$/, 'an address to guess');
  const shown = address.replace(/\.\d+$/, '.x');
  const masked = new Client({ name: 'tarv-check-masked', version: '1.0.0' });
  await masked.connect(new StdioClientTransport({ command: tarv, args: ['--mcp', '--mask'], env, stderr: 'pipe' }));
  try {
    const total = async (query) => {
      const result = await masked.callTool({ name: 'tarv_search', arguments: { path: logs, query, limit: 1 } });
      assert.equal(result.isError, false, `${query}: ${result.content?.[0]?.text}`);
      return result.structuredContent.total;
    };
    assert.equal(await total(`ip:${address}`), 0, 'a guessed address is not confirmed');
    assert.equal(await total(`ip:${address}/32`), 0, 'a guessed address is not confirmed by its network');
    assert.ok((await total(`ip:${shown}`)) > 0, 'the shown address is found');
  } finally {
    await masked.close();
  }
}

const client = new Client({ name: 'tarv-check', version: '1.0.0' });
const transport = new StdioClientTransport({ command: tarv, args: ['--mcp', '--allow-write'], env, stderr: 'pipe' });
let failed = false;
try {
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, 'tarv');
  assert.match(client.getInstructions(), /^Tarv analyses web server logs/);

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ['tarv_overview', 'tarv_advice', 'tarv_top', 'tarv_timeseries',
    'tarv_inventory', 'tarv_what_changed', 'tarv_search', 'tarv_explain', 'tarv_setup', 'tarv_settings', 'tarv_report']);
  assert.equal(tools[10].annotations.readOnlyHint, false);

  const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, false, `${name}: ${result.content?.[0]?.text}`);
    assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent, `${name}: text is the structure`);
    return result.structuredContent;
  };

  const overview = await call('tarv_overview', { path: logs });
  assert.deepEqual(overview.summary, direct.summary, 'overview summary');
  const urgent = direct.advice.filter((a) => a.severity !== 'info').map((a) => a.code);
  assert.deepEqual(overview.urgentAdvice.map((a) => a.code), urgent, 'urgent advice');

  const top = await call('tarv_top', { path: logs, list: 'statusCodes', limit: 5 });
  const statusCodes = direct.chapters.find((c) => c.id === 'errors').analyses.statusCodes;
  assert.deepEqual(top.items, statusCodes.items.slice(0, 5), 'top status codes');

  const series = await call('tarv_timeseries', { path: logs, metric: 'requests', bucketMinutes: 60 });
  const total = series.points.reduce((sum, [, value]) => sum + value, 0);
  assert.equal(total, direct.summary.requests, 'the series adds up to the requests');

  const notFound = statusCodes.items.filter((i) => i.status === 404).reduce((s, i) => s + i.requests, 0);
  const search = await call('tarv_search', { path: logs, query: 'status:404', limit: 3 });
  assert.equal(search.total, notFound, 'search finds every 404');
  assert.equal(search.lines.length, Math.min(3, notFound));

  const explained = await call('tarv_explain', { code: '500.19' });
  assert.ok(explained.matches.length > 0, 'explain 500.19');

  const all = await call('tarv_report', { path: logs, chapter: 'all', includeSeries: true });
  assert.deepEqual(all.report.chapters, direct.chapters, 'the whole report is the command line\'s');
  assert.deepEqual(all.report.advice, direct.advice);

  const out = path.join(scratch, 'report.html');
  const written = await call('tarv_report', { path: logs, format: 'html', out });
  assert.equal(written.bytes, fs.statSync(out).size);
  const again = await client.callTool({ name: 'tarv_report', arguments: { path: logs, format: 'html', out } });
  assert.equal(again.isError, true);
  assert.equal(again.content[0].text, 'out already exists; choose a new file name');

  // A NUL would cut the name that is created short; a path with one would read another log.
  const cut = await client.callTool({ name: 'tarv_report', arguments: { path: logs, format: 'html', out: path.join(scratch, 'a\u0000b.html') } });
  assert.equal(cut.isError, true);
  assert.equal(cut.content[0].text, 'out holds a control character');
  assert.equal(fs.existsSync(path.join(scratch, 'a')), false, 'no file made of the name before the NUL');
  for (const name of ['tarv_report', 'tarv_search', 'tarv_overview']) {
    const nul = await client.callTool({ name, arguments: { path: `${logs}\u0000.txt`, query: 'status:404' } });
    assert.equal(nul.isError, true, name);
    assert.equal(nul.content[0].text, 'a path holds a control character', name);
  }

  const unknown = await client.callTool({ name: 'tarv_top', arguments: { path: logs, list: 'nothing' } });
  assert.equal(unknown.isError, true);
  assert.ok(unknown.content[0].text.startsWith('unknown list: nothing; the lists are '), unknown.content[0].text);
  await checkMaskedSearch(search.lines[0]);
  console.log('sdk stdio check: ok');
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await client.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
