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

# Inside the lab the routers are the only ones asked: home 2's maps, home
# 1's and the phone's have nothing that would.
export TARVIK_PORTMAP=on

# The relayed address the address dialog (F5) shows, through its copy
# button (Alt+R).
relayed_address() {  # display window
  copied_address "$1" "$2" alt+r '^61\.10\.0\.100:[0-9]+$' relay-dialog-empty
  RELAYED=$COPIED
}

# Says a line in one window; every other window named shows it in its chat
# log within fifteen looks (about a second each).
say_to_all() {  # display window text display:window...
  say "$1" "$2" "$3"
  local other log
  for other in "${@:4}"; do
    for _ in $(seq 15); do
      log=$(chat_log "${other%%:*}" "${other##*:}")
      [[ $log == *"$3"* ]] && continue 2
      sleep 0.1
    done
    shot "${other%%:*}" relay-not-heard
    fail ":${other%%:*} did not show '$3': $log"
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
# The relayed address stays while members come through it; by now the
# dialog also says what the router search found.
relayed_address "$DA" "$WA"
[ "$RELAYED" = "$A_RELAYED" ] || fail "A's relayed address went from $A_RELAYED to $RELAYED"
shot "$DA" relay-address-dialog
close_dialog "$DA"

# A vanishes: B hosts at its own relayed address, C follows there.
kill -9 "$PA"
wait "$PA" 2>/dev/null || true
killed=$(date +%s%N)
wait_caption "$DB" "$WB" '待合室 2/ 50　HOST' 200
wait_caption "$DC" "$WC" '待合室 2/ 50　p:' 200
echo "B hosts and C is back $(( ($(date +%s%N) - killed) / 1000000 )) ms after A was killed"
say_to_all "$DC" "$WC" "carol after the change" "$DB:$WB"
say_to_all "$DB" "$WB" "bob hosts now" "$DC:$WC"
shot "$DB" relay-bob-hosts
shot "$DC" relay-carol-after-change
relayed_address "$DB" "$WB"
echo "B's dialog, relay line: $RELAYED"
shot "$DB" relay-address-dialog-b
close_dialog "$DB"
echo "ok"
