#!/usr/bin/env bash
# Remakes doc/images/coffee.png, the README's picture: scikit-image's photograph "coffee"
# (CC0, Debian python3-skimage) beside its 16-colour MAG file for a 640x400 screen of
# 4:3, drawn by veldrin-preview as that screen shows it.
#
#   bash doc/images/make_coffee.sh [BUILD-FOLDER]    (default: build)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=${1:-build}
source_picture=/usr/lib/python3/dist-packages/skimage/data/coffee.png
[[ -f $source_picture ]] || { echo "make_coffee.sh: no $source_picture (bash scripts/setup.sh --bench)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/veldrin-import" -q --machine pc98 "$source_picture" "$work/coffee.mag"
"$build/veldrin-preview" -q --aspect 5:6 "$work/coffee.mag" "$work/coffee-mag.png"
vips join "$source_picture" "$work/coffee-mag.png" "$work/side.v" horizontal --shim 12 --background 255
vips copy "$work/side.v" "doc/images/coffee.png[compression=9]"
