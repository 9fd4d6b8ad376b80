#!/usr/bin/env bash
# Times the whole program beside cp of the same TIFF file, on the benchmark pictures.
#
#   bash bench/run.sh [--runs N] [--no-google]
#
# Builds (Release, -DVELDRIN_BENCH=ON) into build-bench, writes the pictures of
# bench/pictures.h as TIFF files to bench/out/ (2048 x 8192 and 2048 x 2048 of each kind),
# then for each picture times `veldrin pic.tif out.mag` with its output to /dev/null and
# `cp pic.tif copy.tif`, each N times (7 unless given) after 3 warm-up runs, with hyperfine.
# Prints the medians, the ratio program / cp, the ratio of the 2048 x 8192 run to the
# 2048 x 2048 run, and the peak memory (GNU time, %M) against 1.35 x pixel bytes + 8 MiB;
# then runs the Google Benchmark of encodeImage alone unless --no-google. Everything
# printed also goes to bench/out/results.txt.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=7
google=true
while (($# > 0)); do
  case "$1" in
    --runs)
      [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --runs needs a positive number" >&2; exit 2; }
      runs=$2
      shift
      ;;
    --no-google) google=false ;;
    *)
      echo "usage: bash bench/run.sh [--runs N] [--no-google]" >&2
      exit 2
      ;;
  esac
  shift
done

for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed (apt-get install hyperfine time)" >&2; exit 1; }
done

build="build-bench"
out=bench/out
mkdir -p "$out"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELDRIN_BENCH=ON -DVELDRIN_TESTS=OFF \
  -DVELDRIN_PREVIEW=OFF >"$out/build.log"
cmake --build "$build" -j"$(nproc)" --target veldrin encode_bench make_pictures >>"$out/build.log"
"$build/bench/make_pictures" "$out"

results="$out/results.txt"
: >"$results"
say() { printf '%s\n' "$*" | tee -a "$results"; }

# Median in seconds of a command, from hyperfine's CSV (command,mean,stddev,median,...).
median() {
  local csv
  csv=$(mktemp)
  hyperfine -N --warmup 3 --runs "$runs" --style none --export-csv "$csv" "$@" >/dev/null 2>&1
  awk -F, 'NR == 2 { print $4 }' "$csv"
  rm -f "$csv"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.2f", s * 1000 }'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "ok" : "OVER") }'; }

say "VELDRIN benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $runs runs per median"
say "commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')$(git diff --quiet 2>/dev/null || echo ' + working tree changes')"
say ""
say "$(printf '%-9s %10s %9s %7s %6s %10s %7s %9s %10s %6s %6s' picture 'prog(ms)' 'cp(ms)' prog/cp limit '2k(ms)' 8k/2k 'peak KiB' 'limit KiB' ratio memory)"
for kind in noise256 noise4 photo screen flat; do
  big="$out/${kind}_2048x8192.tif"
  small="$out/${kind}_2048x2048.tif"
  program=$(median "$build/veldrin $big $out/out.mag")
  copy=$(median "cp $big $out/copy.tif")
  programSmall=$(median "$build/veldrin $small $out/out.mag")
  peak=$(/usr/bin/time -f %M "$build/veldrin" "$big" "$out/out.mag" 2>&1 >/dev/null | tail -n 1)
  pixelBytes=$((2048 * 8192))
  limitKib=$(awk -v p="$pixelBytes" 'BEGIN { printf "%d", (1.35 * p + 8 * 1048576) / 1024 }')
  timeLimit=3
  if [[ $kind == screen || $kind == flat ]]; then timeLimit=2; fi
  speed=$(ratio "$program" "$copy")
  growth=$(ratio "$program" "$programSmall")
  memory=$(ratio "$peak" "$limitKib")
  say "$(printf '%-9s %10s %9s %7s %6s %10s %7s %9s %10s %6s %6s' "$kind" "$(ms "$program")" \
    "$(ms "$copy")" "$speed" "<=$timeLimit" "$(ms "$programSmall")" "$growth" "$peak" "$limitKib" \
    "$memory" "$(verdict "$memory" 1)")"
  say "$(printf '%-9s targets: speed %s, growth %s (<= 4.5), memory %s' '' \
    "$(verdict "$speed" "$timeLimit")" "$(verdict "$growth" 4.5)" "$(verdict "$memory" 1)")"
done
rm -f "$out/out.mag" "$out/copy.tif"

if $google; then
  say ""
  say "encodeImage alone, 2048 x 2048 (Google Benchmark, median of 5):"
  "$build/bench/encode_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    2>/dev/null | grep -E '_median|^Benchmark|^-' | tee -a "$results"
fi
