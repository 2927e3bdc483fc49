#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Internet play through home routers, with real windows, in the router lab:
# A hosts in home 1 and reads the address to share from its address dialog;
# another machine of home 1 already holds the session's TCP port on router 1,
# so A's session port is mapped to another outside port than its own;
# B (home 2, behind the NAT-PMP router) and C (straight on the internet) join
# by that address all the same; they chat. A is killed: B, the oldest member, hosts from
# behind its router and C reaches it through B's mapping. A comes back in
# home 1, joins B by the address B's dialog shows, and quits normally: its
# mapping is gone from router 1's table.
#
# Usage: router_game.sh path/to/Tarvik [screenshot-dir]
# Prints how long the join through a router and the host change take.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../e2e/e2e_lib.sh"
REAL_TARVIK=$TARVIK
source "$HERE/lab_lib.sh"
lab_up || fail "the lab did not come up"
command -v xclip >/dev/null || lab_skip "xclip is not installed"

# Inside the lab the routers are the only ones asked.
export TARVIK_PORTMAP=on

# What the address dialog (F5) shows, through its copy button (Enter).
shared_address() {  # display window
  copied_address "$1" "$2" Return '^61\.10\.0\.[0-9]+:[0-9]+$' router-dialog-empty
  SHARED=$COPIED
}

# Another machine of home 1 holds outside TCP port $PORT (the session port)
# on router 1: A's session port goes out under the next number.
lab_in h1 upnpc -e other -a 192.168.1.77 "$PORT" "$PORT" TCP >/dev/null 2>&1 || fail "upnpc could not map"

start_display 1; DA=$DISPLAY_NUM
start_display 2; DB=$DISPLAY_NUM
start_display 3; DC=$DISPLAY_NUM
start_in h1 alice "$DA"; PA=$TARVIK_PID
start_in h2 bob "$DB"
start_in c carol "$DC"

WA=$(enter_lounge "$DA" Alice "")
MENU_H=$(lobby_menu_height "$DA" "$WA")
wait_caption "$DA" "$WA" '待合室 1/ 50　HOST'
shared_address "$DA" "$WA"
A_ADDR=$SHARED
echo "A's dialog: $A_ADDR"
[[ $A_ADDR == 61.10.0.1:* ]] || fail "A shares $A_ADDR, not router 1's outside address"
shot "$DA" router-address-dialog
close_dialog "$DA"
# The session port went out under the next number; the search port (UDP)
# under its own.
lab_mappings 1 | grep -q -- "-p tcp -m tcp --dport $(( PORT + 1 )) " ||
  fail "router 1 does not map A's session port at $(( PORT + 1 )): $(lab_mappings 1)"
[ "$A_ADDR" = "61.10.0.1:$PORT" ] || fail "A shares $A_ADDR, not its search port $PORT"

joined_at=$(date +%s%N)
WB=$(enter_lounge "$DB" Bob "$A_ADDR")
echo "B joined through router 1 (outside TCP port differs) in $(( ($(date +%s%N) - joined_at) / 1000000 )) ms (a 2 s search wait included)"
joined_at=$(date +%s%N)
WC=$(enter_lounge "$DC" Carol "$A_ADDR")
echo "C joined from the internet in $(( ($(date +%s%N) - joined_at) / 1000000 )) ms (a 2 s search wait included)"
wait_caption "$DA" "$WA" '待合室 3/ 50　HOST'
wait_caption "$DB" "$WB" '待合室 3/ 50　p:'
wait_caption "$DC" "$WC" '待合室 3/ 50　p:'
say "$DC" "$WC" "carol from the internet"
say "$DA" "$WA" "alice at home"
say "$DB" "$WB" "bob at home too"
shot "$DC" router-carol-joined

# B maps the port it would host on; give its router the moment it takes.
for _ in $(seq 50); do
  [ -n "$(lab_mappings 2)" ] && break
  sleep 0.1
done
[ -n "$(lab_mappings 2)" ] || fail "B has no mapping on router 2"

# A vanishes: B hosts behind router 2, C follows through B's mapping.
kill -9 "$PA"
killed=$(date +%s%N)
wait_caption "$DB" "$WB" '待合室 2/ 50　HOST' 200
wait_caption "$DC" "$WC" '待合室 2/ 50　p:' 200
echo "B hosts and C is back $(( ($(date +%s%N) - killed) / 1000000 )) ms after A was killed"
through=$(ipt r2 -t nat -L MINIUPNPD -n -v -x | awk '/DNAT/ && /tcp/ {s += $1} END {print s + 0}')
[ "$through" -gt 0 ] || fail "nothing came in through router 2's mapping"
say "$DC" "$WC" "carol after the change"
say "$DB" "$WB" "bob hosts now"
shot "$DC" router-carol-after-change

# A's killed client left its mappings behind until their lease ends; a fresh
# A in home 1 joins B by the address B's dialog shows, then quits normally.
before=$(lab_mappings 1 | wc -l)
shared_address "$DB" "$WB"
B_ADDR=$SHARED
echo "B's dialog: $B_ADDR"
[[ $B_ADDR == 61.10.0.2:* ]] || fail "B shares $B_ADDR, not router 2's outside address"
shot "$DB" router-address-dialog-b
close_dialog "$DB"
start_in h1 alice2 "$DA"
WA=$(enter_lounge "$DA" Alice "$B_ADDR")
wait_caption "$DB" "$WB" '待合室 3/ 50　HOST'
for _ in $(seq 50); do
  [ "$(lab_mappings 1 | wc -l)" -gt "$before" ] && break
  sleep 0.1
done
[ "$(lab_mappings 1 | wc -l)" -gt "$before" ] || fail "the new A has no mapping on router 1"
close_window "$DA" "$WA"
for _ in $(seq 50); do
  [ "$(lab_mappings 1 | wc -l)" -eq "$before" ] && break
  sleep 0.1
done
[ "$(lab_mappings 1 | wc -l)" -eq "$before" ] || fail "A's mapping stayed on router 1 after it quit: $(lab_mappings 1)"
wait_caption "$DB" "$WB" '待合室 2/ 50　HOST' 100
echo "ok"
