#!/usr/bin/env bash
# Measures veldrin-import against its peers on photographs: quality, speed and memory.
#
#   bash bench/import.sh [--runs N] [--fresh]
#
# Needs `bash scripts/setup.sh --bench` (the peers, scikit-image, GNU time, the photographs).
# Builds (Release, -DVELDRIN_BENCH=ON) into build-bench, then:
# - quality: bench/quality.py fits each photograph and a screenshot of flat fills into
#   640 x 400 and reduces them to 256 and 16 colours with veldrin-import and each peer; it
#   prints blurred PSNR, blurred CIEDE2000, luma SSIM and MAG size, picture by picture, against
#   the best peer on each (the peers' pictures are kept in bench/out/import and made again
#   only with --fresh). Goals: on every photograph PSNR at least and CIEDE2000 at most the best
#   peer's; mean SSIM at least pngquant's; the summed MAG at most the best peer's pixels';
#   every area of one colour in the screenshot one colour in the output.
# - speed: a 4000 x 3000 JPEG to a 640 x 400 MAG against
#   `convert big.jpg -resize 640x400 -colors 256 out.gif`, N runs each (7 unless given),
#   alternated, after a warm-up of each; medians and their ratio. Goal: at most 0.25.
# - memory: the peak (GNU time %M) for outputs of one size from inputs of many sizes, and for
#   outputs of several sizes: it should follow the output.
# - the same quality tables for eight photographs kept aside, on which no setting is tuned.
# Everything printed also goes to bench/out/import_results.txt; the quality tables also to
# bench/out/import_quality.md and bench/out/import_aside.md, as doc/quality.md quotes them.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=7
fresh=()
while (($# > 0)); do
  case "$1" in
    --runs)
      [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || { echo "import.sh: --runs needs a positive number" >&2; exit 2; }
      runs=$2
      shift
      ;;
    --fresh)
      fresh=(--fresh)
      ;;
    *)
      echo "usage: bash bench/import.sh [--runs N] [--fresh]" >&2
      exit 2
      ;;
  esac
  shift
done

# ImageMagick's own binary: a wrapper named convert earlier on PATH must not be timed.
convert=/usr/bin/convert
[[ -x $convert ]] || { echo "import.sh: ImageMagick is needed (bash scripts/setup.sh --bench)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "import.sh: GNU time is needed (bash scripts/setup.sh --bench)" >&2; exit 1; }
python=/usr/bin/python3  # Debian's, with scikit-image and Pillow
for peer in pngquant gm vips pnmquant; do
  command -v "$peer" >/dev/null || { echo "import.sh: $peer is needed (bash scripts/setup.sh --bench)" >&2; exit 1; }
done
"$python" -c 'import skimage, PIL' 2>/dev/null || { echo "import.sh: scikit-image and Pillow are needed (bash scripts/setup.sh --bench)" >&2; exit 1; }
# Photographs only, of many kinds: plants, landscapes, skies, animals, people, things.
backgrounds=/usr/share/backgrounds
samples=/usr/lib/python3/dist-packages/skimage/data
photos=("$backgrounds"/mate/nature/*.jpg "$backgrounds"/mate/abstract/Elephants.jpg)
for name in Bridge_by_Sander_Klootwijk Dragonfly_by_Bolly Kleiber_by_Lukas_Baubkus \
  Picture_0B_by_freespace Picture_1A_by_freespace Wine_by_Jakkub_Mede \
  aitzgorri_by_Aitzol_Berasategi friends_by_Aitzol_Berasategi life_by_Aitzol_Berasategi \
  picosdeeuropa_by_Aitzol_Berasategi seeding_by_Clements_Engelhardt sunset_by_Aitzol_Berasategi; do
  photos+=("$backgrounds/$name.jpg")
done
photos+=("$samples"/{astronaut.png,chelsea.png,coffee.png,motorcycle_left.png,rocket.jpg})
# Plasma's wallpapers keep each photograph in a folder of its name, the files named by their
# sizes: each is linked under its name. Two are black and white, others fog and dusk.
named=bench/out/photos
mkdir -p "$named"
for wallpaper in BytheWater ColdRipple ColorfulCups DarkestHour EveningGlow FallenLeaf Grey Kite \
  OneStandsOut Path Volna:5120x2880 summer_1am; do
  name=${wallpaper%%:*}
  size=2560x1600
  [[ $wallpaper == *:* ]] && size=${wallpaper#*:}
  ln -sfn "/usr/share/wallpapers/$name/contents/images/$size.jpg" "$named/$name.jpg"
  photos+=("$named/$name.jpg")
done
# Kept aside: no setting is tuned on these, so their tables show whether the settings carry
# over to photographs they were not chosen on.
aside=("$backgrounds/Infinite-Sea_by_Aury88.jpg"
  "$samples"/{hubble_deep_field.jpg,retina.jpg,ihc.png,motorcycle_right.png}
  "$samples"/{camera.png,moon.png,coins.png})
for photo in "${photos[@]}" "${aside[@]}"; do
  [[ -f $photo ]] || { echo "import.sh: $photo is missing (bash scripts/setup.sh --bench)" >&2; exit 1; }
done

build=build-bench
# bench/run.sh shares the build folder and turns veldrin-preview off.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELDRIN_BENCH=ON -DVELDRIN_PREVIEW=ON >/dev/null
cmake --build "$build" -j"$(($(nproc) < 8 ? $(nproc) : 8))" --target veldrin-import veldrin-preview >/dev/null
import="$build/veldrin-import"
preview="$build/veldrin-preview"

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

"$python" bench/make_screenshot.py "${photos[0]}" "$out/screenshot.source.png"
"$python" bench/quality.py --import "$import" --preview "$preview" --out "$out" \
  --jobs "$(($(nproc) < 8 ? $(nproc) : 8))" --screenshot "$out/screenshot.source.png" \
  --json bench/out/import_quality.json --markdown bench/out/import_quality.md "${fresh[@]}" \
  "${photos[@]}"
echo "== the photographs kept aside =="
"$python" bench/quality.py --import "$import" --preview "$preview" --out "$out/aside" \
  --jobs "$(($(nproc) < 8 ? $(nproc) : 8))" --json bench/out/import_aside.json \
  --markdown bench/out/import_aside.md "${fresh[@]}" "${aside[@]}"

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
