#!/usr/bin/env bash
# Installs what building VELDRIN needs on Debian 12, and with --test or --bench what its
# tests or benchmarks need too. Only missing packages are installed, so running it again
# changes nothing. Run it as root; it never reads standard input.
#
#   bash scripts/setup.sh            compiler, CMake, libpng and libdeflate (for veldrin-preview),
#                                    libvips and libimagequant (for veldrin-import), CLI11 and
#                                    nlohmann-json (their command lines and JSON output)
#   bash scripts/setup.sh --test     also GoogleTest, libtiff, clang (fuzzing), groff, mandoc and
#                                    the tools of the README's TIFF recipes
#   bash scripts/setup.sh --bench    also Google Benchmark, hyperfine, GNU time, veldrin-import's
#                                    peers, scikit-image and photographs to compare it on
set -euo pipefail

usage() {
  echo "usage: bash scripts/setup.sh [--test] [--bench]"
}

fail() {
  echo "setup.sh: $*" >&2
  exit 1
}

packages=(cmake g++ make pkg-config libpng-dev libdeflate-dev libvips-dev libimagequant-dev
          libcli11-dev nlohmann-json3-dev)
for argument in "$@"; do
  case "$argument" in
    --test)
      # libtiff writes the tests' reference pictures; clang, its runtime and its OpenMP
      # (for libimagequant in fuzz_import) build the fuzz targets; groff and mandoc check the
      # manual pages; libc-bin brings iconv, the independent Shift_JIS conversion the console
      # tests compare against; clang-format checks that every C++ file keeps the project's
      # format.
      packages+=(libgtest-dev libtiff-dev libpng-dev zlib1g-dev clang libclang-rt-14-dev libomp-dev
                 groff-base mandoc libc-bin clang-format)
      # The README's recipes for a TIFF file veldrin accepts, run by the tests.
      packages+=(imagemagick libtiff-tools netpbm python3-pil)
      ;;
    --bench)
      # veldrin-import's quality is measured against these peers with scikit-image's measures
      # on the photographs of mate-backgrounds, lomiri-wallpapers-16.04,
      # plasma-workspace-wallpapers and scikit-image's samples; its speed against ImageMagick.
      packages+=(libbenchmark-dev hyperfine time imagemagick graphicsmagick pngquant
                 libvips-tools netpbm python3-pil python3-skimage mate-backgrounds
                 lomiri-wallpapers-16.04 plasma-workspace-wallpapers)
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      usage >&2
      fail "unknown argument '$argument'"
      ;;
  esac
done

installed() {
  dpkg -s "$1" 2>/dev/null | grep -qx 'Status: install ok installed'
}

missing=()
for package in "${packages[@]}"; do
  if ! installed "$package" && [[ " ${missing[*]} " != *" $package "* ]]; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "setup.sh: everything needed is installed"
  exit 0
fi

echo "setup.sh: installing ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  fail "these packages are missing and installing them needs root: ${missing[*]}"
fi
command -v apt-get >/dev/null || fail "apt-get not found: this script is for Debian"

export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade, a second set-up) may hold the lock for a while.
apt_options=(-o DPkg::Lock::Timeout=600 -o Acquire::Retries=3)

apt-get "${apt_options[@]}" update </dev/null || fail "apt-get update failed"
apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing[@]}" </dev/null \
  || fail "apt-get install failed for: ${missing[*]}"

for package in "${missing[@]}"; do
  installed "$package" || fail "$package is still not installed"
done
echo "setup.sh: done"
