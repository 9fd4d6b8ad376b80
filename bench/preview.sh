#!/usr/bin/env bash
# Times veldrin-preview itself beside the tools people would use instead, on the benchmark
# pictures: the palette PNG, a folder of files with -d, and a contact sheet.
#
#   bash bench/preview.sh [--runs N]
#
# Builds (Release, -DVELDRIN_BENCH=ON) into build-bench; writes the pictures of
# bench/pictures.h to bench/out/preview/ and converts the 2048 x 8192 photograph with
# veldrin. Checks first that the palette PNG shows the same pixels as the TIFF (ImageMagick's
# compare) and is of colour type 3. Then, by turns (N pairs, 7 unless given, after 2 of
# warm-up): `veldrin-preview photo.mag` against `vips copy` of the TIFF to PNG (goal: at most
# 0.5x its time) and against ImageMagick's `PNG8:` (goal: no larger file); 500 different
# 640 x 400 MAG files, crops of the photograph, with `veldrin-preview -d` against
# `xargs -P "$(nproc)"` running one veldrin-preview per file (goal: at most 0.5x its time);
# and `veldrin-preview --sheet` of the 500 files on 4 cores (goal: at most 2 s). Everything
# printed also goes to bench/out/preview/results.txt.
#
# `bash scripts/setup.sh --bench` installs what it needs (ImageMagick, vips, GNU time).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=7
while (($# > 0)); do
  case "$1" in
    --runs)
      [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || { echo "preview.sh: --runs needs a positive number" >&2; exit 2; }
      runs=$2
      shift
      ;;
    *)
      echo "usage: bash bench/preview.sh [--runs N]" >&2
      exit 2
      ;;
  esac
  shift
done

for tool in vips convert compare taskset python3; do
  command -v "$tool" >/dev/null || { echo "preview.sh: $tool is needed (bash scripts/setup.sh --bench)" >&2; exit 1; }
done

jobs=$(nproc)
((jobs > 8)) && jobs=8
build=build-bench
out=bench/out/preview
mkdir -p "$out"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELDRIN_BENCH=ON -DVELDRIN_TESTS=OFF -DVELDRIN_PREVIEW=ON \
  >"$out/build.log"
cmake --build "$build" -j"$jobs" --target veldrin veldrin-preview make_pictures >>"$out/build.log"
preview="$build/veldrin-preview"
"$build/bench/make_pictures" "$out"
rm -f "$out/photo_2048x65535.tif"  # not needed here
tiff="$out/photo_2048x8192.tif"
"$build/veldrin" "$tiff" "$out/photo.mag" >/dev/null

results="$out/results.txt"
: >"$results"
say() { printf '%s\n' "$*" | tee -a "$results"; }

elapsed() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", b - a }'
}

# Two commands (names of arrays) by turns; prints the medians and the median ratio.
byTurns() {
  local -n first=$1 second=$2
  local i a b pairs=()
  for ((i = 0; i < 2; ++i)); do
    "${first[@]}" >/dev/null 2>&1
    "${second[@]}" >/dev/null 2>&1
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

ms() { awk -v s="$1" 'BEGIN { printf "%.0f", s * 1000 }'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "ok" : "OVER") }'; }

say "veldrin-preview benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $runs pairs per figure"
say "commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')$(git diff --quiet 2>/dev/null || echo ' + working tree changes')"

# The output first: the same picture as the TIFF, and a palette PNG.
rm -f "$out/palette.png"
"$preview" -q "$out/photo.mag" "$out/palette.png"
differing=$(compare -metric AE "$out/palette.png" "$tiff" null: 2>&1 || true)
[[ $differing == 0 ]] || { say "palette PNG differs from the TIFF in $differing pixels"; exit 1; }
[[ $(identify -format '%[png:IHDR.color-type-orig]' "$out/palette.png") == 3 ]] \
  || { say "the palette PNG is not of colour type 3"; exit 1; }

say ""
say "2048 x 8192 photograph to PNG"
ours=("$preview" -q "$out/photo.mag" "$out/palette.png")
vipsCopy=(vips copy "$tiff" "$out/vips.png")
magick=(convert "$tiff" "PNG8:$out/magick.png")
read -r p v ratio < <(byTurns ours vipsCopy)
say "$(printf '  palette PNG %6s ms, vips copy %6s ms: %s (goal <= 0.5) %s' "$(ms "$p")" "$(ms "$v")" "$ratio" "$(verdict "$ratio" 0.5)")"
read -r p m ratio < <(byTurns ours magick)
say "$(printf '  palette PNG %6s ms, ImageMagick PNG8: %6s ms: %s' "$(ms "$p")" "$(ms "$m")" "$ratio")"
sizeOurs=$(stat -c %s "$out/palette.png")
sizeVips=$(stat -c %s "$out/vips.png")
sizeMagick=$(stat -c %s "$out/magick.png")
say "  sizes: palette PNG $sizeOurs, vips copy $sizeVips, PNG8: $sizeMagick bytes" \
  "(goal: no larger than PNG8:) $(verdict "$sizeOurs" "$sizeMagick")"

# 500 different pictures: crops of the photograph at spread offsets, converted by veldrin.
sheetDir="$out/sheet"
rm -rf "$sheetDir"
mkdir -p "$sheetDir"
python3 - "$tiff" "$sheetDir" <<'EOF'
import struct, sys
source, folder = sys.argv[1], sys.argv[2]
data = open(source, "rb").read()
width, height, pixels = 2048, 8192, len(data) - 2048 * 8192
head = bytearray(data[:pixels])
def entry(tag, value):  # the directory's SHORT/LONG entries of one value
    for at in range(10, 10 + 12 * 10, 12):
        if struct.unpack_from("<H", head, at)[0] == tag:
            kind = struct.unpack_from("<H", head, at + 2)[0]
            struct.pack_into("<H" if kind == 3 else "<I", head, at + 8, value)
for n in range(500):
    x = (n * 37) % (width - 640) // 4 * 4
    y = (n * 1013) % (height - 400)
    for tag, value in ((256, 640), (257, 400), (278, 400), (279, 640 * 400)):
        entry(tag, value)
    rows = b"".join(data[pixels + (y + r) * width + x:pixels + (y + r) * width + x + 640] for r in range(400))
    open(f"{folder}/crop{n:03}.tif", "wb").write(bytes(head) + rows)
EOF
for tif in "$sheetDir"/*.tif; do "$build/veldrin" "$tif" "${tif%.tif}.mag" >/dev/null; done
rm -f "$sheetDir"/*.tif
mags=("$sheetDir"/*.mag)
((${#mags[@]} == 500)) || { say "expected 500 MAG files, made ${#mags[@]}"; exit 1; }

say ""
say "500 files of 640 x 400 to palette PNG files, $(nproc) cores"
rm -rf "$out/batch"
magList="$out/mags.list"
printf '%s\0' "${mags[@]}" >"$magList"
batch=("$preview" -q -d "$out/batch" "${mags[@]}")
perFile=(bash -c 'exec xargs -0 -P "$(nproc)" -n 1 "$0" -q <"$1"' "$preview" "$magList")
"${batch[@]}"
"${perFile[@]}"
for mag in "${mags[@]}"; do  # the same files both ways, before anything is timed
  cmp -s "${mag%.mag}.png" "$out/batch/$(basename "${mag%.mag}").png" \
    || { say "-d and one run per file differ on $mag"; exit 1; }
done
read -r d x ratio < <(byTurns batch perFile)
say "$(printf '  -d %6s ms, xargs -P one run per file %6s ms: %s (goal <= 0.5) %s' "$(ms "$d")" "$(ms "$x")" "$ratio" "$(verdict "$ratio" 0.5)")"

rm -f "$out/sheet.png"
"$preview" -q --sheet "$out/sheet.png" "${mags[@]}"
identify "$out/sheet.png" >/dev/null

say ""
say "contact sheet of 500 files of 640 x 400, 4 cores (taskset -c 0-3)"
times=()
for ((i = 0; i < runs; ++i)); do
  times+=("$(elapsed taskset -c 0-3 "$preview" -q --sheet "$out/sheet.png" "${mags[@]}")")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
say "$(printf '  median %s ms of %s runs (goal <= 2000 ms) %s' "$(ms "$median")" "$runs" "$(verdict "$median" 2)")"
say "  sheet: $(identify -format '%w x %h' "$out/sheet.png"), $(stat -c %s "$out/sheet.png") bytes"
