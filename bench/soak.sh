#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The soak run: a host and N - 1 headless players on loopback play at random
# for S seconds while players are killed (the host too), stopped for less and
# for more than the keep-alive time, join and leave through End; then checks
# that they agree, that no chat line was lost, doubled or reordered, that no
# player crashed or tripped a sanitizer, and that memory stayed flat.
#
# Usage: bench/soak.sh [--players N] [--seconds S] [--seed K] [--bot PATH] [--keep-logs]
# Defaults: 50 players, 600 s, seed 1. Port and broadcast address come from
# TARVIK_PORT and TARVIK_BROADCAST (127.255.255.255 unless set). Without
# --bot the players are built with ASan and UBSan in build-soak first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"

bot=""
args=()
while (($#)); do
  case "$1" in
    --bot) bot="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

if [[ -z "$bot" ]]; then
  cmake -S "$root" -B "$root/build-soak" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVIK_TESTS=ON -DTARVIK_SANITIZE=ON >/dev/null
  cmake --build "$root/build-soak" -j2 --target lounge_bot >/dev/null
  bot="$root/build-soak/bench/lounge_bot"
fi
if [[ ! -x "$bot" ]]; then
  echo "soak: no player program at $bot" >&2
  exit 2
fi

export TARVIK_BROADCAST="${TARVIK_BROADCAST:-127.255.255.255}"
export ALSOFT_DRIVERS=null
exec python3 "$here/soak.py" --bot "$bot" "${args[@]}"
