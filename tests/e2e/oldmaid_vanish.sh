#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Old Maid players whose programs die, one at a time, at the table where it
# hurts. Ann hosts the session and watches table 1; Ben opens it (its table
# host) and sits down, then Cid and Dee. Ben's program is killed while the
# table waits: Cid, the next seated human, keeps it open for Ann and Dee and
# starts the game. Then Dee's program is killed on his own turn: the
# computer takes his seat with his hand and Cid plays on; Ann and Cid see the
# same hands throughout.
#
# Usage: oldmaid_vanish.sh path/to/Tarvik [screenshot-dir]
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"

# The window still shows a table: the lobby has a dark title bar over a
# green list where the table has its felt.
expect_table() {  # display window
  local r g b r2 g2 b2
  read -r r g b < <(pixel "$1" "$2" 100 8)
  read -r r2 g2 b2 < <(pixel "$1" "$2" 470 250)
  if [ "$r" -lt 40 ] && [ "$g" -lt 40 ] && [ "$g2" -gt 100 ] && [ "$r2" -lt 40 ]; then
    fail ":$1 is back in the lobby"
  fi
}

# Cid (seat 1) picks the first card of the nearest seat before his that
# holds cards, trying until his turn has come (his hand changes), then ends
# his turn.
cid_plays() {  # label
  local n0 n1 n2 n3 before target y
  before=$(row_counts "$DC" "$WC")
  for _ in $(seq 20); do
    read -r n0 n1 n2 n3 <<<"$before"
    target=0; [ "$n0" -gt 0 ] || target=3; [ "$target" = 0 ] || [ "$n3" -gt 0 ] || target=2
    y=$(( 70 * target + 40 ))
    move_to "$DC" "$WC" 30 "$y"
    move_to "$DC" "$WC" 32 "$y"
    click_at "$DC" "$WC" 32 "$y"
    sleep 2.5
    [ "$(row_counts "$DC" "$WC")" != "$before" ] && break
  done
  [ "$(row_counts "$DC" "$WC")" != "$before" ] || fail "$1: Cid's turn never came"
  same_rows "$1: Cid's pick" ann="$DA:$WA" cid="$DC:$WC"
  move_to "$DC" "$WC" 320 78
  click_at "$DC" "$WC" 320 78
}

start_display 1; DA=$DISPLAY_NUM
start_display 2; DB=$DISPLAY_NUM
start_display 3; DC=$DISPLAY_NUM
start_display 4; DD=$DISPLAY_NUM
start_tarvik ann "$DA"
start_tarvik ben "$DB"; BEN_PID=$TARVIK_PID
start_tarvik cid "$DC"
start_tarvik dee "$DD"; DEE_PID=$TARVIK_PID

WA=$(enter_lounge "$DA" Ann "")
WB=$(enter_lounge "$DB" Ben "127.0.0.1:$PORT")
WC=$(enter_lounge "$DC" Cid "127.0.0.1:$PORT")
WD=$(enter_lounge "$DD" Dee "127.0.0.1:$PORT")
MENU_H=$(lobby_menu_height "$DA" "$WA")
wait_caption "$DA" "$WA" '待合室 4/ 50　HOST'
wait_caption "$DD" "$WD" '待合室 4/ 50'

enter_table "$DB" "$WB"
sleep 1
enter_table "$DA" "$WA"
enter_table "$DC" "$WC"
enter_table "$DD" "$WD"
sleep 1
# Ben takes seat 0, Cid seat 1, Dee seat 2.
for p in "$DB:$WB" "$DC:$WC" "$DD:$WD"; do
  move_to "${p%%:*}" "${p##*:}" 300 48
  click_at "${p%%:*}" "${p##*:}" 300 48
  wait_caption "${p%%:*}" "${p##*:}" 'p:      -2'
  sleep 0.5
done
shot "$DA" waiting-ann

# The table host dies while the table waits.
kill -9 "$BEN_PID"
SECONDS=0
wait_caption "$DA" "$WA" '待合室 3/ 50'
echo "Ben's departure seen ${SECONDS}s after his program died"
sleep 1
for p in "$DA:$WA" "$DC:$WC" "$DD:$WD"; do expect_table "${p%%:*}" "${p##*:}"; done
shot "$DA" host-gone-ann

# Cid now runs the table: his start deals to everybody.
move_to "$DC" "$WC" 300 112
click_at "$DC" "$WC" 300 112
same_rows "dealt by Cid" ann="$DA:$WA" cid="$DC:$WC" dee="$DD:$WD"
shot "$DD" dealt-dee

# The computer in seat 0 has arranged; Cid picks and ends his turn, which
# hands the turn to Dee, whose program dies now.
cid_plays "first round"
sleep 0.5
kill -9 "$DEE_PID"
SECONDS=0
wait_caption "$DA" "$WA" '待合室 2/ 50'
echo "Dee's departure seen ${SECONDS}s after his program died"
same_rows "Dee's seat to the computer" ann="$DA:$WA" cid="$DC:$WC"
shot "$DA" dee-gone-ann

# The computers play Dee's seat, seat 3 and seat 0; then Cid's turn comes
# again and the game goes on.
cid_plays "after Dee"
ROWS_MAY_BE_EMPTY=1 same_rows "Cid's turn ended" ann="$DA:$WA" cid="$DC:$WC"
for p in "$DA:$WA" "$DC:$WC"; do expect_table "${p%%:*}" "${p##*:}"; done
shot "$DC" played-on-cid
echo "OK"
