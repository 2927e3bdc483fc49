#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two Tarvik processes, each on a virtual X display of its own, play a short
# Reversi game driven by real pointer clicks: one hosts, the other joins by
# address; both reserve table 1, red moves, white passes, red's second move
# takes the last white stone, white leaves. Checked through the window
# captions (points) and the colours of the stones on screen.
#
# Usage: reversi_game.sh path/to/Tarvik [screenshot-dir]
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"

start_display 1; D1=$DISPLAY_NUM
start_display 2; D2=$DISPLAY_NUM
start_tarvik alice "$D1"
start_tarvik bob "$D2"

W1=$(enter_lounge "$D1" Alice "")
W2=$(enter_lounge "$D2" Bob "127.0.0.1:$PORT")
# Lobby windows are re-laid out: the menu bar sits above a 480 x 460 client.
MENU_H=$(lobby_menu_height "$D1" "$W1")
wait_caption "$D1" "$W1" '待合室 2/ 50　HOST　p:       0'
wait_caption "$D2" "$W2" '待合室 2/ 50　p:       0'
shot "$D1" lobby-alice

# Both reserve table 1.
reserve "$D1" "$W1"
sleep 0.5
reserve "$D2" "$W2"
wait_caption "$D1" "$W1" 'p:      -1'
wait_caption "$D2" "$W2" 'p:      -1'
sleep 0.5
for d in "$D1:$W1" "$D2:$W2"; do
  expect_stone "${d%%:*}" "${d##*:}" 3 3 2
  expect_stone "${d%%:*}" "${d##*:}" 4 3 1
done
shot "$D1" start-alice

# Red takes (5,4), turning (4,4); both boards show it.
click_at "$D1" "$W1" $(( 34 * 5 + 21 )) $(( 34 * 4 + 21 ))
shot "$D1" moved-alice
sleep 2
for d in "$D1:$W1" "$D2:$W2"; do
  expect_stone "${d%%:*}" "${d##*:}" 5 4 1
  expect_stone "${d%%:*}" "${d##*:}" 4 4 1
done
shot "$D2" move-bob

# White passes; red takes the last white stone from (2,2) and wins.
move_to "$D2" "$W2" 300 110
click_at "$D2" "$W2" 300 110
sleep 1
click_at "$D1" "$W1" $(( 34 * 2 + 21 )) $(( 34 * 2 + 21 ))
wait_caption "$D1" "$W1" 'p:       1'
sleep 1
for d in "$D1:$W1" "$D2:$W2"; do
  expect_stone "${d%%:*}" "${d##*:}" 3 3 1
done
wait_caption "$D2" "$W2" 'p:      -1'
shot "$D1" end-alice

# White leaves the ended game: both are back in the lobby (title bar dark,
# no board: the felt at a cell centre).
click_at "$D2" "$W2" 300 260
sleep 1.5
for d in "$D1:$W1" "$D2:$W2"; do expect_lobby "${d%%:*}" "${d##*:}"; done
shot "$D2" back-bob
