#!/usr/bin/env bash
# Measures veldrin-import's batch: 500 photographs of 640 x 400 (PNG) to MAG files with one
# `veldrin-import -d`, against one veldrin-import per file run by `xargs -P "$(nproc)"`,
# and against ImageMagick's `mogrify -path out -colors 256 -format gif` on the same files.
#
#   bash bench/import_batch.sh [--runs N] [--count N]
#
# Needs `bash scripts/setup.sh --bench` (ImageMagick, GNU time, the photographs of
# mate-backgrounds). Builds veldrin-import (Release) into build-bench. The pictures are crops
# of the photographs at several places and scales, made once into bench/out/batch/pictures.
# The batch's MAG files are first compared with those of the runs one per file, then the
# three are timed by turns, N runs each (5 unless given; mogrify, the slowest, 3 at most);
# medians and ratios. Goals: -d at most 0.6x the xargs runs and 0.1x mogrify; peak memory
# (GNU time %M) at most the workers times one picture's need plus 50 MiB, one picture's need
# being the peak of a run on one picture less that of `veldrin-import --version`.
# Everything printed also goes to bench/out/import_batch_results.txt.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=5
count=500
while (($# > 0)); do
  case "$1" in
    --runs | --count)
      [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || { echo "import_batch.sh: $1 needs a positive number" >&2; exit 2; }
      if [[ $1 == --runs ]]; then runs=$2; else count=$2; fi
      shift
      ;;
    *)
      echo "usage: bash bench/import_batch.sh [--runs N] [--count N]" >&2
      exit 2
      ;;
  esac
  shift
done

convert=/usr/bin/convert
mogrify=/usr/bin/mogrify
[[ -x $mogrify ]] || { echo "import_batch.sh: ImageMagick is needed (bash scripts/setup.sh --bench)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "import_batch.sh: GNU time is needed (bash scripts/setup.sh --bench)" >&2; exit 1; }
shopt -s nullglob
photos=(/usr/share/backgrounds/mate/nature/*.jpg)
((${#photos[@]} > 0)) || { echo "import_batch.sh: no photographs (bash scripts/setup.sh --bench)" >&2; exit 1; }

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(($(nproc) < 8 ? $(nproc) : 8))" --target veldrin-import >/dev/null
import="$PWD/$build/veldrin-import"
workers=$(nproc)

out=bench/out/batch
pictures=$out/pictures
mkdir -p "$pictures"
exec > >(tee bench/out/import_batch_results.txt) 2>&1

# Each photograph once at 1600 x 1000, then crops of it at several places and scales.
if [[ ! -f $pictures/$(printf '%03d' $((count - 1))).png ]]; then
  echo "making $count pictures of 640 x 400 in $pictures"
  made=()
  for i in "${!photos[@]}"; do
    "$convert" "${photos[i]}" -resize '1600x1000^' -gravity center -extent 1600x1000 "$out/base$i.png" &
    made+=($!)
  done
  wait "${made[@]}"  # not the tee of the results, which ends with the script
  for ((n = 0; n < count; n++)); do
    p=$((n % ${#photos[@]})) k=$((n / ${#photos[@]}))
    w=$((640 + (k * 37) % 900)) h=$((w * 5 / 8))
    x=$(((k * 131) % (1600 - w + 1))) y=$(((k * 71) % (1000 - h + 1)))
    printf '%s\n' "$out/base$p.png" "${w}x$h+$x+$y" "$pictures/$(printf '%03d' "$n").png"
  done | xargs -n 3 -P "$workers" sh -c '"$0" "$1" -crop "$2" +repage -resize "640x400!" "$3"' "$convert"
fi
inputs=()
for ((n = 0; n < count; n++)); do inputs+=("$pictures/$(printf '%03d' "$n").png"); done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'
}
batch() { "$import" -q -f -d "$out/batch_mag" "${inputs[@]}"; }
each() {
  for input in "${inputs[@]}"; do printf '%s\n' "$input" "$out/each_mag/$(basename "$input" .png).mag"; done |
    xargs -n 2 -P "$workers" "$import" -q -f
}
magick() { "$mogrify" -path "$out/gif" -colors 256 -format gif "${inputs[@]}"; }
mkdir -p "$out/each_mag" "$out/gif"

echo "== $count pictures of 640 x 400, $workers processors =="
batch
each
different=0
for input in "${inputs[@]}"; do
  name=$(basename "$input" .png)
  cmp -s "$out/batch_mag/$name.mag" "$out/each_mag/$name.mag" || different=$((different + 1))
done
echo "MAG files of the batch that differ from those of one run each: $different of $count"

mine=() theirs=() magicks=()
magickRuns=$((runs < 3 ? runs : 3))
for ((i = 0; i < runs; i++)); do
  # The order alternates, so that neither always runs on a machine the other warmed.
  if ((i % 2 == 0)); then
    mine+=("$(seconds batch)")
    theirs+=("$(seconds each)")
  else
    theirs+=("$(seconds each)")
    mine+=("$(seconds batch)")
  fi
  if ((i < magickRuns)); then magicks+=("$(seconds magick)"); fi
done
m=$(printf '%s\n' "${mine[@]}" | median)
e=$(printf '%s\n' "${theirs[@]}" | median)
g=$(printf '%s\n' "${magicks[@]}" | median)
printf 'veldrin-import -d                   runs: %s\n' "${mine[*]}"
printf 'xargs -P %-3s veldrin-import        runs: %s\n' "$workers" "${theirs[*]}"
printf 'mogrify -colors 256 -format gif     runs: %s\n' "${magicks[*]}"
printf 'medians: -d %.3f s, xargs %.3f s, mogrify %.3f s\n' "$m" "$e" "$g"
awk -v m="$m" -v e="$e" -v g="$g" 'BEGIN {
  printf "-d / xargs   %.3f (goal: at most 0.6)\n", m / e
  printf "-d / mogrify %.3f (goal: at most 0.1)\n", m / g
}'

echo
echo "== memory: peak resident KiB =="
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
base=$(peak "$import" --version)
one=$(peak "$import" -q -f "${inputs[0]}" "$out/one.mag")
all=$(peak "$import" -q -f -d "$out/batch_mag" "${inputs[@]}")
need=$((one - base))
printf 'veldrin-import --version            %8s\n' "$base"
printf 'one picture                         %8s (its need: %s)\n' "$one" "$need"
printf 'the batch of %-4s                   %8s\n' "$count" "$all"
awk -v all="$all" -v need="$need" -v w="$workers" 'BEGIN {
  limit = w * need + 50 * 1024
  printf "goal: at most %d x %d + 51200 = %d KiB: %s\n", w, need, limit, all <= limit ? "met" : "NOT met"
}'
