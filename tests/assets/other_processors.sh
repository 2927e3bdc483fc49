#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The generator makes the committed assets on other processors too, byte for
# byte. Qt picks its drawing code by processor (plain, SSE4.1, AVX2) and the C
# library picks its maths by processor (with FMA or without), so the generator
# runs here under qemu's user-mode emulation as three machines: a first
# x86-64 (SSE2 only), a Nehalem (SSE4.2, no AVX) and a Haswell (AVX2, FMA).
# The test in asset_files_test.cpp covers the processor it runs on.
#
#   other_processors.sh ASSETGEN ASSET_DIR
#
# Skipped (77) where qemu-user is not installed.
set -euo pipefail
generator=$1
assets=$2

if ! command -v qemu-x86_64 >/dev/null; then
  echo "SKIP: qemu-x86_64 (Debian package qemu-user) is not installed"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

failed=0
for cpu in qemu64 Nehalem Haswell; do
  # The emulator names the parts of a real Haswell it leaves out (TSX, x2APIC):
  # nothing the generator uses.
  qemu-x86_64 -cpu "$cpu" "$generator" "$work/$cpu" 2> >(grep -v "TCG doesn't support requested feature" >&2)
  if diff -r -q "$assets" "$work/$cpu"; then
    echo "$cpu: the same bytes as assets/"
  else
    echo "$cpu: other bytes than assets/ (where AssetFiles.RegeneratingGivesTheCommittedBytes passes, the generator depends on the processor)"
    failed=1
  fi
done
exit $failed
