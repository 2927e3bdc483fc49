#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A lounge that no direct connection reaches, with real windows, in the
# relay lab: A (home 1, behind its provider's NAT and a router that maps
# nothing) hosts with the relay set and reads its relayed address from the
# address dialog's relay line; B (the phone, behind two NATs of its own)
# and C (home 2) have the same relay set and join by typing that address;
# they chat. A is killed: B, the oldest member, hosts at its own relayed
# address and C reaches it there; chat goes on.
#
# Usage: relay_game.sh path/to/Tarvik [screenshot-dir]
# Prints the join times through the relay and how long the host change takes.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../e2e/e2e_lib.sh"
REAL_TARVIK=$TARVIK
source "$HERE/relay_lab_lib.sh"
command -v xclip >/dev/null || lab_skip "xclip is not installed"
relay_lab_up || fail "the relay lab did not come up"

# The relayed address the address dialog (F5) shows, through its copy
# button (Alt+R).
relayed_address() {  # display window
  click_at "$1" "$2" 200 $(( 283 + 154 ))  # the chat box: keys go to this window
  on "$1" xdotool key F5
  dialog_named "$1" '参加用アドレス' >/dev/null
  for _ in $(seq 60); do
    on "$1" xdotool key alt+r
    local got
    got=$(on "$1" timeout 2 xclip -o -selection clipboard 2>/dev/null || true)
    if [[ $got =~ ^61\.10\.0\.100:[0-9]+$ ]]; then
      RELAYED=$got
      return 0
    fi
    sleep 0.25
  done
  shot "$1" relay-dialog-empty
  fail "the address dialog of :$1 shows no relayed address"
}
close_dialog() {  # display
  on "$1" xdotool key Escape
  sleep 0.3
}

# The chat log of a window changes when a line comes in: a digest of its
# pixels (460 x 120 from (10, 290) of the lobby's client area).
chat_digest() {  # display window
  local x0 y0
  read -r x0 y0 < <(origin "$1" "$2")
  on "$1" import -window root -crop "460x120+$(( x0 + 10 ))+$(( y0 + 290 ))" -depth 8 rgb:- | md5sum | cut -c1-32
}
# Says a line in one window; every other window named shows it.
say_to_all() {  # display window text display:window...
  local d=$1 w=$2 text=$3 other before=()
  shift 3
  for other in "$@"; do before+=("$(chat_digest "${other%%:*}" "${other##*:}")"); done
  say "$d" "$w" "$text"
  local i=0
  for other in "$@"; do
    local heard=""
    for _ in $(seq 50); do
      [ "$(chat_digest "${other%%:*}" "${other##*:}")" != "${before[$i]}" ] && { heard=1; break; }
      sleep 0.2
    done
    [ -n "$heard" ] || { shot "${other%%:*}" "relay-not-heard"; fail ":${other%%:*} did not show '$text'"; }
    i=$((i + 1))
  done
}

start_display 1; DA=$DISPLAY_NUM
start_display 2; DB=$DISPLAY_NUM
start_display 3; DC=$DISPLAY_NUM
TARVIK_RELAY=$(relay_lab_uri alice) start_in h1 alice "$DA"; PA=$TARVIK_PID
TARVIK_RELAY=$(relay_lab_uri bob) start_in ph bob "$DB"
TARVIK_RELAY=$(relay_lab_uri carol) start_in h2 carol "$DC"

WA=$(enter_lounge "$DA" Alice "")
MENU_H=$(lobby_menu_height "$DA" "$WA")
wait_caption "$DA" "$WA" '待合室 1/ 50　HOST'
relayed_address "$DA" "$WA"
A_RELAYED=$RELAYED
echo "A's dialog, relay line: $A_RELAYED"
sleep 0.6  # the dialog's next refresh has drawn the line's note
shot "$DA" relay-address-dialog
close_dialog "$DA"

joined_at=$(date +%s%N)
WB=$(enter_lounge "$DB" Bob "$A_RELAYED")
echo "B joined through the relay in $(( ($(date +%s%N) - joined_at) / 1000000 )) ms (a 2 s search wait included)"
joined_at=$(date +%s%N)
WC=$(enter_lounge "$DC" Carol "$A_RELAYED")
echo "C joined through the relay in $(( ($(date +%s%N) - joined_at) / 1000000 )) ms (a 2 s search wait included)"
wait_caption "$DA" "$WA" '待合室 3/ 50　HOST'
wait_caption "$DB" "$WB" '待合室 3/ 50　p:'
wait_caption "$DC" "$WC" '待合室 3/ 50　p:'
say_to_all "$DC" "$WC" "carol from home 2" "$DA:$WA" "$DB:$WB"
say_to_all "$DA" "$WA" "alice behind two NATs" "$DB:$WB" "$DC:$WC"
say_to_all "$DB" "$WB" "bob on the phone" "$DA:$WA" "$DC:$WC"
shot "$DC" relay-carol-joined

# A vanishes: B hosts at its own relayed address, C follows there.
kill -9 "$PA"
killed=$(date +%s%N)
wait_caption "$DB" "$WB" '待合室 2/ 50　HOST' 200
wait_caption "$DC" "$WC" '待合室 2/ 50　p:' 200
echo "B hosts and C is back $(( ($(date +%s%N) - killed) / 1000000 )) ms after A was killed"
say_to_all "$DC" "$WC" "carol after the change" "$DB:$WB"
say_to_all "$DB" "$WB" "bob hosts now" "$DC:$WC"
shot "$DB" relay-bob-hosts
relayed_address "$DB" "$WB"
echo "B's dialog, relay line: $RELAYED"
shot "$DB" relay-address-dialog-b
close_dialog "$DB"
echo "ok"
