#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The relay client in the relay lab: home 1, behind its provider's NAT and a
# router that maps nothing, takes a relayed address on coturn; a plain
# connection from home 2 to that address gets nowhere; the phone, behind its
# own two NATs, connects through the relay and its line comes back; wrong
# credentials are told as such; a freed allocation takes nobody in.
#
# Usage: relay_lab_test.sh path/to/relay_probe
set -euo pipefail
PROBE=$1
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/relay_lab_lib.sh"
relay_lab_up || exit 1

fail() {
  echo "FAIL: $*"
  echo "--- relay log"
  relay_lab_log | tail -40
  exit 1
}

# home 1 hosts through the relay; its input is a pipe this script holds
# open (read and write, so that opening it waits for nobody).
mkfifo "$LAB_DIR/host-in"
exec 7<>"$LAB_DIR/host-in"
TARVIK_RELAY=$(relay_lab_uri alice) lab_spawn ip netns exec "$(lab_ns h1)" "$PROBE" host \
  <"$LAB_DIR/host-in" >"$LAB_DIR/host-out" 2>&1
RELAYED=""
for _ in $(seq 100); do
  RELAYED=$(sed -n 's/^relayed //p' "$LAB_DIR/host-out")
  [ -n "$RELAYED" ] && break
  grep -q '^failed' "$LAB_DIR/host-out" && fail "home 1 got no relayed address: $(cat "$LAB_DIR/host-out")"
  sleep 0.1
done
[ -n "$RELAYED" ] || fail "home 1 got no relayed address in ten seconds"
[[ $RELAYED == "$RELAY_LAB_ADDRESS":* ]] || fail "relayed address $RELAYED is not on the relay"
echo "home 1 relayed at $RELAYED"

# A plain connection from home 2 finds no way in: the relay admits only
# what a permission allows.
if lab_in h2 timeout 5 bash -c "exec 3<>/dev/tcp/${RELAYED%:*}/${RELAYED#*:}; echo plain >&3; read -t 3 l <&3; [ \"\$l\" = plain ]"; then
  fail "a plain connection from home 2 was let through"
fi

# The phone, behind two NATs of its own, through the relay; then twice more
# from the same allocation, as a player whose link broke comes back.
started=$(date +%s%N)
got=$(TARVIK_RELAY=$(relay_lab_uri bob) lab_in ph timeout 20 "$PROBE" connect "$RELAYED" "hello from the phone") ||
  fail "the phone could not connect through the relay: $got"
[ "$got" = "echo hello from the phone" ] || fail "the phone got '$got'"
echo "phone through the relay in $(( ($(date +%s%N) - started) / 1000000 )) ms (allocation, connect, bind, one line each way)"
got=$(TARVIK_RELAY=$(relay_lab_uri bob) lab_in ph timeout 40 "$PROBE" connect "$RELAYED" "once more" 3) ||
  fail "the phone could not connect again from its allocation: $got"
[ "$(grep -c '^echo once more$' <<<"$got")" = 3 ] || fail "the phone's connections again got '$got'"

# Wrong credentials say so.
got=$(TARVIK_RELAY="turn:$RELAY_LAB_ADDRESS:$RELAY_LAB_PORT?user=carol&pass=wrong" lab_in h2 timeout 20 "$PROBE" try) &&
  fail "wrong credentials allocated: $got"
[ "$got" = "failed wrong-credentials 401" ] || fail "wrong credentials said '$got'"

# Home 1 frees its allocation: nobody gets in any more.
exec 7>&-
for _ in $(seq 50); do
  grep -q '^freed' "$LAB_DIR/host-out" && break
  sleep 0.1
done
grep -q '^freed' "$LAB_DIR/host-out" || fail "home 1 did not free its allocation"
if got=$(TARVIK_RELAY=$(relay_lab_uri bob) lab_in ph timeout 20 "$PROBE" connect "$RELAYED" "anyone there"); then
  fail "a freed allocation took a connection: $got"
fi
echo "PASS"
