#!/usr/bin/env bash
# Side-by-side figures of the full analysis of one large log, from the page
# cache: wc -l, scan_file on 1 and N threads, the same traffic as a combined
# log, and a gzip copy beside pigz -dc, with the ratios the scan is judged by.
#
# usage: bench/scan_bench.sh BUILD_DIR W3C_LOG [THREADS] [WORK_DIR]
#   The combined log and the gzip copy are made once in WORK_DIR (default
#   /tmp/scan-bench) from the same generator; pigz must be installed.
set -euo pipefail

build=${1:?build directory}
log=${2:?W3C log}
threads=${3:-$(nproc)}
work=${4:-/tmp/scan-bench}
root=$(cd "$(dirname "$0")/.." && pwd)
scan="$build/bench/scan_file"
mkdir -p "$work"

size=$(stat -c %s "$log")
combined="$work/combined.log"
gzipped="$work/$(basename "$log").gz"
[ -s "$combined" ] || "$root/scripts/make-bench-logs" "$combined" "$size" --format combined
[ -s "$gzipped" ] || pigz -c "$log" >"$gzipped"

# Seconds of one run of a command, its output thrown away.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# The best of two runs of scan_file: its seconds and its line of figures.
scan() {
  local out best=""
  out=$("$scan" "$@" --repeat 2)
  echo "$out" >&2
  best=$(echo "$out" | sed -n 's/.* in \([0-9.]*\) s,.*/\1/p' | sort -n | head -1)
  echo "$best"
}

cat "$log" "$combined" "$gzipped" >/dev/null  # into the page cache
wc_s=$(seconds wc -l "$log")
wc_s2=$(seconds wc -l "$log")
wc_s=$(echo "if ($wc_s2 < $wc_s) $wc_s2 else $wc_s" | bc -l)
one=$(scan "$log" 1)
all=$(scan "$log" "$threads")
comb=$(scan "$combined" "$threads")
gz=$(scan "$gzipped" "$threads")
pigz_s=$(seconds pigz -dc "$gzipped")

printf '\n%s cores, %s threads, %s bytes\n' "$(nproc)" "$threads" "$size"
printf 'wc -l            %8.3f s\n' "$wc_s"
printf 'one thread       %8.3f s  %7.1f MB/s\n' "$one" "$(echo "$size / $one / 1000000" | bc -l)"
printf 'all threads      %8.3f s  %7.1f MB/s  %.2fx wc -l  %.2fx one thread\n' "$all" \
  "$(echo "$size / $all / 1000000" | bc -l)" "$(echo "$all / $wc_s" | bc -l)" "$(echo "$one / $all" | bc -l)"
printf 'combined, all    %8.3f s  W3C at %.2fx the combined log\n' "$comb" "$(echo "$all / $comb" | bc -l)"
printf 'gzip, all        %8.3f s  pigz -dc %.3f s  %.2fx pigz\n' "$gz" "$pigz_s" "$(echo "$gz / $pigz_s" | bc -l)"
