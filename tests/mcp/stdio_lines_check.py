"""tarv --mcp from outside: request lines piped in against the answer lines
expected, for every protocol error and the framing of standard input (CR LF,
blank lines, split and joined reads, long lines, a last line without a line
feed, oversized and deeply nested messages), and the command line's refusals.

Usage: stdio_lines_check.py <tarv>
"""
import json
import os
import subprocess
import sys
import tempfile
import time

TARV = sys.argv[1]
FAILURES = []
META = ('"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",'
        '"io.modelcontextprotocol/clientCapabilities":{}}')
SUPPORTED = '["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"]'

# (request line, expected answer line or None for no answer)
TABLE = [
    ('{"jsonrpc":"2.0","id":1,', '{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: expected a key at byte 24"}}'),
    ('[]', '{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}}'),
    ('[{"jsonrpc":"2.0","id":1,"method":"ping"}]', '{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}}'),
    ('{"jsonrpc":"2.0","id":{"k":[1]}}', '{"jsonrpc":"2.0","id":{"k":[1]},"error":{"code":-32600,"message":"Invalid request"}}'),
    ('{"jsonrpc":"2.0","id":"s","method":null}', '{"jsonrpc":"2.0","id":"s","error":{"code":-32600,"message":"Invalid request"}}'),
    ('{"jsonrpc":"2.0","id":[1],"method":"ping"}', '{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request id"}}'),
    ('{"jsonrpc":"2.0","id":1,"method":"ping","params":"x"}', '{"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"params must be an object"}}'),
    ('{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}}',
     '{"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: missing _meta io.modelcontextprotocol/clientCapabilities"}}'),
    ('{"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}}}',
     '{"jsonrpc":"2.0","id":1,"error":{"code":-32022,"message":"Unsupported protocol version","data":{"supported":' + SUPPORTED + ',"requested":"2025-06-18"}}}'),
    ('{"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":{}}}}',
     '{"jsonrpc":"2.0","id":1,"error":{"code":-32022,"message":"Unsupported protocol version","data":{"supported":' + SUPPORTED + ',"requested":null}}}'),
    ('{"jsonrpc":"2.0","id":2,"method":"resources/list"}', '{"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found: resources/list"}}'),
    ('{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"arguments":{}}}', '{"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid params: name is required"}}'),
    ('{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"tarv_top","arguments":"x"}}', '{"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid params: arguments must be an object"}}'),
    ('{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"tarv_grep"}}', '{"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Unknown tool: tarv_grep"}}'),
    ('{"jsonrpc":"2.0","method":"notifications/initialized"}', None),
    ('{"jsonrpc":"2.0","id":null,"method":"ping"}', None),
    ('{"jsonrpc":"2.0"}', None),
    ('{"jsonrpc":"2.0","id":-0.50,"method":"ping"}', '{"jsonrpc":"2.0","id":-0.50,"result":{}}'),
    ('{"jsonrpc":"2.0","id":"7","method":"ping","params":{' + META + '}}',
     '{"jsonrpc":"2.0","id":"7","result":{"resultType":"complete","_meta":{"io.modelcontextprotocol/serverInfo":{"name":"tarv","version":"1.7.3"}}}}'),
    ('{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"tarv_overview","arguments":{}}}',
     '{"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"path is required: the full path to a web server log file or a folder of log files (or paths: a list of them)"}],"isError":true}}'),
]


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def run(data, *args, chunks=None):
    env = dict(os.environ, TARV_PLATFORM_ROOT=ROOT)
    process = subprocess.Popen([TARV, "--mcp", *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env)
    if chunks:
        for piece in chunks:
            process.stdin.write(piece)
            process.stdin.flush()
            time.sleep(0.05)
    else:
        process.stdin.write(data)
    process.stdin.close()
    out = process.stdout.read()
    err = process.stderr.read()
    return process.wait(timeout=120), out.decode(), err.decode()


with tempfile.TemporaryDirectory() as ROOT:
    # The table, one request per line, in one run: answers come in order and
    # nothing answers a notification.
    code, out, err = run("".join(request + "\n" for request, _ in TABLE).encode())
    wanted = [answer for _, answer in TABLE if answer is not None]
    got = out.split("\n")
    check(code == 0, f"exit code {code}")
    check(got[-1] == "", "every answer ends with a line feed")
    for want, have in zip(wanted, got):
        check(want == have, f"expected {want}\n got      {have}")
    check(len(got) - 1 == len(wanted), f"{len(got) - 1} answers for {len(wanted)} expected")
    check(err == "Tarv 1.7.3 MCP server on stdio (protocol 2026-07-28, and 2025-11-25 through initialize)\n",
          f"banner: {err!r}")

    # Framing: CR LF, blank and whitespace lines, a message split over writes,
    # two in one write, a line far beyond one read, a last one without LF.
    ping = lambda n, pad="": ('{"jsonrpc":"2.0","id":%d,"method":"ping","params":{"pad":"%s"}}' % (n, pad)).encode()
    answer = lambda n: '{"jsonrpc":"2.0","id":%d,"result":{}}' % n
    chunks = [ping(1) + b"\r\n", b"\n", b"  \t\r\n", ping(2)[:10], ping(2)[10:] + b"\n" + ping(3) + b"\n",
              ping(4, "x" * 200000) + b"\n", ping(5)]
    code, out, _ = run(None, chunks=chunks)
    check(out == "".join(answer(n) + "\n" for n in range(1, 6)), f"framing: {out[:300]!r}")

    # A message beyond the limit is refused and skipped; a deep nest is a
    # parse error; the server goes on with the next line either way.
    huge = b'{"jsonrpc":"2.0","id":9,"method":"ping","params":{"pad":"' + b"y" * (17 * 1024 * 1024) + b'"}}\n'
    deep = b"[" * 200000 + b"]" * 200000 + b"\n"
    code, out, _ = run(huge + deep + ping(6) + b"\n")
    lines = out.split("\n")
    check(len(lines) == 4, f"oversized and nested: {out[:400]!r}")
    check(lines[0].startswith('{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the message is larger than'),
          f"oversized: {lines[0][:200]}")
    check(lines[1].startswith('{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: nested too deeply'),
          f"nested: {lines[1][:200]}")
    check(lines[2] == answer(6), f"after them: {lines[2][:200]}")

    # The command line's refusals.
    env = dict(os.environ, TARV_PLATFORM_ROOT=ROOT)
    refused = subprocess.run([TARV, "--mcp", "--since", "1h"], capture_output=True, env=env, stdin=subprocess.DEVNULL)
    check(refused.returncode == 2 and b"--mcp cannot be combined with report options" in refused.stderr,
          f"--mcp --since: {refused.returncode} {refused.stderr!r}")
    alone = subprocess.run([TARV, "--allow-write"], capture_output=True, env=env, stdin=subprocess.DEVNULL)
    check(alone.returncode == 2 and b"--allow-write only applies to" in alone.stderr,
          f"--allow-write alone: {alone.returncode} {alone.stderr!r}")

for failure in FAILURES:
    print("FAIL:", failure)
print("stdio lines check:", "failed" if FAILURES else "ok")
sys.exit(1 if FAILURES else 0)
