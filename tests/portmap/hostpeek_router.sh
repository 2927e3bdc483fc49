#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Hostpeek with real windows in the router lab: with no point-to-point link
# up, it shows the outside address of the router the machine sits behind,
# asked over UPnP (home 1) or NAT-PMP (home 2); on the internet side, where
# no router answers, it says it found none. Under it, the machine's global
# IPv6 address (the IPv6 layout: home 2 and the IPv6-only peer), or that
# there is none. What it shows is read through its copy buttons.
#
# Usage: hostpeek_router.sh path/to/Hostpeek [screenshot-dir]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
HOSTPEEK=$(realpath "$1")
source "$HERE/../e2e/e2e_lib.sh" "" "${2:-}"
source "$HERE/lab_lib.sh"
lab_up || fail "the lab did not come up"
command -v xclip >/dev/null || lab_skip "xclip is not installed"

# Inside the lab the routers are the only ones asked.
export TARVIK_PORTMAP=on

# What Hostpeek's address box holds, through its copy button; the IPv6 box
# through its own.
shown() {  # display window
  on "$1" xdotool mousemove --window "$2" 36 72 click 1
  sleep 0.2
  on "$1" timeout 2 xclip -o -selection clipboard 2>/dev/null || true
}
shown_ipv6() {  # display window
  on "$1" xdotool mousemove --window "$2" 110 72 click 1
  sleep 0.2
  on "$1" timeout 2 xclip -o -selection clipboard 2>/dev/null || true
}

# where: the namespace; expected: what the box must come to show; and,
# when given, what the IPv6 box shows.
check_in() {  # where expected [expected_ipv6]
  local where=$1 expected=$2 dir="$WORK/hostpeek-$LAYOUT-$1" d w got=""
  mkdir -p "$dir"
  start_display "$LAYOUT-$where"
  d=$DISPLAY_NUM
  (cd "$dir" && with_script env DISPLAY=":$d" XDG_RUNTIME_DIR="$dir" ip netns exec "$(lab_ns "$where")" "$HOSTPEEK" \
    >"$dir/log" 2>&1) &
  PIDS+=($!)
  w=$(on "$d" timeout 10 xdotool search --sync --onlyvisible --name '^Hostpeek$' | head -n1 || true)
  [ -n "$w" ] || fail "no Hostpeek window in $where"
  local started
  started=$(date +%s%N)
  for _ in $(seq 40); do
    got=$(shown "$d" "$w")
    [ "$got" = "$expected" ] && break
    sleep 0.25
  done
  echo "$where: Hostpeek shows '$got' after $(( ($(date +%s%N) - started) / 1000000 )) ms"
  shot "$d" "hostpeek-$LAYOUT-$where"
  [ "$got" = "$expected" ] || fail "Hostpeek in $where shows '$got', not '$expected'"
  if [ -n "${3:-}" ]; then
    got=$(shown_ipv6 "$d" "$w")
    echo "$where: and under it '$got'"
    [ "$got" = "$3" ] || fail "Hostpeek in $where shows '$got' for IPv6, not '$3'"
  fi
}

LAYOUT=ipv4
check_in h1 61.10.0.1
check_in h2 61.10.0.2
# No router on the internet side: after the search (about 2 s) it still
# says none was found, and never shows an address.
check_in c 'Get失敗！検索中'
sleep 3
w=$(on "$DISPLAY_NUM" xdotool search --onlyvisible --name '^Hostpeek$' | head -n1)
got=$(shown "$DISPLAY_NUM" "$w")
shot "$DISPLAY_NUM" hostpeek-c-after-search
[ "$got" = 'Get失敗！検索中' ] || fail "Hostpeek on the internet side shows '$got' after its search"

lab_down
lab_up_ipv6 || fail "the IPv6 lab did not come up"
LAYOUT=ipv6
check_in h2 61.10.0.2 2001:db8:2:2::2
check_in c6 'Get失敗！検索中' 2001:db8:ff::30
check_in h1 'Get失敗！検索中' 'IPv6 がありません'
echo "ok"
