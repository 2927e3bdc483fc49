#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Composes game screens from the generated sheets, placed as the screens place
# them (lobby pages with the menu open, a Reversi board mid-turn and its turn
# frames, the Bingo hall in a game and in the countdown, Old Maid tables), and
# writes them as PNGs at twice the size, with enlarged copies of the sheets.
#
#   tools/preview_assets.sh [OUTDIR]     (default: build/asset-preview)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/asset-preview}"
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_TESTS=ON >/dev/null
cmake --build build -j2 --target assetpreview
QT_QPA_PLATFORM=offscreen build/tools/assetgen/assetpreview "$out"
echo "Screens written to $out"
