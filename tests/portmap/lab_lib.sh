#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The router lab: homes behind routers that translate addresses, on one
# shared "internet" bridge, all in network namespaces this file makes and
# removes. Nothing here is linked to the machine's own interfaces, so the
# public-looking addresses of the routers' outside sides exist only in here.
# Two layouts. lab_up, IPv4 only:
#
#   internet (bridge ix)    61.10.0.0/24
#     router 1  wan 61.10.0.1   lan 192.168.1.1   UPnP IGD and NAT-PMP
#     router 2  wan 61.10.0.2   lan 192.168.2.1   NAT-PMP only
#     peer "c"  61.10.0.30      straight on the internet
#   home 1  192.168.1.2 behind router 1;  home 2  192.168.2.2 behind router 2
#
# lab_up_ipv6, where the internet also carries IPv6 (2001:db8:ff::/64 on the
# bridge, a /48 per home):
#
#   provider 1  wan 61.10.0.1   carrier-grade NAT towards 100.64.0.0/10
#     router 1  wan 100.64.1.2   lan 192.168.1.1   NAT, no UPnP, no IPv6
#   router 2    wan 61.10.0.2, 2001:db8:ff::2   lan 192.168.2.1, 2001:db8:2:2::1
#   router 3    wan 61.10.0.3, 2001:db8:ff::3   lan 192.168.3.1, 2001:db8:3:3::1
#               both UPnP IGD version 2 and NAT-PMP; inbound IPv6 is dropped
#               but for the pinholes miniupnpd opens
#   peer "c6"   2001:db8:ff::30, IPv6 only, straight on the internet
#   home 1  192.168.1.2 (IPv4 only, behind two translations);
#   home 2  192.168.2.2, 2001:db8:2:2::2 and the unique-local fd00:2::2;
#   home 3  192.168.3.2, 2001:db8:3:3::2
#
# Source it, call lab_up or lab_up_ipv6; lab_down runs on exit whatever
# happens. Commands run inside with: lab_in NAME command... (NAME: inet, r1,
# r2, h1, h2, c; p1, r3, h3, c6 in the IPv6 layout). Exit 77 (skip) when
# namespaces, iptables-legacy or miniupnpd are missing.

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

# Starts a process in the background and remembers it for lab_down; it dies
# with the script even when the script is killed outright and lab_down never
# runs. Its input is the caller's (not the /dev/null a background job gets
# otherwise); descriptors 3 to 9, where a test keeps its own pipes, stay
# behind.
lab_spawn() {
  setpriv --pdeathsig KILL "$@" <&0 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- &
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
ip6t() {
  local n=$1
  shift
  lab_in "$n" ip6tables-legacy "$@"
}

# An address that is usable at once (no duplicate detection to wait for).
lab_addr6() {  # namespace address/prefix device
  ip -n "$(lab_ns "$1")" -6 addr add "$2" dev "$3" nodad
}

# Out through the router under its own address; in only what is mapped.
lab_ipv4_nat() {  # router
  local r=$1
  lab_in "$r" sysctl -qw net.ipv4.ip_forward=1
  ipt "$r" -t nat -A POSTROUTING -o wan -j MASQUERADE
  ipt "$r" -t filter -P FORWARD DROP
  ipt "$r" -t filter -A FORWARD -m conntrack --ctstate ESTABLISHED,RELATED -j ACCEPT
  ipt "$r" -t filter -A FORWARD -i lan -o wan -j ACCEPT
}

# A router and its home: router N with wan address WAN on the internet
# bridge (or on the cable given as UPLINK), lan 192.168.N.0/24.
lab_router_and_home() {  # N wan_address [uplink_namespace uplink_device]
  local i=$1 r="r$1" h="h$1"
  lab_make_ns "$r"
  lab_make_ns "$h"
  if [ -n "${3:-}" ]; then
    lab_cable "$3" "$4" "$r" wan
  else
    lab_cable inet "wan$i" "$r" wan
    ip -n "$(lab_ns inet)" link set "wan$i" master ix
  fi
  ip -n "$(lab_ns "$r")" addr add "$2" dev wan
  lab_cable "$r" lan "$h" eth0
  ip -n "$(lab_ns "$r")" addr add "192.168.$i.1/24" dev lan
  ip -n "$(lab_ns "$h")" addr add "192.168.$i.2/24" dev eth0
  ip -n "$(lab_ns "$h")" route add default via "192.168.$i.1"
  lab_ipv4_nat "$r"
}

# IPv6 for router N and its home: the router routes 2001:db8:N::/48 and
# drops what comes in from the internet unless miniupnpd has opened it.
lab_router_ipv6() {  # N
  local i=$1 r="r$1" h="h$1"
  lab_in "$r" sysctl -qw net.ipv6.conf.all.forwarding=1
  lab_addr6 "$r" "2001:db8:ff::$i/64" wan
  lab_addr6 "$r" "2001:db8:$i:$i::1/64" lan
  lab_addr6 "$h" "2001:db8:$i:$i::2/64" eth0
  ip -n "$(lab_ns "$h")" -6 route add default via "2001:db8:$i:$i::1"
  ip6t "$r" -t filter -N MINIUPNPD
  ip6t "$r" -t filter -P FORWARD DROP
  ip6t "$r" -t filter -A FORWARD -m conntrack --ctstate ESTABLISHED,RELATED -j ACCEPT
  ip6t "$r" -t filter -A FORWARD -p ipv6-icmp -j ACCEPT
  ip6t "$r" -t filter -A FORWARD -i lan -o wan -j ACCEPT
  ip6t "$r" -t filter -A FORWARD -i wan ! -o wan -j MINIUPNPD
}

# Every IPv6 place on the internet reaches each home's /48 through its router.
lab_ipv6_routes() {  # namespaces... (each: r2, r3 or c6)
  local n i
  for n in "$@"; do
    for i in 2 3; do
      [ "$n" = "r$i" ] && continue
      ip -n "$(lab_ns "$n")" -6 route add "2001:db8:$i::/48" via "2001:db8:ff::$i"
    done
  done
}

# miniupnpd on router N: UPnP (IGD version 2 where the build has it, with
# IPv6 firewall control) unless NAT-PMP only. No ipv6_listening_ip: given
# one, miniupnpd binds its IPv6 search and HTTP sockets to that address, so
# that neither a search to the IPv6 multicast group nor an IPv4 control
# point reaches it; left out, it finds the LAN's global address itself and
# names it in its answers to IPv6 searches.
lab_miniupnpd() {  # N NATPMP_ONLY(yes|no) SECURE(yes|no)
  local i=$1 natpmp_only=$2 r="r$1"
  ipt "$r" -t nat -N MINIUPNPD
  ipt "$r" -t nat -A PREROUTING -i wan -j MINIUPNPD
  ipt "$r" -t nat -N MINIUPNPD-POSTROUTING
  ipt "$r" -t nat -A POSTROUTING -o wan -j MINIUPNPD-POSTROUTING
  ipt "$r" -t filter -N MINIUPNPD
  ipt "$r" -t filter -A FORWARD -i wan ! -o wan -j MINIUPNPD
  ipt "$r" -t mangle -N MINIUPNPD

  local conf="$LAB_DIR/miniupnpd-$r.conf"
  cat >"$conf" <<CONF
ext_ifname=wan
listening_ip=lan
http_port=0
enable_natpmp=yes
enable_upnp=$([ "$natpmp_only" = yes ] && echo no || echo yes)
secure_mode=$3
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

# Namespaces of an earlier run that was killed outright (its clean-up never
# ran): named after a process that is gone.
lab_sweep() {
  local n
  for n in $(ip netns list | cut -d' ' -f1); do
    [[ $n =~ ^tv([0-9]+)- ]] || continue
    kill -0 "${BASH_REMATCH[1]}" 2>/dev/null || ip netns del "$n" 2>/dev/null || true
  done
}

# Checks, clean-up on exit, the work folder and the internet bridge.
lab_start() {
  command -v iptables-legacy >/dev/null || lab_skip "iptables-legacy is not installed"
  command -v miniupnpd >/dev/null || lab_skip "miniupnpd is not installed"
  [ "$(id -u)" -eq 0 ] || lab_skip "network namespaces need root"
  # Once, so that a second layout keeps it; the programs of a script that
  # runs windows (cleanup, from the end-to-end library) end with the lab.
  if [ -z "${LAB_TRAP_SET:-}" ]; then
    trap 'lab_down; if declare -F cleanup >/dev/null; then cleanup; fi' EXIT
    trap 'exit 1' INT TERM
    LAB_TRAP_SET=1
  fi
  lab_sweep
  LAB_DIR=$(mktemp -d /tmp/tarvik-lab.XXXXXX)
  lab_make_ns inet 2>/dev/null || lab_skip "network namespaces cannot be made here"
  ipt inet -t nat -L >/dev/null 2>&1 || lab_skip "iptables does not work inside a namespace here"
  ip -n "$(lab_ns inet)" link add name ix type bridge
  ip -n "$(lab_ns inet)" link set ix up
}

# The routers answer once miniupnpd listens.
lab_wait_routers() {  # N...
  local i n
  for _ in $(seq 1 50); do
    n=0
    for i in "$@"; do grep -q "Listening for NAT-PMP" "$LAB_DIR/miniupnpd-r$i.log" 2>/dev/null && n=$((n + 1)); done
    [ "$n" -eq $# ] && return 0
    sleep 0.1
  done
  echo "miniupnpd did not come up:"
  cat "$LAB_DIR"/miniupnpd-*.log
  return 1
}

lab_up() {
  lab_start
  lab_router_and_home 1 61.10.0.1/24
  lab_miniupnpd 1 no no
  lab_router_and_home 2 61.10.0.2/24
  lab_miniupnpd 2 yes yes
  lab_make_ns c
  lab_cable inet wanc c eth0
  ip -n "$(lab_ns inet)" link set wanc master ix
  ip -n "$(lab_ns c)" addr add 61.10.0.30/24 dev eth0
  lab_wait_routers 1 2
}

lab_up_ipv6() {
  command -v ip6tables-legacy >/dev/null || lab_skip "ip6tables-legacy is not installed"
  lab_start
  # Home 1: the provider's translation in front of the home router's.
  lab_make_ns p1
  lab_cable inet wan1 p1 wan
  ip -n "$(lab_ns inet)" link set wan1 master ix
  ip -n "$(lab_ns p1)" addr add 61.10.0.1/24 dev wan
  lab_router_and_home 1 100.64.1.2/10 p1 lan
  ip -n "$(lab_ns p1)" addr add 100.64.0.1/10 dev lan
  ip -n "$(lab_ns r1)" route add default via 100.64.0.1
  lab_ipv4_nat p1
  # Homes 2 and 3: both ways, with UPnP IGD version 2.
  local i
  for i in 2 3; do
    lab_router_and_home "$i" "61.10.0.$i/24"
    lab_router_ipv6 "$i"
    lab_miniupnpd "$i" no yes
  done
  lab_addr6 h2 fd00:2::2/64 eth0
  # C6: IPv6 only.
  lab_make_ns c6
  lab_cable inet wanc6 c6 eth0
  ip -n "$(lab_ns inet)" link set wanc6 master ix
  lab_addr6 c6 2001:db8:ff::30/64 eth0
  lab_ipv6_routes r2 r3 c6
  lab_wait_routers 2 3
}

# The port-forwarding rules router N holds now.
lab_mappings() { ipt "r$1" -t nat -S MINIUPNPD | grep -- '-j DNAT' || true; }
# The IPv6 pinholes router N holds now.
lab_pinholes() { ip6t "r$1" -t filter -S MINIUPNPD | grep -- '-j ACCEPT' || true; }

# For the games with real windows (after e2e_lib.sh, with REAL_TARVIK set):
# Tarvik in a namespace; its X client reaches the display through the
# socket file of the root namespace's server.
start_in() {  # namespace name display
  local wrapper="$WORK/in-$1-$2"
  printf '#!/bin/sh\nexec ip netns exec %s %s "$@"\n' "$(lab_ns "$1")" "$REAL_TARVIK" >"$wrapper"
  chmod +x "$wrapper"
  TARVIK=$wrapper
  start_tarvik "$2" "$3"
}

# A window of that name within ten seconds, or the test fails.
dialog_named() {  # display pattern
  local d
  d=$(on "$1" timeout 10 xdotool search --sync --onlyvisible --name "$2" | head -n1 || true)
  [ -n "$d" ] || fail "no window '$2' on :$1"
  echo "$d"
}

# One line of the address dialog (F5), read through its copy key once it
# shows an address that matches PATTERN: into COPIED, the dialog left open
# for a screenshot (close_dialog closes it). Fails with a screenshot when
# the line shows none.
copied_address() {  # display window copy-key pattern shot-if-none
  click_at "$1" "$2" 200 $(( 283 + 154 ))  # the chat box: keys go to this window
  on "$1" xdotool key F5
  dialog_named "$1" '参加用アドレス' >/dev/null
  local got
  for _ in $(seq 60); do
    on "$1" xdotool key "$3"
    got=$(on "$1" timeout 2 xclip -o -selection clipboard 2>/dev/null || true)
    if [[ $got =~ $4 ]]; then
      COPIED=$got
      return 0
    fi
    sleep 0.25
  done
  shot "$1" "$5"
  fail "the address dialog of :$1 shows no address like '$4' (its $3 copies '$got')"
}
close_dialog() {  # display
  on "$1" xdotool key Escape
  sleep 0.3
}
