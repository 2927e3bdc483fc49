#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Invite links with real windows. A hosts a private lounge with a drawn key
# and copies the link from the address dialog. B starts with the link
# (`Tarvik LINK`) and is in the lobby without any prompt. C, already running,
# gets the link from the desktop (xdg-open, which finds Tarvik through the
# desktop entry in a data folder of the test's own) and joins. A link with one
# character changed is refused with its message, and D stays in the set-up.
#
# Usage: invite_link.sh path/to/Tarvik path/to/tarvik.desktop.in [screenshot-dir]
set -euo pipefail
DESKTOP_IN=$(realpath "$2")
source "$(dirname "$0")/e2e_lib.sh" "$1" "${3:-}"
command -v xclip >/dev/null || { echo "xclip is not installed"; exit 77; }

in_lobby() {  # display window
  wait_caption "$1" "$2" '待合室'
  MENU_H=$(lobby_menu_height "$1" "$2")
}

# Nothing of a key or a link may reach a log.
no_secret_in_logs() {
  local body=${LINK#tarvik:}
  ! grep -rqF -- "${body:8:24}" "$WORK"/*/log || fail "a link reached a log"
}

start_display 1; DA=$DISPLAY_NUM
start_display 2; DB=$DISPLAY_NUM
start_display 3; DC=$DISPLAY_NUM
start_display 4; DD=$DISPLAY_NUM
start_tarvik alice "$DA"
WA=$(window_named "$DA" '詳細設定')

# A: name, the LAN search (nobody), サーバー with "鍵を自動で作る", the lower ＯＫ.
MENU_H=$(( $(on "$DA" xdotool getwindowgeometry --shell "$WA" | sed -n 's/^HEIGHT=//p') - 367 ))
click_at "$DA" "$WA" 80 46
on "$DA" xdotool key ctrl+a type Alice
click_at "$DA" "$WA" 223 175
window_named "$DA" '接続先の指定' >/dev/null
on "$DA" xdotool key Return
sleep 2
click_at "$DA" "$WA" 172 287      # 鍵を自動で作る
shot "$DA" invite-alice-setup
click_at "$DA" "$WA" 223 314
in_lobby "$DA" "$WA"

# The address dialog: no outside address here, so Enter copies the link.
click_at "$DA" "$WA" 200 $(( 283 + 154 ))
on "$DA" xdotool key F5
window_named "$DA" '参加用アドレス' >/dev/null
LINK=""
for _ in $(seq 40); do
  on "$DA" xdotool key Return
  LINK=$(on "$DA" timeout 2 xclip -o -selection clipboard 2>/dev/null || true)
  [[ $LINK == tarvik:* ]] && break
  sleep 0.25
done
[[ $LINK == tarvik:* ]] || fail "the address dialog copied no link"
shot "$DA" invite-alice-dialog
on "$DA" xdotool key Escape
echo "link: ${#LINK} characters"

# B: started with the link, in the lobby with no prompt on the way.
mkdir -p "$WORK/bob"
(cd "$WORK/bob" && with_script env DISPLAY=":$DB" XDG_RUNTIME_DIR="$WORK/bob" "$TARVIK" "$LINK" >"$WORK/bob/log" 2>&1) &
PIDS+=($!)
WB=$(window_named "$DB" '待合室|詳細設定')
for _ in $(seq 100); do
  on "$DB" xdotool search --onlyvisible --name 'パスワード|接続先の指定|セッションエラー|招待リンク' >/dev/null 2>&1 &&
    fail "B was asked something on the way in"
  caption "$DB" "$WB" | grep -q '待合室' && break
  sleep 0.1
done
in_lobby "$DB" "$WB"
wait_caption "$DA" "$WA" '待合室 2/ 50　HOST'
shot "$DB" invite-bob-lobby

# C runs already; the desktop hands it the link.
XDG="$WORK/xdg"
mkdir -p "$XDG/applications"
sed "s|@TARVIK_EXEC_DIR@/Tarvik|$TARVIK|; s|^TryExec=.*||" "$DESKTOP_IN" >"$XDG/applications/tarvik.desktop"
update-desktop-database "$XDG/applications"
open_link() {  # name display link
  (cd "$WORK/$1" && env DISPLAY=":$2" XDG_RUNTIME_DIR="$WORK/$1" XDG_DATA_HOME="$XDG" XDG_DATA_DIRS="$XDG" \
     XDG_CONFIG_HOME="$WORK/xdg-config" XDG_CURRENT_DESKTOP= BROWSER=false timeout 20 xdg-open "$3") ||
    fail "xdg-open could not hand the link on"
}
start_tarvik carol "$DC"
WC=$(window_named "$DC" '詳細設定')
MENU_H=$(( $(on "$DC" xdotool getwindowgeometry --shell "$WC" | sed -n 's/^HEIGHT=//p') - 367 ))
click_at "$DC" "$WC" 80 46
on "$DC" xdotool key ctrl+a type Carol
open_link carol "$DC" "$LINK"
in_lobby "$DC" "$WC"
wait_caption "$DA" "$WA" '待合室 3/ 50　HOST'
shot "$DC" invite-carol-lobby

# D runs already too; a link with one character changed is refused.
start_tarvik dave "$DD"
WD=$(window_named "$DD" '詳細設定')
i=$(( ${#LINK} / 2 ))
c=${LINK:$i:1}; [ "$c" = A ] && n=B || n=A
BAD="${LINK:0:$i}$n${LINK:$((i + 1))}"
open_link dave "$DD" "$BAD"
box=$(window_named "$DD" '招待リンク')
[ -n "$box" ] || fail "D shows no box for the changed link"
answer_box "$DD" "$box" invite-dave-refused
sleep 0.5
caption "$DD" "$WD" | grep -q '詳細設定' || fail "D left the set-up window"
[ ! -e "$WORK/dave/name.det" ] || fail "the refused link changed D's name file"
wait_caption "$DA" "$WA" '待合室 3/ 50　HOST'
no_secret_in_logs
echo "ok"
