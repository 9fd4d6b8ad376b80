#!/usr/bin/env bash
# Measures veldrin-import against ImageMagick on photographs: quality, speed and memory.
#
#   bash bench/import.sh [--runs N]
#
# Needs `bash scripts/setup.sh --bench` (ImageMagick, GNU time, the photographs of
# mate-backgrounds). Builds (Release, -DVELDRIN_BENCH=ON) into build-bench, then:
# - quality: each photograph, brought to 800 pixels at most by ImageMagick as the original,
#   is reduced by `veldrin-import` (shown with veldrin-preview) and by `convert IN -colors N`,
#   at 256 and 16 colours; blurred_psnr gives the PSNR of each after a 3 x 3 box blur of both
#   pictures. Goals: at 256 at least ImageMagick's; at 16 within 1 dB of it (whose palette
#   is not held to 4-bit channels).
# - speed: a 4000 x 3000 JPEG to a 640 x 400 MAG against
#   `convert big.jpg -resize 640x400 -colors 256 out.gif`, N runs each (7 unless given),
#   alternated, after a warm-up of each; medians and their ratio. Goal: at most 0.25.
# - memory: the peak (GNU time %M) for outputs of one size from inputs of many sizes, and for
#   outputs of several sizes: it should follow the output.
# Everything printed also goes to bench/out/import_results.txt.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=7
while (($# > 0)); do
  case "$1" in
    --runs)
      [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || { echo "import.sh: --runs needs a positive number" >&2; exit 2; }
      runs=$2
      shift
      ;;
    *)
      echo "usage: bash bench/import.sh [--runs N]" >&2
      exit 2
      ;;
  esac
  shift
done

# ImageMagick's own binary: a wrapper named convert earlier on PATH must not be timed.
convert=/usr/bin/convert
[[ -x $convert ]] || { echo "import.sh: ImageMagick is needed (bash scripts/setup.sh --bench)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "import.sh: GNU time is needed (bash scripts/setup.sh --bench)" >&2; exit 1; }
shopt -s nullglob
photos=(/usr/share/backgrounds/mate/nature/*.jpg)
((${#photos[@]} > 0)) || { echo "import.sh: no photographs (bash scripts/setup.sh --bench)" >&2; exit 1; }

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELDRIN_BENCH=ON >/dev/null
cmake --build "$build" -j"$(($(nproc) < 8 ? $(nproc) : 8))" --target veldrin-import veldrin-preview blurred_psnr >/dev/null
import="$build/veldrin-import"
preview="$build/veldrin-preview"
psnr="$build/bench/blurred_psnr"

out=bench/out/import
mkdir -p "$out"
results=bench/out/import_results.txt
exec > >(tee "$results") 2>&1

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'
}
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.2f", a - b }'; }

echo "== quality: blurred PSNR in dB (higher is better) =="
printf '%-18s %9s %9s %7s   %9s %9s %7s\n' photo import256 im256 diff import16 im16 diff
for photo in "${photos[@]}"; do
  name=$(basename "$photo" .jpg)
  ref="$out/$name.png"
  "$convert" "$photo" -resize '800x800>' "$ref"
  "$import" "$ref" "$out/$name.256.mag" >/dev/null
  "$preview" "$out/$name.256.mag" "$out/$name.256.png" >/dev/null
  "$import" --colours 16 "$ref" "$out/$name.16.mag" >/dev/null
  "$preview" "$out/$name.16.mag" "$out/$name.16.png" >/dev/null
  "$convert" "$ref" -colors 256 "$out/$name.im256.png"
  "$convert" "$ref" -colors 16 "$out/$name.im16.png"
  read -r v256 im256 v16 im16 < <("$psnr" "$ref" "$out/$name.256.png" "$out/$name.im256.png" \
    "$out/$name.16.png" "$out/$name.im16.png" | awk '{ printf "%s ", $1 } END { print "" }')
  printf '%-18s %9.2f %9.2f %7s   %9.2f %9.2f %7s\n' "$name" "$v256" "$im256" \
    "$(minus "$v256" "$im256")" "$v16" "$im16" "$(minus "$v16" "$im16")"
done

echo
echo "== speed: a 4000 x 3000 JPEG to 640 x 400, $runs alternated runs each =="
big="$out/big.jpg"
"$convert" "${photos[0]}" -resize '4000x3000!' -quality 90 "$big"
mine=() theirs=()
seconds "$import" --fit 640x400 "$big" "$out/big.mag" >/dev/null
seconds "$convert" "$big" -resize 640x400 -colors 256 "$out/big.gif" >/dev/null
for ((i = 0; i < runs; i++)); do
  mine+=("$(seconds "$import" --fit 640x400 "$big" "$out/big.mag")")
  theirs+=("$(seconds "$convert" "$big" -resize 640x400 -colors 256 "$out/big.gif")")
done
m=$(printf '%s\n' "${mine[@]}" | median)
t=$(printf '%s\n' "${theirs[@]}" | median)
printf 'veldrin-import --fit 640x400 big.jpg big.mag              median %.3f s\n' "$m"
printf 'convert big.jpg -resize 640x400 -colors 256 big.gif       median %.3f s\n' "$t"
awk -v m="$m" -v t="$t" 'BEGIN { printf "ratio %.3f (goal: at most 0.25)\n", m / t }'

echo
echo "== memory: peak resident KiB =="
"$convert" "$big" "$out/big.png"
"$convert" "$big" -resize 640x400 -quality 90 "$out/small.jpg"
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
printf '%-52s %8s\n' "533 x 400 output from a 533 x 400 JPEG" "$(peak "$import" "$out/small.jpg" "$out/m.mag")"
printf '%-52s %8s\n' "533 x 400 output from a 4000 x 3000 JPEG" "$(peak "$import" --fit 640x400 "$big" "$out/m.mag")"
printf '%-52s %8s\n' "533 x 400 output from a 4000 x 3000 PNG" "$(peak "$import" --fit 640x400 "$out/big.png" "$out/m.mag")"
printf '%-52s %8s\n' "1280 x 960 output from a 4000 x 3000 JPEG" "$(peak "$import" --fit 1280x960 "$big" "$out/m.mag")"
printf '%-52s %8s\n' "2048 x 1536 output from a 4000 x 3000 JPEG" "$(peak "$import" "$big" "$out/m.mag")"
bash bench/import_batch.sh --runs "$runs"
