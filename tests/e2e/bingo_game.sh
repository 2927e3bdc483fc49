#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two Tarvik processes, each on a virtual X display of its own, enter the
# Bingo hall through the lobby with real pointer clicks: the first opens it
# and hosts, the second joins. Both pay the fee when their countdown ends;
# by the closing stage both screens show the same eleven ball tiles (pixel
# for pixel); then the host's window is closed and the other client is back
# in the lobby.
#
# The hall clock runs fast through TARVIK_BINGO_TICK_MS. The joining client
# ticks faster than the host, so its own clock always ends the countdown
# before the host's ball message arrives: it pays the fee as surely as the
# host does (a client the host's message moves on first pays nothing).
#
# Usage: bingo_game.sh path/to/Tarvik [screenshot-dir]
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"

start_display 1; D1=$DISPLAY_NUM
start_display 2; D2=$DISPLAY_NUM
start_tarvik alice "$D1" TARVIK_BINGO_TICK_MS=100
HOST_PID=$TARVIK_PID
start_tarvik bob "$D2" TARVIK_BINGO_TICK_MS=60

W1=$(enter_lounge "$D1" Alice "")
W2=$(enter_lounge "$D2" Bob "127.0.0.1:$PORT")
MENU_H=$(lobby_menu_height "$D1" "$W1")
wait_caption "$D1" "$W1" '待合室 2/ 50　HOST　p:       0'
wait_caption "$D2" "$W2" '待合室 2/ 50　p:       0'

# The eleventh ball's place before any ball is out: the backdrop.
enter_hall "$D1" "$W1"
sleep 0.5
snap "$D1" "$W1" "$WORK/a.png"
NO_BALL=$(area "$WORK/a.png" 388 211 32 32)
LOBBY_BAR=$(pixel "$D2" "$W2" 100 16)
enter_hall "$D2" "$W2"
sleep 0.5
shot "$D1" hall-alice
shot "$D2" hall-bob
snap "$D2" "$W2" "$WORK/b.png"
[ "$(area "$WORK/b.png" 388 211 32 32)" = "$NO_BALL" ] || fail "a ball is out before the game"

# Both pay when their countdown ends (60 ticks).
wait_caption "$D2" "$W2" 'p:      -2' 200
wait_caption "$D1" "$W1" 'p:      -2' 200
shot "$D2" first-ball-bob

# The closing stage: a picture of each screen showing the eleventh ball; the
# two columns of ball tiles in them are the same pixels.
same=0
for _ in $(seq 600); do
  snap "$D1" "$W1" "$WORK/a.png"
  snap "$D2" "$W2" "$WORK/b.png"
  if [ "$(area "$WORK/a.png" 388 211 32 32)" != "$NO_BALL" ] &&
     [ "$(area "$WORK/b.png" 388 211 32 32)" != "$NO_BALL" ]; then
    [ "$(area "$WORK/a.png" 294 71 32 207)" = "$(area "$WORK/b.png" 294 71 32 207)" ] &&
      [ "$(area "$WORK/a.png" 388 71 32 172)" = "$(area "$WORK/b.png" 388 71 32 172)" ] ||
      fail "the ball tiles differ between the two screens"
    [ -z "$SHOTS" ] || cp "$WORK/a.png" "$SHOTS/closing-alice.png"
    [ -z "$SHOTS" ] || cp "$WORK/b.png" "$SHOTS/closing-bob.png"
    same=1
    break
  fi
done
[ "$same" = 1 ] || fail "the closing stage was not seen on both screens"

# The host's window closes: the other client is back in the lobby (its title
# bar as it was there before it entered the hall).
close_window "$D1" "$W1"
for _ in $(seq 50); do kill -0 "$HOST_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$HOST_PID" 2>/dev/null && fail "the host's program did not end"
for _ in $(seq 100); do
  [ "$(pixel "$D2" "$W2" 100 16)" = "$LOBBY_BAR" ] && break
  sleep 0.1
done
[ "$(pixel "$D2" "$W2" 100 16)" = "$LOBBY_BAR" ] || fail "the player is not back in the lobby"
wait_caption "$D2" "$W2" '待合室 1/ 50'
shot "$D2" back-bob
echo "bingo e2e: ok"
