#!/usr/bin/env bash
# Times the whole program beside cp of the same TIFF file, on the benchmark pictures.
#
#   bash bench/run.sh [--runs N] [--no-google]
#
# Builds (Release, -DVELDRIN_BENCH=ON) into build-bench, and the program alone with
# -DVELDRIN_STATIC=ON into build-bench-static; writes the pictures of bench/pictures.h as TIFF
# files to bench/out/ (2048 x 8192, 2048 x 2048 and 640 x 400 of each kind). Then, for each
# picture, runs `veldrin pic.tif out.mag` (the static program, as the default build makes
# it) and `cp pic.tif copy.tif` by turns, run by run (N pairs, 11 unless given, after 3 pairs
# of warm-up), and prints the medians of both and the median of the pair-by-pair ratios
# program / cp: on every core, on four and on two (`taskset` on both commands; the program
# encodes in bands on several threads from four processors on); the ratio of the 2048 x 8192
# run to the 2048 x 2048 one; the peak memory (GNU time, %M) against the pixel bytes +
# 4 MiB; the 640 x 400 pictures with the dynamic and the static program; a 2048 x 65535
# photo against its 2048 x 8192 one (linear growth: about 8); and a batch of 500 such files with
# `xargs -P` against the same batch copied. Last the Google Benchmark of encodeImage alone
# unless --no-google. Everything printed also goes to bench/out/results.txt.
#
# The machine may be shared: runs by turns see the same load, so the ratios hold where the
# absolute times drift; compare ratios, and medians from one run of this script.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=11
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

command -v /usr/bin/time >/dev/null || { echo "run.sh: GNU time is needed (apt-get install time)" >&2; exit 1; }
command -v taskset >/dev/null || { echo "run.sh: taskset is needed (util-linux)" >&2; exit 1; }

jobs=$(nproc)
((jobs > 8)) && jobs=8
build="build-bench"
static="build-bench-static"
out=bench/out
mkdir -p "$out"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELDRIN_BENCH=ON -DVELDRIN_TESTS=OFF -DVELDRIN_STATIC=OFF \
  -DVELDRIN_PREVIEW=OFF >"$out/build.log"
cmake --build "$build" -j"$jobs" --target veldrin encode_bench make_pictures >>"$out/build.log"
cmake -S . -B "$static" -DCMAKE_BUILD_TYPE=Release -DVELDRIN_STATIC=ON -DVELDRIN_TESTS=OFF \
  -DVELDRIN_PREVIEW=OFF >>"$out/build.log"
cmake --build "$static" -j"$jobs" --target veldrin >>"$out/build.log"
"$build/bench/make_pictures" "$out"

results="$out/results.txt"
: >"$results"
say() { printf '%s\n' "$*" | tee -a "$results"; }

# Seconds one command takes, its output thrown away; bash's clock, so no process of its own
# is timed with it.
elapsed() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", b - a }'
}

# Runs two commands by turns ($runs pairs after 3 of warm-up); the commands are given as
# the names of two arrays. Prints: median of the first, median of the second, median of
# the ratios first / second of each pair.
byTurns() {
  local -n first=$1 second=$2
  local i a b pairs=()
  for ((i = 0; i < 3; ++i)); do
    "${first[@]}" >/dev/null
    "${second[@]}" >/dev/null
  done
  for ((i = 0; i < runs; ++i)); do
    a=$(elapsed "${first[@]}")
    b=$(elapsed "${second[@]}")
    pairs+=("$a $b")
  done
  printf '%s\n' "${pairs[@]}" | awk '
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { a[NR] = $1; b[NR] = $2; r[NR] = $1 / $2 }
    END { printf "%.6f %.6f %.3f\n", median(a, NR), median(b, NR), median(r, NR) }'
}

ms() { awk -v s="$1" 'BEGIN { printf "%.2f", s * 1000 }'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "ok" : "OVER") }'; }
row() { say "$(printf '%-9s %-22s %10s %9s %8s %6s %5s' "$@")"; }

say "VELDRIN benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $runs pairs per figure"
say "commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')$(git diff --quiet 2>/dev/null || echo ' + working tree changes')"
say ""
say "Program and cp by turns: medians, and the median of the pair-by-pair ratios."
row picture run 'prog(ms)' 'cp(ms)' prog/cp limit ''
for kind in noise256 noise4 photo screen flat; do
  big="$out/${kind}_2048x8192.tif"
  small="$out/${kind}_2048x2048.tif"
  program=("$static/veldrin" "$big" "$out/out.mag")
  copy=(cp "$big" "$out/copy.tif")
  read -r p c ratio < <(byTurns program copy)
  row "$kind" "2048x8192, $(nproc) cores" "$(ms "$p")" "$(ms "$c")" "$ratio" "<=1.3" "$(verdict "$ratio" 1.3)"
  if (($(nproc) > 4)); then
    program4=(taskset -c 0-3 "$static/veldrin" "$big" "$out/out.mag")
    copy4=(taskset -c 0-3 cp "$big" "$out/copy.tif")
    read -r p c ratio < <(byTurns program4 copy4)
    row "" "2048x8192, 4 cores" "$(ms "$p")" "$(ms "$c")" "$ratio" "<=1.3" "$(verdict "$ratio" 1.3)"
  fi
  program2=(taskset -c 0,1 "$static/veldrin" "$big" "$out/out.mag")
  copy2=(taskset -c 0,1 cp "$big" "$out/copy.tif")
  read -r p c ratio < <(byTurns program2 copy2)
  row "" "2048x8192, 2 cores" "$(ms "$p")" "$(ms "$c")" "$ratio" "<=1.6" "$(verdict "$ratio" 1.6)"
  programSmall=("$static/veldrin" "$small" "$out/out.mag")
  read -r pBig pSmall growth < <(byTurns program programSmall)
  row "" "8192 / 2048 lines" "$(ms "$pBig")" "$(ms "$pSmall")" "$growth" "<=4.5" "$(verdict "$growth" 4.5)"
  peak=$(/usr/bin/time -f %M "$static/veldrin" "$big" "$out/out.mag" 2>&1 >/dev/null | tail -n 1)
  limitKib=$(((2048 * 8192 + 4 * 1048576) / 1024))
  memory=$(awk -v a="$peak" -v b="$limitKib" 'BEGIN { printf "%.2f", a / b }')
  row "" "peak KiB / limit KiB" "$peak" "$limitKib" "$memory" "<=1" "$(verdict "$memory" 1)"
done

# Growth to the tallest picture: 8 times the lines should take about 8 times as long.
tallest=("$static/veldrin" "$out/photo_2048x65535.tif" "$out/out.mag")
tall=("$static/veldrin" "$out/photo_2048x8192.tif" "$out/out.mag")
read -r pTallest pTall growth < <(byTurns tallest tall)
row photo "65535 / 8192 lines" "$(ms "$pTallest")" "$(ms "$pTall")" "$growth" "<=10" "$(verdict "$growth" 10)"

say ""
say "640 x 400, dynamic and static program:"
row picture run 'prog(ms)' 'cp(ms)' prog/cp limit ''
for kind in photo noise256 flat; do
  pic="$out/${kind}_640x400.tif"
  copy=(cp "$pic" "$out/copy.tif")
  for variant in "$build" "$static"; do
    program=("$variant/veldrin" "$pic" "$out/out.mag")
    read -r p c ratio < <(byTurns program copy)
    name=dynamic
    [[ $variant == "$static" ]] && name=static
    row "$kind" "640x400, $name" "$(ms "$p")" "$(ms "$c")" "$ratio" "<=1.0" "$(verdict "$ratio" 1.0)"
  done
done

# 500 files of 640 x 400, converted each beside itself, and copied each beside itself, on
# every core with xargs -P; the batches by turns.
batch="$out/batch"
rm -rf "$batch"
mkdir -p "$batch"
for ((i = 0; i < 500; ++i)); do cp "$out/photo_640x400.tif" "$batch/pic$i.tif"; done
convertBatch() { find "$batch" -name '*.tif' -print0 | xargs -0 -P "$(nproc)" -n 1 "$1" >/dev/null; }
copyBatch() { find "$batch" -name '*.tif' -print0 | xargs -0 -P "$(nproc)" -I{} cp {} {}.copy; }
cpuSeconds() { /usr/bin/time -f '%U %S' bash -c "$(declare -f convertBatch copyBatch); batch=$batch; $*" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.2f", $1 + $2 }'; }
say ""
say "500 files of 640 x 400 with xargs -P $(nproc): wall time and CPU time (user + system)"
row batch run 'prog(ms)' 'cp(ms)' prog/cp limit ''
for variant in "$build" "$static"; do
  name=dynamic
  [[ $variant == "$static" ]] && name=static
  programBatch=(convertBatch "$variant/veldrin")
  copyingBatch=(copyBatch)
  read -r p c ratio < <(byTurns programBatch copyingBatch)
  row "" "$name, wall" "$(ms "$p")" "$(ms "$c")" "$ratio" "<=0.9" "$(verdict "$ratio" 0.9)"
  row "" "$name, CPU s" "$(cpuSeconds convertBatch "$variant/veldrin")" "$(cpuSeconds copyBatch)" "" "" ""
done
rm -rf "$batch" "$out/out.mag" "$out/copy.tif"

if $google; then
  say ""
  say "encodeImage alone, 2048 x 2048 (Google Benchmark, median of 5):"
  "$build/bench/encode_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    2>/dev/null | grep -E '_median|^Benchmark|^-' | tee -a "$results"
fi
