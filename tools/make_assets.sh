#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates the sprite sheets, sound effects and desktop icons in assets/
# with tools/assetgen.
# Commit the result; tests/assets checks that it matches what the generator makes.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_TESTS=ON >/dev/null
cmake --build build -j2 --target assetgen
QT_QPA_PLATFORM=offscreen build/tools/assetgen/assetgen assets
