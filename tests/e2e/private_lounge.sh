#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Three Tarvik processes on virtual X displays of their own. A hosts a lounge
# with a password. B finds it by address, marked as private, and is asked for
# the password: a wrong one shows the box and leaves B in the set-up window,
# the right one lets B in. C joins with the right one too. A is killed: B
# takes over as host inside the private lounge (its address dialog offers no
# invite link: the password was typed), and B and C go on chatting.
#
# Usage: private_lounge.sh path/to/Tarvik [screenshot-dir]
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"

PASSWORD="himitsu-no-heya"

# Name, then (when given) the host password, ＯＫ beside the provider, the
# address prompt; stops before the lower ＯＫ. Leaves the set-up's menu height
# in MENU_H.
to_session_choice() {  # display window name password address
  MENU_H=$(( $(on "$1" xdotool getwindowgeometry --shell "$2" | sed -n 's/^HEIGHT=//p') - 367 ))
  click_at "$1" "$2" 80 46
  on "$1" xdotool key ctrl+a type "$3"
  if [ -n "$4" ]; then
    click_at "$1" "$2" 150 76      # パスワード
    on "$1" xdotool type "$4"
  fi
  click_at "$1" "$2" 223 175
  window_named "$1" '接続先の指定' >/dev/null
  [ -n "$5" ] && on "$1" xdotool type "$5"
  on "$1" xdotool key Return
  sleep 2
}

# The lower ＯＫ of a client, the password dialog, and the password typed.
join_with() {  # display window password
  click_at "$1" "$2" 223 314
  local d
  d=$(window_named "$1" 'パスワードの入力')
  [ -n "$d" ] || fail ":$1 was not asked for the password"
  on "$1" xdotool type "$3"
  on "$1" xdotool key Return
}

in_lobby() {  # display window
  wait_caption "$1" "$2" '待合室'
  MENU_H=$(lobby_menu_height "$1" "$2")
}

say() {  # display window text
  click_at "$1" "$2" 200 $(( 283 + 154 ))
  on "$1" xdotool type "$3"
  on "$1" xdotool key Return
  sleep 0.5
}

start_display 1; DA=$DISPLAY_NUM
start_display 2; DB=$DISPLAY_NUM
start_display 3; DC=$DISPLAY_NUM
start_tarvik alice "$DA"; PA=${PIDS[-1]}
start_tarvik bob "$DB"
start_tarvik carol "$DC"
WA=$(window_named "$DA" '詳細設定')
WB=$(window_named "$DB" '詳細設定')
WC=$(window_named "$DC" '詳細設定')

# A hosts with the password.
to_session_choice "$DA" "$WA" Alice "$PASSWORD" ""
shot "$DA" private-alice-setup
click_at "$DA" "$WA" 223 314
in_lobby "$DA" "$WA"

# B: the list shows the lounge with its mark; a wrong password first.
to_session_choice "$DB" "$WB" Bob "" "127.0.0.1:$PORT"
shot "$DB" private-bob-list
join_with "$DB" "$WB" "akete"
box=$(window_named "$DB" 'セッションエラー')
[ -n "$box" ] || fail "B shows no box for the wrong password"
answer_box "$DB" "$box" private-bob-wrong
sleep 0.5
caption "$DB" "$WB" | grep -q '詳細設定' || fail "B left the set-up window after a wrong password"
grep -q -- "$PASSWORD" "$WORK/bob/log" "$WORK/alice/log" && fail "a password reached a log"
join_with "$DB" "$WB" "$PASSWORD"
in_lobby "$DB" "$WB"

to_session_choice "$DC" "$WC" Carol "" "127.0.0.1:$PORT"
join_with "$DC" "$WC" "$PASSWORD"
in_lobby "$DC" "$WC"
wait_caption "$DA" "$WA" '待合室 3/ 50　HOST'
wait_caption "$DC" "$WC" '待合室 3/ 50　p:'
say "$DC" "$WC" "carol in the private lounge"
shot "$DB" private-bob-lobby

# A is gone for good: B hosts, C follows, the two go on.
kill -KILL "$PA"
wait_caption "$DB" "$WB" '待合室 2/ 50　HOST'
wait_caption "$DC" "$WC" '待合室 2/ 50　p:'
say "$DB" "$WB" "bob hosts now"
# B typed the password: its address dialog offers no invite link and says why.
on "$DB" xdotool key F5
dialog=$(window_named "$DB" '参加用アドレス')
sleep 0.7
shot "$DB" private-bob-no-link
on "$DB" xdotool windowactivate --sync "$dialog" key Escape 2>/dev/null || on "$DB" xdotool key Escape
say "$DC" "$WC" "carol still here"
shot "$DC" private-carol-after
echo "ok"
