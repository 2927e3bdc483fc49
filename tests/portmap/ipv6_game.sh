#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# IPv6 straight through, with real windows, in the router lab's IPv6 layout:
# B hosts in home 2 and its address dialog shows both lines, the IPv4 one
# through router 2's mapping and the IPv6 one that router 2 opened; A (home
# 1, IPv4 only behind the provider's translation) cannot reach B over IPv6
# and joins by the IPv4 line; C (IPv6 only) joins by the IPv6 line through
# the pinhole; they chat; B quits normally and its pinholes are gone from
# router 2. Then a host change over IPv6: a fresh B hosts, D (home 3, both
# ways) joins first, then C; B is killed; D hosts and C reaches it through
# the pinhole D asked router 3 for.
#
# Usage: ipv6_game.sh path/to/Tarvik [screenshot-dir]
# Prints how long each join and the host change take.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../e2e/e2e_lib.sh"
REAL_TARVIK=$TARVIK
source "$HERE/lab_lib.sh"
lab_up_ipv6 || fail "the lab did not come up"
command -v xclip >/dev/null || lab_skip "xclip is not installed"

# Inside the lab the routers are the only ones asked.
export TARVIK_PORTMAP=on

# The address dialog (F5): waits until both lines show what is expected and
# reads them through their copy buttons (Enter: the IPv4 line; Alt+6: the
# IPv6 line) into SHARED4 and SHARED6.
shared_addresses() {  # display window ipv4_pattern ipv6_pattern shot
  click_at "$1" "$2" 200 $(( 283 + 154 ))  # the chat box: keys go to this window
  on "$1" xdotool key F5
  dialog_named "$1" '参加用アドレス' >/dev/null
  local got4="" got6=""
  # Each key press is given a moment to reach the clipboard before it is
  # read: the two buttons take turns on it.
  for _ in $(seq 60); do
    on "$1" xdotool key Return
    sleep 0.2
    got4=$(on "$1" timeout 2 xclip -o -selection clipboard 2>/dev/null || true)
    on "$1" xdotool key alt+6
    sleep 0.2
    got6=$(on "$1" timeout 2 xclip -o -selection clipboard 2>/dev/null || true)
    [[ $got4 =~ $3 && $got6 =~ $4 ]] && break
    sleep 0.25
  done
  shot "$1" "$5"
  [[ $got4 =~ $3 ]] || fail "the IPv4 line of :$1 shows '$got4'"
  [[ $got6 =~ $4 ]] || fail "the IPv6 line of :$1 shows '$got6'"
  SHARED4=$got4
  SHARED6=$got6
  on "$1" xdotool key Escape
  sleep 0.3
}

# The chat log holds every line given.
chat_shows() {  # display window line...
  local log line
  log=$(chat_log "$1" "$2")
  for line in "${@:3}"; do
    [[ $log == *"$line"* ]] || fail "the chat of :$1 lacks '$line': $log"
  done
}

ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

start_display 1; DA=$DISPLAY_NUM
start_display 2; DB=$DISPLAY_NUM
start_display 3; DC=$DISPLAY_NUM
start_display 4; DD=$DISPLAY_NUM

# ---- B hosts in home 2; A over IPv4, C over IPv6 ----
start_in h2 bob "$DB"; PB=$TARVIK_PID
WB=$(enter_lounge "$DB" Bob "")
MENU_H=$(lobby_menu_height "$DB" "$WB")
wait_caption "$DB" "$WB" '待合室 1/ 50　HOST'
shared_addresses "$DB" "$WB" "^61\.10\.0\.2:$PORT\$" "^\[2001:db8:2:2::2\]:$PORT\$" ipv6-dialog-b
echo "B's dialog: $SHARED4 and $SHARED6"
B4=$SHARED4 B6=$SHARED6
lab_pinholes 2 | grep -q -- "-d 2001:db8:2:2::2/128 -p tcp -m tcp --dport $PORT " || fail "no TCP pinhole on router 2"
lab_pinholes 2 | grep -q -- "-d 2001:db8:2:2::2/128 -p udp -m udp --dport $PORT " || fail "no UDP pinhole on router 2"

# Home 1 has no IPv6: B's IPv6 line leads nowhere from there.
lab_in h1 python3 -c '
import socket, sys
try:
    socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=2)
except OSError:
    sys.exit(0)
sys.exit(1)' 2001:db8:2:2::2 "$PORT" || fail "home 1 reached B over IPv6"

start_in h1 alice "$DA"
joined_at=$(date +%s%N)
WA=$(enter_lounge "$DA" Alice "$B4")
echo "A joined over IPv4 through router 2's mapping (and two translations of its own) in $(ms_since "$joined_at") ms (a 2 s search wait included)"
start_in c6 carol "$DC"
joined_at=$(date +%s%N)
WC=$(enter_lounge "$DC" Carol "$B6")
echo "C joined over IPv6 through router 2's pinhole in $(ms_since "$joined_at") ms (a 2 s search wait included)"
wait_caption "$DB" "$WB" '待合室 3/ 50　HOST'
wait_caption "$DA" "$WA" '待合室 3/ 50　p:'
wait_caption "$DC" "$WC" '待合室 3/ 50　p:'
say "$DC" "$WC" "carol over ipv6"
say "$DA" "$WA" "alice over ipv4"
say "$DB" "$WB" "bob hosts both"
for d in "$DA $WA" "$DB $WB" "$DC $WC"; do
  chat_shows $d "carol over ipv6" "alice over ipv4" "bob hosts both"
done
shot "$DC" ipv6-carol-joined
shot "$DA" ipv6-alice-joined
through=$(ip6t r2 -t filter -L MINIUPNPD -n -v -x | awk '/ACCEPT/ && /tcp/ {s += $1} END {print s + 0}')
[ "$through" -gt 0 ] || fail "nothing came in through router 2's pinhole"

# A and C leave; B quits normally: its pinholes are gone from router 2.
close_window "$DA" "$WA"
close_window "$DC" "$WC"
wait_caption "$DB" "$WB" '待合室 1/ 50　HOST' 100
close_window "$DB" "$WB"
for _ in $(seq 50); do
  [ -z "$(lab_pinholes 2)" ] && break
  sleep 0.1
done
[ -z "$(lab_pinholes 2)" ] || fail "B's pinholes stayed on router 2 after it quit: $(lab_pinholes 2)"
wait "$PB" 2>/dev/null || true

# ---- a host change over IPv6 ----
start_in h2 bob2 "$DB"; PB=$TARVIK_PID
WB=$(enter_lounge "$DB" Bob "")
wait_caption "$DB" "$WB" '待合室 1/ 50　HOST'
shared_addresses "$DB" "$WB" "^61\.10\.0\.2:$PORT\$" "^\[2001:db8:2:2::2\]:$PORT\$" ipv6-dialog-b-again
start_in h3 dave "$DD"
WD=$(enter_lounge "$DD" Dave "$SHARED6")
start_in c6 carol2 "$DC"
WC=$(enter_lounge "$DC" Carol "$SHARED6")
wait_caption "$DB" "$WB" '待合室 3/ 50　HOST'
# D opens the port where it would host: give router 3 the moment it takes.
for _ in $(seq 100); do
  [ -n "$(lab_pinholes 3)" ] && break
  sleep 0.1
done
lab_pinholes 3 | grep -q -- "-d 2001:db8:3:3::2/128 -p tcp " || fail "D has no pinhole on router 3: $(lab_pinholes 3)"
sleep 1  # D's address list reaches C through B

kill -9 "$PB"
killed=$(date +%s%N)
wait_caption "$DD" "$WD" '待合室 2/ 50　HOST' 200
wait_caption "$DC" "$WC" '待合室 2/ 50　p:' 200
echo "D hosts and C is back over IPv6 $(ms_since "$killed") ms after B was killed"
through=$(ip6t r3 -t filter -L MINIUPNPD -n -v -x | awk '/ACCEPT/ && /tcp/ {s += $1} END {print s + 0}')
[ "$through" -gt 0 ] || fail "nothing came in through router 3's pinhole"
say "$DC" "$WC" "carol after the change"
say "$DD" "$WD" "dave hosts now"
chat_shows "$DC" "$WC" "carol after the change" "dave hosts now"
chat_shows "$DD" "$WD" "carol after the change" "dave hosts now"
shot "$DC" ipv6-carol-after-change
shot "$DD" ipv6-dave-hosts
echo "ok"
