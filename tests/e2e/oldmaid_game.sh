#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Three Tarvik processes, each on a virtual X display of its own, at one Old
# Maid table, driven by real pointer clicks: Alice hosts the session and
# opens table 1, Bob joins and sits down (the caption shows the fee), Sue
# joins and watches; Alice starts, Bob plays his turns when they come (the
# computers play the rest). After each move the number of cards in every
# hand row is the same on all three screens. Then Bob quits the program: the
# computer takes his seat and Alice and Sue go on watching the same game.
#
# Usage: oldmaid_game.sh path/to/Tarvik [screenshot-dir]
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"

start_display 1; D1=$DISPLAY_NUM
start_display 2; D2=$DISPLAY_NUM
start_display 3; D3=$DISPLAY_NUM
start_tarvik alice "$D1"
start_tarvik bob "$D2"
BOB_PID=${PIDS[-1]}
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
shot "$D3" waiting-sue

# Bob sits down: the fee shows in his caption.
move_to "$D2" "$W2" 300 48
click_at "$D2" "$W2" 300 48
wait_caption "$D2" "$W2" 'p:      -2'
sleep 1
shot "$D2" waiting-bob

# Alice starts: Bob holds seat 0 and only arranges his first hand.
move_to "$D1" "$W1" 300 112
click_at "$D1" "$W1" 300 112
sleep 1
same_rows "dealt" alice="$D1:$W1" bob="$D2:$W2" sue="$D3:$W3"

# Bob's turns: end the first; then, each time, pick the first card of the
# hand before his and end the turn, until he is out or the game is over.
move_to "$D2" "$W2" 320 8
click_at "$D2" "$W2" 320 8
same_rows "computers played" alice="$D1:$W1" bob="$D2:$W2" sue="$D3:$W3"
for round in 1 2; do
  read -r n0 n1 n2 n3 < <(row_counts "$D2" "$W2")
  [ "$n0" -gt 0 ] || break
  # The target is the nearest seat before Bob's that holds cards.
  target=3; [ "$n3" -gt 0 ] || target=2; [ "$target" = 3 ] || [ "$n2" -gt 0 ] || target=1
  y=$(( 70 * target + 40 ))
  move_to "$D2" "$W2" 30 "$y"
  move_to "$D2" "$W2" 32 "$y"
  [ "$round" = 1 ] && shot "$D2" pick-bob
  click_at "$D2" "$W2" 32 "$y"
  [ "$round" = 1 ] && { sleep 0.4; shot "$D3" flight-sue; }
  same_rows "Bob's pick $round" alice="$D1:$W1" bob="$D2:$W2" sue="$D3:$W3"
  move_to "$D2" "$W2" 320 8
  click_at "$D2" "$W2" 320 8
  same_rows "after Bob's turn $round" alice="$D1:$W1" bob="$D2:$W2" sue="$D3:$W3"
done
shot "$D1" game-alice

# Bob ends the program (File, End) with his seat in play: the computer takes
# his seat with his hand and the game goes on for Alice and Sue, who stay at
# the table (its bright title bar, not the lobby's dark one) and keep seeing
# the same hands.
on "$D2" xdotool mousemove --window "$W2" 20 $(( MENU_H / 2 )) click 1
sleep 0.5
on "$D2" xdotool mousemove --window "$W2" 30 $(( MENU_H + 12 )) click 1
for _ in $(seq 100); do
  kill -0 "$BOB_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$BOB_PID" 2>/dev/null && fail "Bob's program did not end"
wait_caption "$D1" "$W1" '待合室 2/ 50'
sleep 1
for d in "$D1:$W1" "$D3:$W3"; do
  read -r r g b < <(pixel "${d%%:*}" "${d##*:}" 100 8)
  read -r r2 g2 b2 < <(pixel "${d%%:*}" "${d##*:}" 470 250)
  if [ "$r" -lt 40 ] && [ "$g" -lt 40 ] && [ "$g2" -gt 100 ] && [ "$r2" -lt 40 ]; then
    fail "${d%%:*} is back in the lobby: the table closed when Bob ended"
  fi
done
ROWS_MAY_BE_EMPTY=1 same_rows "after Bob ended" alice="$D1:$W1" sue="$D3:$W3"
shot "$D3" bob-gone-sue
echo "OK"
