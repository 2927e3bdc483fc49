#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Config menu's "ルーターのポート開放" with real windows: it starts on,
# a click turns it off and writes portmap.det, and the program started again
# shows it as it was left; the same back to on.
#
# The setting only counts when TARVIK_PORTMAP is not set, so the program runs
# without it, in a network namespace of its own that holds nothing but
# loopback: with mapping on it searches for a router, and no router (nor any
# other network) can be reached from there. Skipped (77) where namespaces
# cannot be made.
#
# Usage: portmap_setting.sh path/to/Tarvik [screenshot-dir]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../e2e/e2e_lib.sh"
REAL_TARVIK=$TARVIK
source "$HERE/lab_lib.sh"
[ "$(id -u)" -eq 0 ] || lab_skip "network namespaces need root"
trap 'lab_down; cleanup' EXIT
lab_make_ns solo 2>/dev/null || lab_skip "network namespaces cannot be made here"
[ "$(ip -n "$(lab_ns solo)" -o link show | wc -l)" -eq 1 ] || fail "the namespace holds more than loopback"
unset TARVIK_PORTMAP

WRAPPER="$WORK/in-solo"
printf '#!/bin/sh\nexec ip netns exec %s %s "$@"\n' "$(lab_ns solo)" "$REAL_TARVIK" >"$WRAPPER"
chmod +x "$WRAPPER"
TARVIK=$WRAPPER
SETTINGS="$WORK/alice/portmap.det"  # start_tarvik runs it in $WORK/NAME

start_display 1
D=$DISPLAY_NUM

# Starts the program (in the same folder each time) and waits for its window.
start() {
  start_tarvik alice "$D"
  PID=$TARVIK_PID
  W=$(window_named "$D" '詳細設定')
  MENU_H=$(( $(on "$D" xdotool getwindowgeometry --shell "$W" | sed -n 's/^HEIGHT=//p') - 367 ))
}

# Ends the program as its close box does, and waits until it has gone.
stop() {
  close_window "$D" "$W"
  for _ in $(seq 100); do kill -0 "$PID" 2>/dev/null || return 0; sleep 0.1; done
  fail "the program did not end"
}

# Opens the Config menu.
open_config() {
  click_at "$D" "$W" 62 $(( -MENU_H / 2 ))
  sleep 0.3
}

# A digest of the check box of "ルーターのポート開放" in the open Config menu
# (the menu's last item; the box sits at its left).
box_digest() {
  local geo x y
  geo=$(on "$D" xdotool getwindowgeometry --shell "$W")
  x=$(echo "$geo" | sed -n 's/^X=//p')
  y=$(echo "$geo" | sed -n 's/^Y=//p')
  on "$D" import -window root -crop "16x16+$(( x + 48 ))+$(( y + 106 ))" -depth 8 rgb:- | md5sum | cut -c1-32
}

# The box as the menu shows it now, the menu left closed again.
box_now() {  # screenshot-name
  open_config
  shot "$D" "$1"
  box_digest
  on "$D" xdotool key Escape
  sleep 0.2
}

# Clicks the item (the menu open), as a user turns the setting over.
toggle() {
  open_config
  on "$D" xdotool mousemove --window "$W" 120 114 click 1
  sleep 0.5
}

saved() { if [ -e "$SETTINGS" ]; then tr -d '\r\n' <"$SETTINGS"; else echo "(none)"; fi; }

start
[ ! -e "$SETTINGS" ] || fail "a setting was there before the first start"
ON=$(box_now setting-1-first-start-on)

toggle
[ "$(saved)" = off ] || fail "turning it off saved '$(saved)'"
OFF=$(box_now setting-2-turned-off)
[ "$ON" != "$OFF" ] || fail "the menu item looks the same on and off"
stop

start
[ "$(box_now setting-3-restarted-off)" = "$OFF" ] || fail "after a restart the item is not shown off"
[ "$(saved)" = off ] || fail "the restart changed the saved setting to '$(saved)'"
toggle
[ "$(saved)" = on ] || fail "turning it on again saved '$(saved)'"
[ "$(box_now setting-4-turned-on)" = "$ON" ] || fail "turned on, the item does not look on"
stop

start
[ "$(box_now setting-5-restarted-on)" = "$ON" ] || fail "after a restart the item is not shown on"
stop
echo ok
