#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The relay lab: a TURN relay (coturn) on a shared "internet" bridge, and
# players that no inbound connection reaches, all in network namespaces
# this file makes and removes (the router lab's helpers, tests/portmap/
# lab_lib.sh). Nothing here is linked to the machine's own interfaces.
#
#   internet (bridge ix)       61.10.0.0/24
#     relay      61.10.0.100   coturn, TCP relaying only
#     carrier 1  61.10.0.11  -> 100.64.1.0/24 -> home router 1 (no UPnP)
#                                  100.64.1.2 -> 192.168.1.0/24: home 1 "h1" 192.168.1.2
#     carrier 2  61.10.0.12  -> 100.64.2.0/24 -> the phone's tethering
#                                  100.64.2.2 -> 192.168.42.0/24: "ph" 192.168.42.2
#     router 2   61.10.0.2   UPnP IGD and NAT-PMP -> home 2 "h2" 192.168.2.2
#
# h1 and ph are behind two address translations, with nothing that maps a
# port and no IPv6: only the relay reaches them. Source it and call
# relay_lab_up; the relay takes the users in RELAY_LAB_USERS ("name:pass"
# ...) and the shared secret RELAY_LAB_SECRET when set. Exit 77 (skip) when
# namespaces, iptables-legacy, miniupnpd or coturn are missing.
RELAY_LAB_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$RELAY_LAB_HERE/../portmap/lab_lib.sh"

RELAY_LAB_ADDRESS=61.10.0.100
RELAY_LAB_PORT=3478
RELAY_LAB_REALM=tarvik.lab
RELAY_LAB_USERS=${RELAY_LAB_USERS:-"alice:alice-pw bob:bob-pw carol:carol-pw"}
RELAY_LAB_SECRET=${RELAY_LAB_SECRET:-}

# A router that translates addresses and takes nothing in that it did not
# ask for: relay_lab_nat NAME UPSTREAM_NS WAN_ADDR/PREFIX GATEWAY. Its
# outside is "wan", cabled to UPSTREAM_NS as "to-NAME" (on the bridge when
# that is inet); relay_lab_host cables the machines behind it.
relay_lab_nat() {
  local name=$1 upstream=$2 wan=$3 gateway=$4
  lab_make_ns "$name"
  lab_cable "$upstream" "to-$name" "$name" wan
  if [ "$upstream" = inet ]; then
    ip -n "$(lab_ns inet)" link set "to-$name" master ix
  fi
  ip -n "$(lab_ns "$name")" addr add "$wan" dev wan
  ip -n "$(lab_ns "$name")" route add default via "$gateway"
  lab_in "$name" sysctl -qw net.ipv4.ip_forward=1
  ipt "$name" -t nat -A POSTROUTING -o wan -j MASQUERADE
  ipt "$name" -t filter -P FORWARD DROP
  ipt "$name" -t filter -A FORWARD -m conntrack --ctstate ESTABLISHED,RELATED -j ACCEPT
  ipt "$name" -t filter -A FORWARD -o wan -j ACCEPT
}

# A machine behind router ROUTER: relay_lab_host NAME ROUTER ROUTER_LAN_ADDR/PREFIX HOST_ADDR/PREFIX
relay_lab_host() {
  local name=$1 router=$2 router_lan=$3 addr=$4
  lab_make_ns "$name"
  lab_cable "$router" "lan-$name" "$name" eth0
  ip -n "$(lab_ns "$router")" addr add "$router_lan" dev "lan-$name"
  ip -n "$(lab_ns "$name")" addr add "$addr" dev eth0
  ip -n "$(lab_ns "$name")" route add default via "${router_lan%/*}"
}

relay_lab_up() {
  command -v iptables-legacy >/dev/null || lab_skip "iptables-legacy is not installed"
  command -v miniupnpd >/dev/null || lab_skip "miniupnpd is not installed"
  command -v turnserver >/dev/null || lab_skip "coturn is not installed"
  [ "$(id -u)" -eq 0 ] || lab_skip "network namespaces need root"
  # The programs of a script that runs windows (cleanup, from the
  # end-to-end library) end with the lab.
  trap 'relay_lab_down; if declare -F cleanup >/dev/null; then cleanup; fi' EXIT
  trap 'exit 1' INT TERM
  LAB_DIR=$(mktemp -d /tmp/tarvik-relay-lab.XXXXXX)
  lab_make_ns inet 2>/dev/null || lab_skip "network namespaces cannot be made here"
  ipt inet -t nat -L >/dev/null 2>&1 || lab_skip "iptables does not work inside a namespace here"
  ip -n "$(lab_ns inet)" link add name ix type bridge
  ip -n "$(lab_ns inet)" link set ix up

  # The relay, straight on the internet.
  lab_make_ns relay
  lab_cable inet to-relay relay eth0
  ip -n "$(lab_ns inet)" link set to-relay master ix
  ip -n "$(lab_ns relay)" addr add "$RELAY_LAB_ADDRESS/24" dev eth0

  # Home 1: a home router without port mapping behind the provider's NAT.
  relay_lab_nat cgn1 inet 61.10.0.11/24 61.10.0.1
  relay_lab_nat hr1 cgn1 100.64.1.2/24 100.64.1.1
  ip -n "$(lab_ns cgn1)" addr add 100.64.1.1/24 dev to-hr1
  relay_lab_host h1 hr1 192.168.1.1/24 192.168.1.2/24
  # The phone: tethering behind the carrier's NAT.
  relay_lab_nat cgn2 inet 61.10.0.12/24 61.10.0.1
  relay_lab_nat tether cgn2 100.64.2.2/24 100.64.2.1
  ip -n "$(lab_ns cgn2)" addr add 100.64.2.1/24 dev to-tether
  relay_lab_host ph tether 192.168.42.1/24 192.168.42.2/24
  # Home 2: a router with UPnP, as in the router lab.
  lab_router_and_home 2 61.10.0.2/24
  lab_miniupnpd 2 no yes

  local args=(-n --no-cli --log-file stdout --simple-log -L "$RELAY_LAB_ADDRESS" -E "$RELAY_LAB_ADDRESS"
    --listening-port "$RELAY_LAB_PORT" --realm "$RELAY_LAB_REALM" --no-tls --no-dtls --no-udp
    --pidfile "$LAB_DIR/turnserver.pid" --userdb "$LAB_DIR/turndb")
  if [ -n "$RELAY_LAB_SECRET" ]; then
    args+=(--use-auth-secret --static-auth-secret "$RELAY_LAB_SECRET")
  else
    args+=(--lt-cred-mech)
    local u
    for u in $RELAY_LAB_USERS; do args+=(-u "$u"); done
  fi
  lab_spawn ip netns exec "$(lab_ns relay)" turnserver "${args[@]}" >"$LAB_DIR/turnserver.log" 2>&1
  local i
  for i in $(seq 1 100); do
    if lab_in h2 bash -c "exec 3<>/dev/tcp/$RELAY_LAB_ADDRESS/$RELAY_LAB_PORT" 2>/dev/null; then
      relay_lab_wait_routers && return 0
    fi
    sleep 0.1
  done
  echo "coturn did not come up:"
  cat "$LAB_DIR/turnserver.log"
  return 1
}

# Everything removed, and no second signal cuts that short.
relay_lab_down() {
  trap '' INT TERM
  lab_down
}

relay_lab_wait_routers() {
  local i
  for i in $(seq 1 50); do
    grep -q "Listening for NAT-PMP" "$LAB_DIR/miniupnpd-r2.log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "miniupnpd did not come up:"
  cat "$LAB_DIR"/miniupnpd-r2.log
  return 1
}

# The relay's log, for a test that failed.
relay_lab_log() { cat "$LAB_DIR/turnserver.log"; }

# "turn:..." for TARVIK_RELAY with one of the lab's users or its secret.
relay_lab_uri() {  # user (ignored with a secret)
  if [ -n "$RELAY_LAB_SECRET" ]; then
    echo "turn:$RELAY_LAB_ADDRESS:$RELAY_LAB_PORT?secret=$RELAY_LAB_SECRET"
  else
    local u
    for u in $RELAY_LAB_USERS; do
      if [ "${u%%:*}" = "$1" ]; then
        echo "turn:$RELAY_LAB_ADDRESS:$RELAY_LAB_PORT?user=${u%%:*}&pass=${u#*:}"
        return 0
      fi
    done
    return 1
  fi
}
