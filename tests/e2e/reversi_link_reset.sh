#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two Tarvik windows play Reversi; Bob's link to the host (Alice) is reset
# under the game twice, each time just as a move is made: first Bob moves at
# once (his move waits for the link to come back), then Alice moves at once
# (hers reaches Bob over the new link). Bob's program must be back within the
# keep-alive time, neither caption may ever show him gone (the count stays
# 2, nobody goes back to the lobby), and both boards show both moves.
#
# The reset is "ss -K" on Bob's one TCP socket to the host's port on
# loopback (selected by his process id and local port): the kernel aborts
# that socket under his program and the host's end gets a reset, as after a
# router restart; no other connection is touched.
#
# Usage: reversi_link_reset.sh path/to/Tarvik [screenshot-dir]
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"

# ss -K needs the kernel's socket destroy and CAP_NET_ADMIN: without them
# the test is skipped (77). Probed on a loopback connection of our own.
/usr/bin/python3 - <<'PY' || { echo "SKIP: ss -K cannot reset a socket here"; exit 77; }
import socket, subprocess, sys
srv = socket.socket(); srv.bind(("127.0.0.1", 0)); srv.listen()
c = socket.create_connection(srv.getsockname()); a, _ = srv.accept()
port = c.getsockname()[1]
subprocess.run(["ss", "-K", "-tn", "state", "established", f"( sport = :{port} )"], capture_output=True)
try:
    c.send(b"x")
except OSError:
    sys.exit(0)
sys.exit(1)
PY

# Bob's local port of his link to the host, empty while he has none.
bob_link() {
  ss -tnpH state established "( dport = :$PORT )" |
    awk -v pid="pid=$BOB_PID," 'index($0, pid) { n = split($3, a, ":"); print a[n]; exit }'
}

# Resets Bob's link to the host.
cut_bob() {  # label
  OLD_LINK=$(bob_link)
  [ -n "$OLD_LINK" ] || fail "$1: Bob has no link to the host"
  ss -K -tn state established "( sport = :$OLD_LINK and dport = :$PORT )" >/dev/null
  CUT_AT=$(date +%s%N)
}

# Waits for Bob's new link: it must come within the keep-alive time.
bob_back() {  # label
  local new="" ms
  for _ in $(seq 250); do
    new=$(bob_link)
    [ -n "$new" ] && [ "$new" != "$OLD_LINK" ] && break
    sleep 0.02
  done
  [ -n "$new" ] && [ "$new" != "$OLD_LINK" ] || fail "$1: Bob did not come back"
  ms=$(( ($(date +%s%N) - CUT_AT) / 1000000 ))
  echo "$1: Bob has a new link ${ms} ms after the reset (port $OLD_LINK -> $new)"
  [ "$ms" -lt 5000 ] || fail "$1: Bob took longer than the keep-alive"
}

# Both captions keep the count of 2 for a while (the keep-alive time covers
# a departure the host would have announced).
captions_stay() {  # label seconds
  for _ in $(seq $(( $2 * 10 ))); do
    caption "$D1" "$W1" | grep -q ' 2/ 50' || fail "$1: Alice's caption is '$(caption "$D1" "$W1")'"
    caption "$D2" "$W2" | grep -q ' 2/ 50' || fail "$1: Bob's caption is '$(caption "$D2" "$W2")'"
    sleep 0.1
  done
}

start_display 1; D1=$DISPLAY_NUM
start_display 2; D2=$DISPLAY_NUM
start_tarvik alice "$D1"
start_tarvik bob "$D2"; BOB_PID=$TARVIK_PID

W1=$(enter_lounge "$D1" Alice "")
W2=$(enter_lounge "$D2" Bob "127.0.0.1:$PORT")
MENU_H=$(lobby_menu_height "$D1" "$W1")
wait_caption "$D1" "$W1" '待合室 2/ 50　HOST　p:       0'
wait_caption "$D2" "$W2" '待合室 2/ 50　p:       0'

reserve "$D1" "$W1"
sleep 0.5
reserve "$D2" "$W2"
wait_caption "$D1" "$W1" 'p:      -1'
wait_caption "$D2" "$W2" 'p:      -1'
sleep 0.5

# Red (Alice) takes (5,4), turning (4,4).
click_at "$D1" "$W1" $(( 34 * 5 + 21 )) $(( 34 * 4 + 21 ))
sleep 2
expect_stone "$D2" "$W2" 4 4 1

# Reset; white (Bob) takes (5,3) at once, turning (4,3).
cut_bob "first reset"
bob_back "first reset" &
BACK=$!
click_at "$D2" "$W2" $(( 34 * 5 + 21 )) $(( 34 * 3 + 21 ))
wait "$BACK"
captions_stay "after the first reset" 3
for d in "$D1:$W1" "$D2:$W2"; do
  expect_stone "${d%%:*}" "${d##*:}" 5 3 2
  expect_stone "${d%%:*}" "${d##*:}" 4 3 2
done
shot "$D1" reset-bobs-move-alice

# Reset; red takes (5,2) at once, turning (5,3) and (4,3).
cut_bob "second reset"
bob_back "second reset" &
BACK=$!
click_at "$D1" "$W1" $(( 34 * 5 + 21 )) $(( 34 * 2 + 21 ))
wait "$BACK"
captions_stay "after the second reset" 6
for d in "$D1:$W1" "$D2:$W2"; do
  expect_stone "${d%%:*}" "${d##*:}" 5 2 1
  expect_stone "${d%%:*}" "${d##*:}" 5 3 1
  expect_stone "${d%%:*}" "${d##*:}" 4 3 1
  expect_stone "${d%%:*}" "${d##*:}" 3 3 2
done
wait_caption "$D1" "$W1" 'p:      -1'
wait_caption "$D2" "$W2" 'p:      -1'
shot "$D2" reset-alices-move-bob
echo "OK"
