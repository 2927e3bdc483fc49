#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A lounge nobody reaches directly, in the relay lab: A (home 1, behind its
# provider's NAT and a router that maps nothing) hosts with the relay set;
# B (the phone, behind two NATs of its own) and C (home 2) join by the
# relayed address A has; chat goes all ways. A is killed: B, the oldest
# member, hosts at its own relayed address, C reaches it there, and chat
# goes on. Then D hosts in home 2 behind a port forward that the phone's
# carrier drops every SYN to: E on the phone joins D's address through the
# relay after the short direct try. Prints the join times through the relay
# and what a chat line costs the relay in bytes.
#
# Usage: relay_session_lab.sh path/to/session_peer
set -euo pipefail
PEER=$1
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/relay_lab_lib.sh"
relay_lab_up || exit 1

fail() {
  echo "FAIL: $*"
  local p
  for p in a b c d e; do [ -f "$LAB_DIR/$p-out" ] && { echo "--- $p"; tail -20 "$LAB_DIR/$p-out"; }; done
  echo "--- relay log"
  relay_lab_log | tail -30
  exit 1
}

# A player: session_peer in namespace NS, fed from a pipe this script
# holds open on descriptor FD, its lines in $LAB_DIR/NAME-out.
player() {  # name namespace fd relay-user (- for none) [port]
  local name=$1 ns=$2 fd=$3 user=$4 port=${5:-27830}
  mkfifo "$LAB_DIR/$name-in"
  eval "exec $fd<>\"$LAB_DIR/$name-in\""
  local relay=""
  [ "$user" != - ] && relay=$(relay_lab_uri "$user")
  TARVIK_RELAY=$relay lab_spawn ip netns exec "$(lab_ns "$ns")" "$PEER" "$port" \
    <"$LAB_DIR/$name-in" >"$LAB_DIR/$name-out" 2>&1
  eval "${name}_pid=\$!"
}
tell() { echo "$2" >"$LAB_DIR/$1-in"; }
# The first line of NAME's output matching PATTERN after line FROM, within LIMIT seconds.
await() {  # name pattern limit [from]
  local name=$1 pattern=$2 limit=$3 from=${4:-0} got
  for _ in $(seq $((limit * 10))); do
    got=$(tail -n +"$((from + 1))" "$LAB_DIR/$name-out" | grep -m1 -E "$pattern" || true)
    [ -n "$got" ] && { echo "$got"; return 0; }
    sleep 0.1
  done
  return 1
}
lines() { wc -l <"$LAB_DIR/$1-out"; }
relay_bytes() {  # in and out on the relay's one interface
  local rx tx
  read -r rx < <(lab_in relay cat /sys/class/net/eth0/statistics/rx_bytes)
  read -r tx < <(lab_in relay cat /sys/class/net/eth0/statistics/tx_bytes)
  echo $((rx + tx))
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

player a h1 5 alice
player b ph 6 bob
player c h2 8 carol

tell a create
await a '^ok ' 10 >/dev/null || fail "A could not host"
tell a relayed
RELAYED=$(await a '^(relayed|norelay)' 15 | sed -n 's/^relayed //p' || true)
[ -n "$RELAYED" ] || fail "A got no relayed address"
echo "A hosts; its relayed address is $RELAYED"

started=$(now_ms)
tell b "join $RELAYED"
{ await b '^(ok|err) ' 15 || true; } | grep -q '^ok ' || fail "B could not join through the relay"
echo "B joined through the relay in $(($(now_ms) - started)) ms (its own allocation, Connect, bind, greeting, TLS, welcome)"
tell c "join $RELAYED"
{ await c '^(ok|err) ' 15 || true; } | grep -q '^ok ' || fail "C could not join through the relay"
b_id=$(sed -n 's/^ok \([0-9]*\) .*/\1/p' "$LAB_DIR/b-out")
c_id=$(sed -n 's/^ok \([0-9]*\) .*/\1/p' "$LAB_DIR/c-out")

for p in a b c; do tell "$p" "send line from $p"; done
for p in a b c; do
  for q in a b c; do
    [ "$p" = "$q" ] && continue
    await "$p" "^msg [0-9]+ line from $q\$" 10 >/dev/null || fail "$p did not hear $q"
  done
done
echo "chat all ways through the relay"

# What a chat line costs the relay: C's lines reach A and, from A, B; each
# crosses the relay twice in and twice out.
before=$(relay_bytes)
from_b=$(lines b)
for i in $(seq 20); do tell c "send a chat line of about forty bytes, number $i"; done
await b "number 20\$" 10 "$from_b" >/dev/null || fail "B did not hear C's twenty lines"
sleep 0.5
echo "relay bytes per short chat line (C -> host A -> B): $(( ($(relay_bytes) - before) / 20 ))"
before=$(relay_bytes)
from_b=$(lines b)
tell c "flood 20"
await c '^flooded' 10 >/dev/null
await b "^msg [0-9]+ flood 19 " 10 "$from_b" >/dev/null || fail "B did not hear C's twenty records"
sleep 0.5
echo "relay bytes per 2244-byte record (C -> host A -> B): $(( ($(relay_bytes) - before) / 20 ))"

# A dies: B hosts at its relayed address, C reaches it there.
{ kill -9 "$a_pid" && wait "$a_pid"; } 2>/dev/null || true
started=$(now_ms)
from_b=$(lines b)
from_c=$(lines c)
await b "^sys 257 $b_id\$" 20 "$from_b" >/dev/null || fail "B did not become host"
tell c "send after the host left"
await b "^msg $c_id after the host left\$" 20 "$from_b" >/dev/null || fail "C's line did not reach B, the new host"
echo "B hosts and C is back through the relay $(($(now_ms) - started)) ms after A died"
tell b "send from the new host"
await c "^msg $b_id from the new host\$" 10 "$from_c" >/dev/null || fail "C did not hear B"

# D hosts in home 2 behind a port forward; the phone's carrier drops every
# SYN to it, unanswered. E on the phone joins D's address: directly for the
# short time, then through the relay, which reaches D.
ipt r2 -t nat -A PREROUTING -i wan -p tcp --dport 27831 -j DNAT --to-destination 192.168.2.2:27831
ipt r2 -t filter -I FORWARD -i wan -p tcp -d 192.168.2.2 --dport 27831 -j ACCEPT
ipt tether -t filter -I FORWARD -p tcp -d 61.10.0.2 --dport 27831 -j DROP
player d h2 9 - 27831
player e ph 7 bob 27832
tell d create
await d '^ok ' 10 >/dev/null || fail "D could not host"
started=$(now_ms)
tell e "join 61.10.0.2:27831"
{ await e '^(ok|err) ' 15 || true; } | grep -q '^ok ' || fail "E could not join D through the relay"
echo "E joined D (its SYNs dropped on the way) through the relay in $(($(now_ms) - started)) ms"
tell e "send through the relay to D"
await d "^msg [0-9]+ through the relay to D\$" 10 >/dev/null || fail "D did not hear E"
echo "PASS"
