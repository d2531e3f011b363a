#!/usr/bin/env bash
# Holds one build against another on one log: bench/scan_file at 1 and 8
# threads, `tarv --report` as JSON, `tarv --summary` and the agent's first
# round (`tarv --agent --once` into an empty store, no processor cap). Each
# work is run by both builds in turn, the one that goes first changing every
# round; of RUNS rounds the least and the median wall time (to the
# millisecond: a scan of a GB takes half a second) and the least peak memory
# (/usr/bin/time) count. Prints both builds' figures, the ratios new / base,
# the sizes of the summaries and the machine's load before and after.
#
# usage: bench/compare_builds.sh BASE_BUILD NEW_BUILD LOG [RUNS=3] [WORK=/tmp/compare-builds]
#        a build is a build folder (build/release) with bench/scan_file and app/tarv;
#        WORKS="scan1 scan8 report summary agent" (the default) names the works to run
set -euo pipefail

if [ $# -lt 3 ]; then
  sed -n '2,12p' "$0" >&2
  exit 2
fi
base=$(realpath "$1")
new=$(realpath "$2")
log=$(realpath "$3")
runs=${4:-3}
work=${5:-/tmp/compare-builds}
for build in "$base" "$new"; do
  for program in bench/scan_file app/tarv; do
    [ -x "$build/$program" ] || { echo "no $build/$program" >&2; exit 2; }
  done
done

rm -rf "$work"
mkdir -p "$work/logs"
# The agent reads a folder: the log goes there as a link, not a copy.
ln "$log" "$work/logs/$(basename "$log")" 2>/dev/null || ln -s "$log" "$work/logs/$(basename "$log")"

read -r -a works <<<"${WORKS:-scan1 scan8 report summary agent}"
declare -A label=([scan1]="scan_file 1 thread" [scan8]="scan_file 8 threads" [report]="tarv --report json"
                  [summary]="tarv --summary" [agent]="agent first round")
declare -A seconds memory bytes

# Runs one work with one build; keeps its best time, memory and summary size.
run() {
  local name=$1 side=$2 build=$3
  local tarv="$build/app/tarv" out="$work/$side"
  local command
  rm -rf "$out"
  mkdir -p "$out/root"
  case $name in
    scan1) command=("$build/bench/scan_file" "$log" 1) ;;
    scan8) command=("$build/bench/scan_file" "$log" 8) ;;
    report) command=("$tarv" --report "$log" --format json --out /dev/null) ;;
    summary) command=("$tarv" --summary "$log" --out "$out/summary.tarvsum") ;;
    agent) command=("$tarv" --agent --once --store "$out/store" --no-iis --cpu 0 --machine bench
                    --agent-path "web=$work/logs") ;;
  esac
  local started ended
  started=$(date +%s%N)
  TARV_PLATFORM_ROOT="$out/root" TARV_IIS_CONFIG="$out/no-iis.config" \
    /usr/bin/time -f "%M" -o "$out.time" "${command[@]}" >/dev/null 2>"$out.err" ||
    { echo "$side: ${label[$name]} failed:" >&2; cat "$out.err" >&2; exit 1; }
  ended=$(date +%s%N)
  local s kib size=0
  s=$(awk -v n=$((ended - started)) 'BEGIN {printf "%.3f", n / 1e9}')
  read -r kib <"$out.time"
  if [ "$name" = summary ] || [ "$name" = agent ]; then
    size=$(find "$out" -name '*.tarvsum' -printf '%s\n' | awk '{n += $1} END {print n + 0}')
  fi
  local key="$name,$side"
  seconds[$key]="${seconds[$key]:-} $s"
  if [ -z "${memory[$key]:-}" ] || [ "$kib" -lt "${memory[$key]}" ]; then memory[$key]=$kib; fi
  bytes[$key]=$size
}

echo "base: $base"
echo "new:  $new"
echo "log:  $log ($(stat -c %s "$log") bytes), $runs interleaved rounds: least and median time, least memory"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$log" >/dev/null  # in the page cache for both
for round in $(seq 1 "$runs"); do
  for name in "${works[@]}"; do
    if [ $((round % 2)) -eq 1 ]; then
      run "$name" base "$base"
      run "$name" new "$new"
    else
      run "$name" new "$new"
      run "$name" base "$base"
    fi
  done
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

# The least and the median of a list of times.
least() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | head -n 1; }
median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '\n%-22s %9s %9s %7s %9s %9s %7s %10s %10s %7s\n' work "base s" "new s" ratio "base med" "new med" ratio \
  "base MiB" "new MiB" ratio
for name in "${works[@]}"; do
  awk -v l="${label[$name]}" -v bs="$(least "${seconds[$name,base]}")" -v ns="$(least "${seconds[$name,new]}")" \
      -v bd="$(median "${seconds[$name,base]}")" -v nd="$(median "${seconds[$name,new]}")" \
      -v bm="${memory[$name,base]}" -v nm="${memory[$name,new]}" \
      'BEGIN {printf "%-22s %9.3f %9.3f %7.3f %9.3f %9.3f %7.3f %10.0f %10.0f %7.3f\n",
              l, bs, ns, ns / bs, bd, nd, nd / bd, bm / 1024, nm / 1024, nm / bm}'
done
for name in summary agent; do
  [ -n "${bytes[$name,base]:-}" ] || continue
  awk -v l="${label[$name]}" -v b="${bytes[$name,base]}" -v n="${bytes[$name,new]}" \
      'BEGIN {printf "%-22s summary bytes %d against %d, ratio %.4f\n", l, n, b, (b > 0 ? n / b : 0)}'
done
rm -rf "$work"
