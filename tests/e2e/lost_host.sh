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

source "$(dirname "$0")/e2e_lib.sh"

start_display 1; DA=$DISPLAY_NUM
start_display 2; DB=$DISPLAY_NUM
start_display 3; DC=$DISPLAY_NUM
start_tarvik alice "$DA"; PA=$TARVIK_PID
start_tarvik bob "$DB"
start_tarvik carol "$DC"

WA=$(enter_lounge "$DA" Alice "")
WB=$(enter_lounge "$DB" Bob "127.0.0.1:$PORT")
WC=$(enter_lounge "$DC" Carol "127.0.0.1:$PORT")
MENU_H=$(lobby_menu_height "$DA" "$WA")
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
answer_box "$DA" "$box" lost-host-alice-box
wait_caption "$DA" "$WA" '詳細設定'
shot "$DA" lost-host-alice-setup
# The others go on as before, without A.
wait_caption "$DB" "$WB" '待合室 2/ 50　HOST'
say "$DB" "$WB" "still chatting"

# A's LAN search finds the one lounge there is (B's): it joins as a member.
WA=$(enter_lounge "$DA" Alice "")
MENU_H=$(lobby_menu_height "$DA" "$WA")
wait_caption "$DA" "$WA" '待合室 3/ 50　p:'
wait_caption "$DB" "$WB" '待合室 3/ 50　HOST'
shot "$DA" lost-host-alice-back
echo "ok"
