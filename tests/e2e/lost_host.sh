#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Three Tarvik processes on virtual X displays of their own: A hosts, B and C
# join by address. A is stopped (a laptop lid closing) for ten seconds: B
# takes over as host, C follows, and the two go on chatting. When A wakes up
# it shows the lost-connection box, goes back to the set-up window, and a LAN
# search from there finds the one lounge left, which it joins again.
#
# Usage: lost_host.sh path/to/Tarvik [screenshot-dir]
# Prints the time from A's wake-up to its box.
set -euo pipefail

TARVIK=$(realpath "$1")
SHOTS=${2:-}
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

PORT=$(( 30000 + RANDOM % 20000 ))
export TARVIK_PORT=$PORT TARVIK_BROADCAST=127.255.255.255 TARVIK_PORTMAP=off ALSOFT_DRIVERS=null

start_display() {
  local fdfile="$WORK/display.$1"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
  [ -s "$fdfile" ] || fail "no virtual display"
  DISPLAY_NUM=$(head -n1 "$fdfile")
}

start_tarvik() {  # name display
  local dir="$WORK/$1"
  mkdir -p "$dir"
  (cd "$dir" && DISPLAY=":$2" XDG_RUNTIME_DIR="$dir" exec "$TARVIK" >"$dir/log" 2>&1) &
  PIDS+=($!)
  TARVIK_PID=$!
}

on() { DISPLAY=":$1" "${@:2}"; }
window_named() { on "$1" xdotool search --sync --onlyvisible --name "$2" | head -n1; }
caption() { on "$1" xdotool getwindowname "$2"; }
menu_height() {  # display window client-height
  echo $(( $(on "$1" xdotool getwindowgeometry --shell "$2" | sed -n 's/^HEIGHT=//p') - $3 ))
}
click_at() {  # display window x y (client area, below the menu bar of height MENU_H)
  on "$1" xdotool mousemove --window "$2" "$3" $(( $4 + MENU_H )) click 1
  sleep 0.3
}
wait_caption() {  # display window pattern [tries of 0.1 s]
  for _ in $(seq "${4:-100}"); do
    caption "$1" "$2" | grep -q -- "$3" && return 0
    sleep 0.1
  done
  fail "caption of :$1 is '$(caption "$1" "$2")', not '$3'"
}
shot() {
  [ -n "$SHOTS" ] || return 0
  mkdir -p "$SHOTS"
  on "$1" import -window root "$SHOTS/$2.png"
}

# The set-up: name, ＯＫ beside the provider, the address prompt, then ＯＫ to
# create or join. Leaves the lobby's menu height in MENU_H.
enter_lounge() {  # display window name address
  MENU_H=$(menu_height "$1" "$2" 367)
  click_at "$1" "$2" 80 46
  on "$1" xdotool key ctrl+a type "$3"
  click_at "$1" "$2" 223 175
  window_named "$1" '接続先の指定' >/dev/null
  [ -n "$4" ] && on "$1" xdotool type "$4"
  on "$1" xdotool key Return
  sleep 2
  click_at "$1" "$2" 223 314
  wait_caption "$1" "$2" '待合室'
  MENU_H=$(menu_height "$1" "$2" 460)
}

say() {  # display window text: into the chat box, then Enter
  click_at "$1" "$2" 200 $(( 283 + 154 ))
  on "$1" xdotool type "$3"
  on "$1" xdotool key Return
  sleep 0.5
}

start_display 1; DA=$DISPLAY_NUM
start_display 2; DB=$DISPLAY_NUM
start_display 3; DC=$DISPLAY_NUM
start_tarvik alice "$DA"; PA=$TARVIK_PID
start_tarvik bob "$DB"
start_tarvik carol "$DC"
WA=$(window_named "$DA" '詳細設定')
WB=$(window_named "$DB" '詳細設定')
WC=$(window_named "$DC" '詳細設定')

enter_lounge "$DA" "$WA" Alice ""
enter_lounge "$DB" "$WB" Bob "127.0.0.1:$PORT"
enter_lounge "$DC" "$WC" Carol "127.0.0.1:$PORT"
wait_caption "$DA" "$WA" '待合室 3/ 50　HOST'
wait_caption "$DC" "$WC" '待合室 3/ 50　p:'

# The lid closes on A: B becomes host within the keep-alive time, C follows.
kill -STOP "$PA"
stopped=$(date +%s%N)
wait_caption "$DB" "$WB" '待合室 2/ 50　HOST' 100
wait_caption "$DC" "$WC" '待合室 2/ 50　p:' 100
echo "B hosts $(( ($(date +%s%N) - stopped) / 1000000 )) ms after A stopped"
say "$DC" "$WC" "carol here"
say "$DB" "$WB" "bob hosts now"
shot "$DB" lost-host-bob-hosts
shot "$DC" lost-host-carol-chats

# Ten seconds after it stopped, A wakes up: the box, then the set-up.
sleep $(( 10 - ($(date +%s%N) - stopped) / 1000000000 ))
kill -CONT "$PA"
woke=$(date +%s%N)
box=""
for _ in $(seq 200); do
  box=$(on "$DA" xdotool search --onlyvisible --name '接続エラー' 2>/dev/null | head -n1 || true)
  [ -n "$box" ] && break
  sleep 0.05
done
[ -n "$box" ] || fail "A shows no lost-connection box"
echo "A shows its box $(( ($(date +%s%N) - woke) / 1000000 )) ms after waking"
sleep 0.5
shot "$DA" lost-host-alice-box
on "$DA" xdotool windowactivate --sync "$box" key Return 2>/dev/null || on "$DA" xdotool key Return
wait_caption "$DA" "$WA" '詳細設定'
shot "$DA" lost-host-alice-setup
# The others go on as before, without A.
wait_caption "$DB" "$WB" '待合室 2/ 50　HOST'
say "$DB" "$WB" "still chatting"

# A's LAN search finds the one lounge there is (B's): it joins as a member.
enter_lounge "$DA" "$WA" Alice ""
wait_caption "$DA" "$WA" '待合室 3/ 50　p:'
wait_caption "$DB" "$WB" '待合室 3/ 50　HOST'
shot "$DA" lost-host-alice-back
echo "ok"
