#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Three Tarvik processes at one Old Maid table: Alice hosts the session,
# opens table 1 and sits down, Bob sits down, Sue watches; Alice starts and,
# while her seat holds the first turn, her program is killed. Bob takes over
# the session and the table, the computer plays Alice's hand, and Bob plays
# his turns on; Bob and Sue see the same hands after every move.
#
# Usage: oldmaid_takeover.sh path/to/Tarvik [screenshot-dir]
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"

start_display 1; D1=$DISPLAY_NUM
start_display 2; D2=$DISPLAY_NUM
start_display 3; D3=$DISPLAY_NUM
start_tarvik alice "$D1"; ALICE_PID=$TARVIK_PID
start_tarvik bob "$D2"
start_tarvik sue "$D3"

W1=$(enter_lounge "$D1" Alice "")
W2=$(enter_lounge "$D2" Bob "127.0.0.1:$PORT")
W3=$(enter_lounge "$D3" Sue "127.0.0.1:$PORT")
MENU_H=$(lobby_menu_height "$D1" "$W1")
wait_caption "$D1" "$W1" '待合室 3/ 50　HOST　p:       0'
wait_caption "$D3" "$W3" '待合室 3/ 50　p:       0'

enter_table "$D1" "$W1"
sleep 1
enter_table "$D2" "$W2"
enter_table "$D3" "$W3"
sleep 1
# Alice takes seat 0, Bob seat 1.
move_to "$D1" "$W1" 300 48
click_at "$D1" "$W1" 300 48
wait_caption "$D1" "$W1" 'p:      -2'
sleep 1
move_to "$D2" "$W2" 300 48
click_at "$D2" "$W2" 300 48
wait_caption "$D2" "$W2" 'p:      -2'
sleep 1
move_to "$D1" "$W1" 300 112
click_at "$D1" "$W1" 300 112
sleep 2
shot "$D3" dealt-sue

# Alice's seat arranges first; her program dies now.
kill -9 "$ALICE_PID"
SECONDS=0
wait_caption "$D2" "$W2" '2/ 50　HOST'
echo "Bob hosts the session ${SECONDS}s after Alice's program died"
same_rows "taken over" bob="$D2:$W2" sue="$D3:$W3"
shot "$D2" taken-over-bob
shot "$D3" taken-over-sue

# Bob (seat 1) picks from the nearest seat before his that holds cards, then
# ends his turn, twice or until he is out.
for round in 1 2; do
  read -r n0 n1 n2 n3 < <(row_counts "$D2" "$W2")
  [ "$n1" -gt 0 ] || break
  target=0; [ "$n0" -gt 0 ] || target=3; [ "$target" = 0 ] || [ "$n3" -gt 0 ] || target=2
  y=$(( 70 * target + 40 ))
  move_to "$D2" "$W2" 30 "$y"
  move_to "$D2" "$W2" 32 "$y"
  click_at "$D2" "$W2" 32 "$y"
  same_rows "Bob's pick $round" bob="$D2:$W2" sue="$D3:$W3"
  move_to "$D2" "$W2" 320 78
  click_at "$D2" "$W2" 320 78
  same_rows "after Bob's turn $round" bob="$D2:$W2" sue="$D3:$W3"
done
shot "$D2" played-on-bob
shot "$D3" played-on-sue
echo "OK"
