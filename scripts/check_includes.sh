#!/usr/bin/env bash
# Checks the house's floors: a folder of src/ includes only folders on lower floors (or
# itself), a few pairs are ruled out by name, no two files include each other round a loop,
# and no source file but the generated CP932 table grows past 450 lines.
#
#   bash scripts/check_includes.sh
#
# Prints every breach and exits 1 if there is one.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The floors, from the bottom. A folder not listed here is a breach of its own: give it a
# floor when it is made.
declare -A floor=(
  [platform]=0
  [core]=1
  [tiff]=2 [mag]=2
  [encoder]=3
  [convert]=4 [cli]=4
  [driver]=5 [import]=5 [preview]=5
)
# Pairs ruled out although the floors would allow them: the encoder and the conversion take
# the picture's words from core, never the TIFF reader's.
forbidden=("encoder tiff" "convert tiff")
readonly max_lines=450
readonly generated=src/platform/cp932_table.h

breaches=0
breach() {
  echo "check_includes: $*" >&2
  breaches=$((breaches + 1))
}

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

while IFS= read -r -d '' file; do
  from=${file#src/}
  from=${from%%/*}
  if [[ -z ${floor[$from]+set} ]]; then
    breach "$file: the folder src/$from has no floor"
    continue
  fi
  while IFS= read -r included; do
    [[ -f src/$included ]] || continue  # a system header written with quotes
    echo "$file src/$included" >>"$edges"
    to=${included%%/*}
    [[ $to == "$from" ]] && continue
    if [[ -z ${floor[$to]+set} ]]; then
      breach "$file includes $included, whose folder has no floor"
    elif ((floor[$to] >= floor[$from])); then
      breach "$file includes $included: src/$to is not below src/$from"
    fi
    for pair in "${forbidden[@]}"; do
      [[ $pair == "$from $to" ]] && breach "$file includes $included: src/$from never includes src/$to"
    done
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  if [[ $file != "$generated" ]]; then
    lines=$(wc -l <"$file")
    ((lines <= max_lines)) || breach "$file has $lines lines (at most $max_lines)"
  fi
done < <(git ls-files -z -- 'src/*.cpp' 'src/*.h')

# tsort names the files of a loop on its standard error.
if ! tsort "$edges" >/dev/null 2>"$edges.loop"; then
  breach "files include each other round a loop: $(tr '\n' ' ' <"$edges.loop")"
fi
rm -f "$edges.loop"

if ((breaches > 0)); then
  echo "check_includes: $breaches breach(es)" >&2
  exit 1
fi
echo "check_includes: every include goes down a floor, no loop, no file over $max_lines lines"
