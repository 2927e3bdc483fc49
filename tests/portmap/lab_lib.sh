#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The router lab: homes behind routers that translate addresses, on one
# shared "internet" bridge, all in network namespaces this file makes and
# removes. Nothing here is linked to the machine's own interfaces, so the
# public-looking addresses of the routers' outside sides exist only in here.
#
#   internet (bridge ix)    61.10.0.0/24
#     router 1  wan 61.10.0.1   lan 192.168.1.1   UPnP IGD and NAT-PMP
#     router 2  wan 61.10.0.2   lan 192.168.2.1   NAT-PMP only
#     peer "c"  61.10.0.30      straight on the internet
#   home 1  192.168.1.2 behind router 1;  home 2  192.168.2.2 behind router 2
#
# Source it, call lab_up; lab_down runs on exit whatever happens. Commands
# run inside with: lab_in NAME command...  (NAME: inet r1 r2 h1 h2 c).
# Exit 77 (skip) when namespaces, iptables-legacy or miniupnpd are missing.

LAB_TAG="tv$$"
LAB_DIR=""
LAB_NAMESPACES=()
LAB_PIDS=()

lab_ns() { echo "${LAB_TAG}-$1"; }
lab_in() {
  local n=$1
  shift
  ip netns exec "$(lab_ns "$n")" "$@"
}

lab_skip() {
  echo "SKIP: $*"
  exit 77
}

lab_down() {
  local p
  for p in "${LAB_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${LAB_PIDS[@]}"; do
    for _ in $(seq 1 30); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null || true
  done
  LAB_PIDS=()
  local n
  for n in "${LAB_NAMESPACES[@]}"; do ip netns del "$n" 2>/dev/null || true; done
  LAB_NAMESPACES=()
  if [ -n "$LAB_DIR" ] && [ -z "${LAB_KEEP:-}" ]; then rm -rf "$LAB_DIR"; fi
}

# Starts a process in the background and remembers it for lab_down. Its
# input is the caller's (not the /dev/null a background job gets otherwise);
# descriptors 3 to 9, where a test keeps its own pipes, stay behind.
lab_spawn() {
  "$@" <&0 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- &
  LAB_PIDS+=($!)
}

lab_make_ns() {
  local n
  n=$(lab_ns "$1")
  ip netns add "$n" || return 1
  LAB_NAMESPACES+=("$n")
  ip -n "$n" link set lo up
}

# A cable between two namespaces: lab_cable NS1 IF1 NS2 IF2.
lab_cable() {
  ip -n "$(lab_ns "$1")" link add "$2" type veth peer name "$4" netns "$(lab_ns "$3")"
  ip -n "$(lab_ns "$1")" link set "$2" up
  ip -n "$(lab_ns "$3")" link set "$4" up
}

ipt() {
  local n=$1
  shift
  lab_in "$n" iptables-legacy "$@"
}

# lab_router N NATPMP_ONLY(yes|no)
lab_router() {
  local i=$1 natpmp_only=$2 r="r$1" h="h$1"
  lab_make_ns "$r"
  lab_make_ns "$h"
  lab_cable inet "wan$i" "$r" wan
  ip -n "$(lab_ns inet)" link set "wan$i" master ix
  ip -n "$(lab_ns "$r")" addr add "61.10.0.$i/24" dev wan
  lab_cable "$r" lan "$h" eth0
  ip -n "$(lab_ns "$r")" addr add "192.168.$i.1/24" dev lan
  ip -n "$(lab_ns "$h")" addr add "192.168.$i.2/24" dev eth0
  ip -n "$(lab_ns "$h")" route add default via "192.168.$i.1"
  lab_in "$r" sysctl -qw net.ipv4.ip_forward=1

  # Out through the router under its own address; in only what is mapped.
  ipt "$r" -t nat -A POSTROUTING -o wan -j MASQUERADE
  ipt "$r" -t nat -N MINIUPNPD
  ipt "$r" -t nat -A PREROUTING -i wan -j MINIUPNPD
  ipt "$r" -t nat -N MINIUPNPD-POSTROUTING
  ipt "$r" -t nat -A POSTROUTING -o wan -j MINIUPNPD-POSTROUTING
  ipt "$r" -t filter -N MINIUPNPD
  ipt "$r" -t filter -P FORWARD DROP
  ipt "$r" -t filter -A FORWARD -m conntrack --ctstate ESTABLISHED,RELATED -j ACCEPT
  ipt "$r" -t filter -A FORWARD -i lan -o wan -j ACCEPT
  ipt "$r" -t filter -A FORWARD -i wan ! -o wan -j MINIUPNPD
  ipt "$r" -t mangle -N MINIUPNPD

  local conf="$LAB_DIR/miniupnpd-$r.conf"
  cat >"$conf" <<CONF
ext_ifname=wan
listening_ip=lan
http_port=0
enable_natpmp=yes
enable_upnp=$([ "$natpmp_only" = yes ] && echo no || echo yes)
secure_mode=$([ "$i" = 1 ] && echo no || echo yes)
system_uptime=yes
notify_interval=30
clean_ruleset_interval=600
uuid=3d3cec3a-8cf0-11e0-98ee-00000000000$i
allow 1024-65535 192.168.$i.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
CONF
  lab_spawn ip netns exec "$(lab_ns "$r")" miniupnpd -d -f "$conf" -P "$LAB_DIR/miniupnpd-$r.pid" \
    >"$LAB_DIR/miniupnpd-$r.log" 2>&1
}

lab_up() {
  command -v iptables-legacy >/dev/null || lab_skip "iptables-legacy is not installed"
  command -v miniupnpd >/dev/null || lab_skip "miniupnpd is not installed"
  [ "$(id -u)" -eq 0 ] || lab_skip "network namespaces need root"
  trap lab_down EXIT
  trap 'exit 1' INT TERM
  LAB_DIR=$(mktemp -d /tmp/tarvik-lab.XXXXXX)
  lab_make_ns inet 2>/dev/null || lab_skip "network namespaces cannot be made here"
  ipt inet -t nat -L >/dev/null 2>&1 || lab_skip "iptables does not work inside a namespace here"
  ip -n "$(lab_ns inet)" link add name ix type bridge
  ip -n "$(lab_ns inet)" link set ix up
  lab_router 1 no
  lab_router 2 yes
  lab_make_ns c
  lab_cable inet wanc c eth0
  ip -n "$(lab_ns inet)" link set wanc master ix
  ip -n "$(lab_ns c)" addr add 61.10.0.30/24 dev eth0
  # The routers answer once miniupnpd listens.
  local i
  for i in $(seq 1 50); do
    if grep -q "Listening for NAT-PMP" "$LAB_DIR/miniupnpd-r1.log" 2>/dev/null &&
      grep -q "Listening for NAT-PMP" "$LAB_DIR/miniupnpd-r2.log" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "miniupnpd did not come up:"
  cat "$LAB_DIR"/miniupnpd-*.log
  return 1
}

# The port-forwarding rules router N holds now.
lab_mappings() { ipt "r$1" -t nat -S MINIUPNPD | grep -- '-j DNAT' || true; }
