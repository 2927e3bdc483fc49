#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The port mapper against real routers (miniupnpd) in the router lab: UPnP
# behind router 1, NAT-PMP behind router 2, a peer on the internet reaching
# both homes through their mappings, a taken port skipped, and every mapping
# gone from the router once the mapper ends. Then, in the IPv6 layout: a
# pinhole in router 2's IPv6 firewall that lets the IPv6-only peer in, moved
# to the new address when the prefix changes and closed when the mapper
# ends; nothing asked where there is no IPv6.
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

# A TCP service in a home that greets whoever connects, over IPv4 or IPv6.
serve_greeting() {  # home port
  lab_spawn ip netns exec "$(lab_ns "$1")" python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET6); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
s.bind(("::", int(sys.argv[1]))); s.listen(4)
while True:
    c, _ = s.accept(); c.sendall(b"hello from " + sys.argv[2].encode() + b"\n"); c.close()
' "$2" "$1"
}

# What a peer on the internet (c unless named) reads at address:port (""
# when it cannot connect).
greeting_at() {  # address port [peer]
  lab_in "${3:-c}" python3 -c '
import socket, sys
try:
    s = socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=2)
    print(s.makefile().readline().strip())
except OSError as e:
    print(e, file=sys.stderr)
    print("")
' "$1" "$2"
}

# Starts the probe in a home; its first line goes to the variable named $3,
# its second (the IPv6 side) to PROBE_IPV6. Its input is a fifo held open
# by this shell on the fd in $4 (7 to 9).
start_probe() {  # home port result_var fd
  local fifo="$LAB_DIR/probe-$1-$2.in" out="$LAB_DIR/probe-$1-$2.log"
  mkfifo "$fifo"
  # Opened both ways first, so that neither side waits for the other; no
  # probe inherits these ends, so closing one ends that probe's input.
  eval "exec $4<>\"$fifo\""
  lab_spawn ip netns exec "$(lab_ns "$1")" "$PROBE" "$2" <"$fifo" >"$out" 2>&1
  for _ in $(seq 1 200); do
    [ "$(wc -l <"$out")" -ge 2 ] && break
    sleep 0.1
  done
  printf -v "$3" '%s' "$(head -n1 "$out")"
  PROBE_IPV6=$(sed -n 2p "$out")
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

# ---- IPv6 ----
lab_down
lab_up_ipv6 || fail "the IPv6 lab did not come up"
serve_greeting h2 27830
sleep 0.5
[ -z "$(greeting_at 2001:db8:2:2::2 27830 c6)" ] || fail "router 2 let IPv6 in unasked"

start_probe h2 27830 r2_line 7
echo "router 2: $r2_line / $PROBE_IPV6"
[[ $r2_line == "mapped 61.10.0.2:27830 UPnP "* ]] || fail "home 2 not mapped over UPnP: $r2_line"
[ "$PROBE_IPV6" = "pinhole 2001:db8:2:2::2" ] || fail "no pinhole for home 2's global address: $PROBE_IPV6"
lab_pinholes 2 | grep -q -- "-d 2001:db8:2:2::2/128 -p tcp -m tcp --dport 27830 " ||
  fail "router 2 lists no pinhole: $(lab_pinholes 2)"
[ "$(greeting_at 2001:db8:2:2::2 27830 c6)" = "hello from h2" ] || fail "the IPv6-only peer does not reach home 2"

# The provider hands out a new prefix: the old address is given up, and a
# pinhole is opened for the new one (the addresses are read every 10 s).
# The old one cannot be closed from the new address (the router lets only
# its owner do that): it leads nowhere now and ends with its lease.
ip -n "$(lab_ns r2)" -6 addr add 2001:db8:2:9::1/64 dev lan nodad
ip -n "$(lab_ns h2)" -6 addr add 2001:db8:2:9::2/64 dev eth0 nodad
ip -n "$(lab_ns h2)" -6 addr change 2001:db8:2:2::2/64 dev eth0 preferred_lft 0
moved_at=$(date +%s%N)
for _ in $(seq 1 150); do
  lab_pinholes 2 | grep -q -- "-d 2001:db8:2:9::2/128 " && break
  sleep 0.1
done
echo "router 2: pinhole for the new prefix after $(( ($(date +%s%N) - moved_at) / 1000000 )) ms"
lab_pinholes 2 | grep -q -- "-d 2001:db8:2:9::2/128 -p tcp -m tcp --dport 27830 " ||
  fail "no pinhole for the new address: $(lab_pinholes 2)"
[ "$(greeting_at 2001:db8:2:9::2 27830 c6)" = "hello from h2" ] || fail "the new address is not reached"

# Home 1 has neither IPv6 nor a router that answers: nothing is asked, and
# the probe says so.
start_probe h1 27830 r1_line 8
echo "router 1: $r1_line / $PROBE_IPV6"
[[ $r1_line == "none no-router"* ]] || fail "home 1 behind the provider's translation: $r1_line"
[ "$PROBE_IPV6" = "no-ipv6" ] || fail "home 1 has no IPv6: $PROBE_IPV6"

# A port below 1024 is not asked for: the address is still known.
start_probe h3 80 r3_line 9
echo "router 3, port 80: $r3_line / $PROBE_IPV6"
[ "$PROBE_IPV6" = "unconfirmed refused 2001:db8:3:3::2" ] || fail "port 80 in home 3: $PROBE_IPV6"
[ -z "$(lab_pinholes 3)" ] || fail "router 3 opened something: $(lab_pinholes 3)"

# Ending the mapper closes the pinhole.
stop_probe h2 27830 7
stop_probe h1 27830 8
stop_probe h3 80 9
lab_pinholes 2 | grep -q -- "-d 2001:db8:2:9::2/128 " && fail "router 2 still holds the pinhole: $(lab_pinholes 2)"
[ -z "$(greeting_at 2001:db8:2:9::2 27830 c6)" ] || fail "home 2 still reachable over IPv6 after the end"
echo "PASS"
