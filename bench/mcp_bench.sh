#!/usr/bin/env bash
# The MCP tools on one large log beside `tarv --report` on the same log: the
# first (uncached) tool call against the command line's report, then the
# cached tool calls per second.
#
# usage: bench/mcp_bench.sh BUILD_DIR LOG [SECONDS_PER_CASE]
set -euo pipefail

build=${1:?build directory}
log=${2:?log}
budget=${3:-5}
export TARV_PLATFORM_ROOT=${TARV_PLATFORM_ROOT:-$(mktemp -d)}

# Once to bring the log into the page cache, as both sides then read it.
cat "$log" >/dev/null
start=$(date +%s.%N)
"$build/app/tarv" --report "$log" --format json >/dev/null
end=$(date +%s.%N)
report=$(echo "$end - $start" | bc -l)
printf 'tarv --report             %8.3f s\n' "$report"
out=$("$build/bench/mcp_tools" "$log" "$budget")
echo "$out"
first=$(echo "$out" | sed -n 's/^first overview (uncached) *\([0-9.]*\) s$/\1/p')
printf 'first call / tarv --report %7.2f\n' "$(echo "$first / $report" | bc -l)"
