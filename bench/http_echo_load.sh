#!/usr/bin/env bash
# Requests per second and p99 latency of bench/http_echo on 127.0.0.1, plain
# and TLS (a new handshake per request: the server closes every connection),
# at 1, 16 and 256 concurrent clients. Needs wrk (Debian package "wrk").
#   bench/http_echo_load.sh [build folder] [seconds per run]
set -euo pipefail
build=${1:-build/release}
seconds=${2:-10}
root=$(mktemp -d)
trap 'kill $plain $tls 2>/dev/null; rm -rf "$root"' EXIT

TARV_PLATFORM_ROOT=$root "$build/bench/http_echo" 0 > "$root/plain" & plain=$!
TARV_PLATFORM_ROOT=$root "$build/bench/http_echo" 0 --tls > "$root/tls" & tls=$!
sleep 1
plain_port=$(awk '/port/ {print $2}' "$root/plain")
tls_port=$(awk '/port/ {print $2}' "$root/tls")

printf '%-6s %8s %12s %10s\n' mode clients requests/s p99
for mode in plain tls; do
  if [ "$mode" = plain ]; then url="http://127.0.0.1:$plain_port/echo?q=1"; else url="https://127.0.0.1:$tls_port/echo?q=1"; fi
  for clients in 1 16 256; do
    threads=$(( clients < 4 ? clients : 4 ))
    out=$(wrk -t"$threads" -c"$clients" -d"${seconds}s" --latency "$url")
    rate=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
    printf '%-6s %8s %12s %10s\n' "$mode" "$clients" "$rate" "$p99"
  done
done
