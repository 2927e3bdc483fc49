#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Three Tarvik processes in the Bingo hall: Alice hosts the session and the
# hall, Bob and Sue enter it. Once the balls come, Alice's program is killed:
# Bob (the lowest id left in the hall) runs the hall on from where it stood,
# Bob and Sue see the same eleven balls at the closing stage, and the next
# game begins on both under Bob's clock.
#
# Usage: bingo_takeover.sh path/to/Tarvik [screenshot-dir]
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"

start_display 1; D1=$DISPLAY_NUM
start_display 2; D2=$DISPLAY_NUM
start_display 3; D3=$DISPLAY_NUM
start_tarvik alice "$D1" TARVIK_BINGO_TICK_MS=100
ALICE_PID=$TARVIK_PID
start_tarvik bob "$D2" TARVIK_BINGO_TICK_MS=60
start_tarvik sue "$D3" TARVIK_BINGO_TICK_MS=60

W1=$(enter_lounge "$D1" Alice "")
W2=$(enter_lounge "$D2" Bob "127.0.0.1:$PORT")
W3=$(enter_lounge "$D3" Sue "127.0.0.1:$PORT")
MENU_H=$(lobby_menu_height "$D1" "$W1")
wait_caption "$D1" "$W1" '待合室 3/ 50　HOST　p:       0'
wait_caption "$D3" "$W3" '待合室 3/ 50　p:       0'

enter_hall "$D1" "$W1"
sleep 0.5
snap "$D1" "$W1" "$WORK/a.png"
NO_BALL=$(area "$WORK/a.png" 388 211 32 32)
LOBBY_BAR=$(pixel "$D2" "$W2" 100 16)
enter_hall "$D2" "$W2"
enter_hall "$D3" "$W3"
wait_caption "$D2" "$W2" 'p:      -2' 200
wait_caption "$D3" "$W3" 'p:      -2' 200
sleep 2
shot "$D3" balls-sue

# The hall host dies mid-game.
kill -9 "$ALICE_PID"
wait_caption "$D2" "$W2" '2/ 50　HOST' 100
sleep 1
[ "$(pixel "$D2" "$W2" 100 16)" != "$LOBBY_BAR" ] || fail "Bob was sent to the lobby"
[ "$(pixel "$D3" "$W3" 100 16)" != "$LOBBY_BAR" ] || fail "Sue was sent to the lobby"
shot "$D2" taken-over-bob

# The closing stage under Bob: the same ball tiles on both screens.
same=0
for _ in $(seq 600); do
  snap "$D2" "$W2" "$WORK/b.png"
  snap "$D3" "$W3" "$WORK/c.png"
  if [ "$(area "$WORK/b.png" 388 211 32 32)" != "$NO_BALL" ] &&
     [ "$(area "$WORK/c.png" 388 211 32 32)" != "$NO_BALL" ]; then
    [ "$(area "$WORK/b.png" 294 71 32 207)" = "$(area "$WORK/c.png" 294 71 32 207)" ] &&
      [ "$(area "$WORK/b.png" 388 71 32 172)" = "$(area "$WORK/c.png" 388 71 32 172)" ] ||
      fail "the ball tiles differ between Bob's and Sue's screens"
    [ -z "$SHOTS" ] || cp "$WORK/b.png" "$SHOTS/closing-bob.png"
    [ -z "$SHOTS" ] || cp "$WORK/c.png" "$SHOTS/closing-sue.png"
    same=1
    break
  fi
done
[ "$same" = 1 ] || fail "the closing stage was not seen on both screens"

# The next game begins on both screens under Bob's clock.
for d in "$D2:$W2" "$D3:$W3"; do
  for _ in $(seq 600); do
    snap "${d%%:*}" "${d##*:}" "$WORK/x.png"
    # The eleventh ball's place is empty again once the next game has begun.
    [ "$(area "$WORK/x.png" 388 211 32 32)" = "$NO_BALL" ] && break
    sleep 0.1
  done
  [ "$(area "$WORK/x.png" 388 211 32 32)" = "$NO_BALL" ] || fail ":${d%%:*} did not reach the next game"
done
shot "$D3" next-game-sue
echo "OK"
