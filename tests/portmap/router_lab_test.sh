#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The port mapper against real routers (miniupnpd) in the router lab: UPnP
# behind router 1, NAT-PMP behind router 2, a peer on the internet reaching
# both homes through their mappings, a taken port skipped, and every mapping
# gone from the router once the mapper ends.
#   router_lab_test.sh PORTMAP_PROBE
set -euo pipefail
PROBE=$(realpath "$1")
source "$(dirname "$0")/lab_lib.sh"

fail() {
  echo "FAIL: $*" >&2
  [ -n "$LAB_DIR" ] && tail -n 20 "$LAB_DIR"/*.log >&2
  exit 1
}

lab_up || fail "lab did not come up"

# A TCP service in a home that greets whoever connects.
serve_greeting() {  # home port
  lab_spawn ip netns exec "$(lab_ns "$1")" python3 -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", int(sys.argv[1]))); s.listen(4)
while True:
    c, _ = s.accept(); c.sendall(b"hello from " + sys.argv[2].encode() + b"\n"); c.close()
' "$2" "$1"
}

# What the internet peer reads at address:port ("" when it cannot connect).
greeting_at() {  # address port
  lab_in c python3 -c '
import socket, sys
try:
    s = socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=3)
    print(s.makefile().readline().strip())
except OSError as e:
    print(e, file=sys.stderr)
    print("")
' "$1" "$2"
}

# Starts the probe in a home; its first line goes to the variable named $3.
# Its input is a fifo held open by this shell on the fd in $4 (7 to 9).
start_probe() {  # home port result_var fd
  local fifo="$LAB_DIR/probe-$1-$2.in" out="$LAB_DIR/probe-$1-$2.log"
  mkfifo "$fifo"
  # Opened both ways first, so that neither side waits for the other; no
  # probe inherits these ends, so closing one ends that probe's input.
  eval "exec $4<>\"$fifo\""
  lab_spawn ip netns exec "$(lab_ns "$1")" "$PROBE" "$2" <"$fifo" >"$out" 2>&1
  for _ in $(seq 1 100); do
    [ -s "$out" ] && break
    sleep 0.1
  done
  printf -v "$3" '%s' "$(head -n1 "$out")"
}
stop_probe() {  # home port fd
  eval "exec $3>&-"
  local out="$LAB_DIR/probe-$1-$2.log"
  for _ in $(seq 1 100); do
    grep -q released "$out" && return 0
    sleep 0.1
  done
  fail "the probe in $1 did not end"
}

serve_greeting h1 27830
serve_greeting h2 27830
sleep 0.5
[ -z "$(greeting_at 61.10.0.1 27830)" ] || fail "home 1 reachable before any mapping"

# UPnP behind router 1.
start_probe h1 27830 r1_line 7
echo "router 1: $r1_line"
[[ $r1_line == "mapped 61.10.0.1:27830 UPnP "* ]] || fail "home 1 not mapped over UPnP: $r1_line"
[ "$(greeting_at 61.10.0.1 27830)" = "hello from h1" ] || fail "the internet does not reach home 1"
lab_mappings 1 | grep -q -- "--dport 27830 " || fail "router 1 lists no mapping"

# NAT-PMP behind router 2 (its UPnP is off).
start_probe h2 27830 r2_line 8
echo "router 2: $r2_line"
[[ $r2_line == "mapped 61.10.0.2:"*" NAT-PMP "* ]] || fail "home 2 not mapped over NAT-PMP: $r2_line"
r2_port=${r2_line#mapped 61.10.0.2:}
r2_port=${r2_port%% *}
[ "$(greeting_at 61.10.0.2 "$r2_port")" = "hello from h2" ] || fail "the internet does not reach home 2"

# Another machine of home 1 already holds outside port 27840: the next one
# is used.
lab_in h1 upnpc -e other -a 192.168.1.77 5000 27840 TCP >/dev/null 2>&1 || fail "upnpc could not map"
serve_greeting h1 27840
sleep 0.3
start_probe h1 27840 taken_line 9
echo "router 1, port taken: $taken_line"
[[ $taken_line == "mapped 61.10.0.1:27841 UPnP "* ]] || fail "taken port not skipped: $taken_line"
[ "$(greeting_at 61.10.0.1 27841)" = "hello from h1" ] || fail "the skipped-to port does not lead home"

# Ending the mapper removes its mappings, and only its own.
stop_probe h1 27830 7
stop_probe h1 27840 9
stop_probe h2 27830 8
lab_mappings 1 | grep -q -- "--dport 27830 " && fail "router 1 still maps 27830"
lab_mappings 1 | grep -q -- "--dport 27841 " && fail "router 1 still maps 27841"
lab_mappings 1 | grep -q -- "--dport 27840 " || fail "the other program's mapping went too"
lab_mappings 2 | grep -q -- "--dport $r2_port " && fail "router 2 still maps $r2_port"
[ -z "$(greeting_at 61.10.0.1 27830)" ] || fail "home 1 still reachable after the mapping ended"

# A program that ends while the router is still being searched for does not
# wait for the search (about 2 s where no router answers, as on the
# internet side), and maps nothing after it ended. The limit is generous:
# it only shows a hang.
for where in c h1; do
  ended=$(lab_in "$where" "$PROBE" 27850 at-once)
  echo "$where: $ended while searching"
  ms=${ended#ended in }
  ms=${ms%% *}
  [ "$ms" -lt 1000 ] || fail "ending in $where waited for the router search: $ended"
done
lab_mappings 1 | grep -q -- "--dport 27850 " && fail "a mapping was made after the program ended"
echo "PASS"
