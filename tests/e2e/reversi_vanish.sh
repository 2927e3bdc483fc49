#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Four Tarvik windows, each on a virtual X display of its own: Ann hosts; Ben
# and Cid join and sit down at table 1, which starts the game; Dee joins
# afterwards; then Cid's program is killed. Ben must be back in the lobby
# within a few seconds, and table 1 must be free on every client: Dee takes
# its first seat and Ann the second, and their game starts.
#
# Usage: reversi_vanish.sh path/to/Tarvik [screenshot-dir]
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"

start_display 1; DA=$DISPLAY_NUM
start_display 2; DB=$DISPLAY_NUM
start_display 3; DC=$DISPLAY_NUM
start_display 4; DD=$DISPLAY_NUM

start_tarvik ann "$DA"
WA=$(enter_lounge "$DA" Ann "")
start_tarvik ben "$DB"
WB=$(enter_lounge "$DB" Ben "127.0.0.1:$PORT")
start_tarvik cid "$DC"
CID_PID=${PIDS[-1]}
WC=$(enter_lounge "$DC" Cid "127.0.0.1:$PORT")
MENU_H=$(lobby_menu_height "$DA" "$WA")
wait_caption "$DC" "$WC" '待合室 3/ 50'

# Ben and Cid sit down at table 1; the game starts.
reserve "$DB" "$WB"
sleep 0.5
reserve "$DC" "$WC"
wait_caption "$DB" "$WB" 'p:      -1'
wait_caption "$DC" "$WC" 'p:      -1'

# Dee joins while they play, and watches nothing yet.
start_tarvik dee "$DD"
WD=$(enter_lounge "$DD" Dee "127.0.0.1:$PORT")
MENU_H=$(lobby_menu_height "$DA" "$WA")
wait_caption "$DD" "$WD" '待合室 4/ 50'
wait_caption "$DB" "$WB" ' 4/ 50'
sleep 1
expect_stone "$DB" "$WB" 3 3 2
shot "$DB" playing-ben
shot "$DD" lobby-dee

# Cid's program dies.
kill -9 "$CID_PID"
SECONDS=0
wait_caption "$DB" "$WB" ' 3/ 50'
for _ in $(seq 50); do
  read -r r g b < <(pixel "$DB" "$WB" 100 16)
  [ "$r" -lt 40 ] && [ "$g" -lt 40 ] && break
  sleep 0.1
done
expect_lobby "$DB" "$WB"
# A program that dies is awaited back for the keep-alive time (5 s, checked
# every second) before the others take it for gone.
[ "$SECONDS" -le 7 ] || fail "Ben took ${SECONDS}s to get back to the lobby"
shot "$DB" lobby-ben
shot "$DA" lobby-ann

# Table 1 is free everywhere: the newcomer Dee takes the first seat, Ann the
# second, and their game starts on both sides.
reserve "$DD" "$WD"
sleep 0.5
reserve "$DA" "$WA"
wait_caption "$DA" "$WA" 'p:      -1'
wait_caption "$DD" "$WD" 'p:      -1'
sleep 0.5
expect_stone "$DD" "$WD" 3 3 2
expect_stone "$DA" "$WA" 4 3 1
expect_lobby "$DB" "$WB"
wait_caption "$DB" "$WB" 'p:      -1'
shot "$DD" playing-dee
echo "OK"
