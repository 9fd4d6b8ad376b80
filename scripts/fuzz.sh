#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers) in
# build-fuzz and runs each on a copy of its seed corpus in fuzz/corpus/.
#
#   bash scripts/fuzz.sh --ci            about 30 s per target, as CI runs it; fails on any
#                                        crash, leak, timeout, memory blow-up or sanitizer
#                                        report; fuzz/corpus/ is left as it is
#   bash scripts/fuzz.sh [--seconds N]   N seconds per target (600 unless given), then merges
#                                        the new inputs that add coverage into fuzz/corpus/
#   --target convert|decode|import       only this target (may be given more than once)
#
# Two runs at once (one per target, say) share build-fuzz: the configuring and building
# take turns under a lock, the fuzzing runs side by side.
#
# Findings are kept in build-fuzz/findings/<target>/, the whole libFuzzer output in
# build-fuzz/logs/<target>.log. Rerun one finding with: build-fuzz/fuzz/fuzz_convert FILE
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

usage() {
  echo "usage: bash scripts/fuzz.sh [--ci] [--seconds N] [--target convert|decode|import]..."
}

fail() {
  echo "fuzz.sh: $*" >&2
  exit 1
}

ci=false
seconds=600
targets=()
while (($# > 0)); do
  case "$1" in
    --ci) ci=true ;;
    --seconds)
      [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || fail "--seconds needs a positive number"
      seconds=$2
      shift
      ;;
    --target)
      [[ $# -ge 2 && ($2 == convert || $2 == decode || $2 == import) ]] \
        || fail "--target needs convert, decode or import"
      targets+=("$2")
      shift
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      usage >&2
      fail "unknown argument '$1'"
      ;;
  esac
  shift
done
if $ci; then seconds=30; fi
if ((${#targets[@]} == 0)); then targets=(convert decode import); fi

command -v clang++ >/dev/null || fail "clang++ not found: run 'bash scripts/setup.sh --test'"

readonly build=build-fuzz
command -v flock >/dev/null || fail "flock not found (util-linux)"
binaries=()
for target in "${targets[@]}"; do binaries+=("fuzz_$target"); done
echo "==== building ${binaries[*]} in $build"
mkdir -p "$build"
(
  # One configure and build at a time: a second run waits here, then finds it done.
  flock 9
  CXX=clang++ cmake -S . -B "$build" -DVELDRIN_FUZZ=ON -DVELDRIN_TESTS=OFF -DVELDRIN_PREVIEW=OFF \
    >/dev/null || fail "configuring $build failed"
  cmake --build "$build" -j"$(nproc)" --target "${binaries[@]}" >/dev/null \
    || fail "building the fuzz targets failed"
) 9>"$build/.lock" || exit 1

# Leaks count as findings; every undefined-behaviour report already stops the run (the
# targets are built with -fno-sanitize-recover).
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/logs"
failed=()

for target in "${targets[@]}"; do
  suppressions=""
  case "$target" in
    convert) dictionary=fuzz/tiff.dict ;;
    decode) dictionary=fuzz/mag.dict ;;
    import)
      dictionary=fuzz/picture.dict
      suppressions="suppressions=$PWD/fuzz/import.lsan"
      ;;
  esac
  binary="$build/fuzz/fuzz_$target"
  corpus="$work/$target"
  findings="$build/findings/$target"
  log="$build/logs/$target.log"
  # The fuzzer writes what it finds into its corpus folder: a copy, never fuzz/corpus/. The
  # inputs that once found a fault (tests/fixtures/crashers/<target>_*) run in it too, so
  # clang's sanitizers see them again on every run.
  cp -R "fuzz/corpus/$target" "$corpus"
  for found in tests/fixtures/crashers/"$target"_*; do
    if [[ -f $found ]]; then cp "$found" "$corpus/"; fi
  done
  rm -rf "$findings"
  mkdir -p "$findings"

  echo "==== fuzz_$target for ${seconds}s"
  status=0
  # Inputs of up to 4 KB reach every part of the formats and keep the corpus small.
  LSAN_OPTIONS="$suppressions" "$binary" "$corpus" -dict="$dictionary" -max_total_time="$seconds" -max_len=4096 \
    -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$findings/" -print_final_stats=1 \
    >"$log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$log" || true
  if ((status != 0)) || [[ -n $(ls -A "$findings") ]]; then
    echo "---- fuzz_$target found a fault (status $status); the end of $log:"
    tail -n 60 "$log"
    echo "---- findings in $findings:"
    ls -l "$findings"
    failed+=("$target")
    continue
  fi

  if ! $ci; then
    before=$(find "fuzz/corpus/$target" -type f | wc -l)
    LSAN_OPTIONS="$suppressions" "$binary" -merge=1 -rss_limit_mb=2048 -timeout=10 "fuzz/corpus/$target" "$corpus" \
      >>"$log" 2>&1 || fail "merging into fuzz/corpus/$target failed (see $log)"
    after=$(find "fuzz/corpus/$target" -type f | wc -l)
    echo "merged $((after - before)) new inputs into fuzz/corpus/$target ($after files," \
      "$(du -sh --apparent-size "fuzz/corpus/$target" | cut -f1))"
  fi
done

if ((${#failed[@]} != 0)); then
  fail "findings in: ${failed[*]}"
fi
echo "==== fuzzing found nothing"
