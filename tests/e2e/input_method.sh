#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Japanese typed through the desktop's input method: a player without a
# window (the listener) hosts, Bob joins from a real Tarvik window on a
# virtual display with fcitx5 and Mozc behind it (QT_IM_MODULE=fcitx), and
# types "konnichiha", space (converts), Enter (commits the conversion only),
# Enter (sends). The listener must hear the converted line once, and only
# after the second Enter.
#
# Skipped (exit 77) where fcitx5, its Mozc engine, its Qt 6 module or a
# D-Bus daemon is not installed; this script installs nothing.
#
# Mozc will not run as root, so under root the input method's side (the
# D-Bus session, fcitx5 and Bob's Tarvik) runs as the user nobody.
#
# Usage: input_method.sh path/to/Tarvik path/to/chat_listener [screenshot-dir]
set -euo pipefail

TARVIK=$(realpath "$1")
LISTENER=$(realpath "$2")
SHOTS=${3:-}

skip() {
  echo "SKIP: $* (Japanese input needs fcitx5 fcitx5-mozc fcitx5-frontend-qt6 dbus-daemon)"
  exit 77
}
for tool in Xvfb xdotool import fcitx5 fcitx5-remote dbus-daemon; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -e /usr/share/fcitx5/addon/mozc.conf ] || skip "the Mozc engine of fcitx5 is not installed"
compgen -G "/usr/lib/*/qt6/plugins/platforminputcontexts/libfcitx5platforminputcontextplugin.so" >/dev/null ||
  skip "the Qt 6 module of fcitx5 is not installed"

WORK=$(mktemp -d)
chmod 755 "$WORK"
PIDS=()
BUS_PID=""
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null || true
  # fcitx5 starts mozc_server on its own, and it outlives fcitx5: whatever
  # still runs with Bob's home is ours.
  local e
  for e in /proc/[0-9]*/environ; do
    { tr '\0' '\n' <"$e"; } 2>/dev/null | grep -qxF "HOME=$WORK/bob/home" && kill "${e//[^0-9]/}" 2>/dev/null
  done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- listener heard:" >&2; cat "$WORK/heard" >&2 || true
  echo "--- fcitx5:" >&2; tail -n 20 "$WORK/bob/fcitx.log" >&2 || true
  exit 1
}

PORT=$(python3 "$(dirname "${BASH_SOURCE[0]}")/free_port.py")
export TARVIK_PORT=$PORT TARVIK_BROADCAST=127.255.255.255 TARVIK_PORTMAP=off ALSOFT_DRIVERS=null

# Bob's side: home, configuration and runtime folder of its own.
BOB=$WORK/bob
mkdir -p "$BOB/home/.config/fcitx5" "$BOB/run"
chmod 700 "$BOB/run"
# One group: the plain keyboard first (what a new box starts with), then Mozc.
cat >"$BOB/home/.config/fcitx5/profile" <<'EOF'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=mozc

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=mozc
Layout=

[GroupOrder]
0=Default
EOF
AS_BOB=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody: "$BOB"
  AS_BOB=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
cp "$TARVIK" "$WORK/Tarvik"
chmod 755 "$WORK/Tarvik"

# The virtual display.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || fail "no virtual display"
DISPLAY_NUM=$(head -n1 "$WORK/display")

# Bob's environment, as a command prefix (exec'd, so a pid is the program's).
BUS=""
as_bob() {
  AS=(env HOME="$BOB/home" XDG_CONFIG_HOME="$BOB/home/.config" XDG_RUNTIME_DIR="$BOB/run"
      DISPLAY=":$DISPLAY_NUM" DBUS_SESSION_BUS_ADDRESS="$BUS" "${AS_BOB[@]}")
}
bob() { as_bob; "${AS[@]}" "$@"; }

# Bob's D-Bus session, and fcitx5 on it with only what it needs.
bob dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$WORK/bus"
BUS=$(sed -n 1p "$WORK/bus")
BUS_PID=$(sed -n 2p "$WORK/bus")
[ -n "$BUS" ] || fail "no D-Bus session"
as_bob
"${AS[@]}" fcitx5 --disable=all --enable=xcb,dbus,dbusfrontend,keyboard,mozc >"$BOB/fcitx.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do bob fcitx5-remote >/dev/null 2>&1 && break; sleep 0.1; done
bob fcitx5-remote >/dev/null 2>&1 || fail "fcitx5 does not answer on D-Bus"

# The listener hosts the session.
"$LISTENER" listener 90 >"$WORK/heard" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do grep -q '^ready' "$WORK/heard" && break; sleep 0.1; done
grep -q '^ready' "$WORK/heard" || fail "the listener did not open a session"

(cd "$BOB" && exec "${AS[@]}" env QT_IM_MODULE=fcitx "$WORK/Tarvik" >"$BOB/log" 2>&1) &
PIDS+=($!)

on() { DISPLAY=":$DISPLAY_NUM" "$@"; }
shot() {
  [ -n "$SHOTS" ] || return 0
  mkdir -p "$SHOTS"
  on import -window root "$SHOTS/$1.png"
}
MENU_H=0
click_at() {  # window x y
  on xdotool mousemove --window "$1" "$2" $(( $3 + MENU_H )) click 1
  sleep 0.3
}
caption() { on xdotool getwindowname "$1"; }
wait_caption() {  # window pattern
  for _ in $(seq 100); do
    caption "$1" | grep -q -- "$2" && return 0
    sleep 0.1
  done
  fail "caption is '$(caption "$1")', not '$2'"
}

# Set-up with the plain keyboard: name, provider, the listener's address.
W=$(on xdotool search --sync --onlyvisible --name '詳細設定' | head -n1)
MENU_H=$(( $(on xdotool getwindowgeometry --shell "$W" | sed -n 's/^HEIGHT=//p') - 367 ))
click_at "$W" 80 46
on xdotool key ctrl+a type Bob
click_at "$W" 223 175
on xdotool search --sync --onlyvisible --name '接続先の指定' >/dev/null
on xdotool type "127.0.0.1:$PORT"
on xdotool key Return
sleep 2
click_at "$W" 223 314
wait_caption "$W" '待合室 2/'
MENU_H=$(( $(on xdotool getwindowgeometry --shell "$W" | sed -n 's/^HEIGHT=//p') - 460 ))

# Into the chat line, and Mozc on for it.
click_at "$W" 276 437
bob fcitx5-remote -o
for _ in $(seq 50); do [ "$(bob fcitx5-remote)" = 2 ] && break; sleep 0.1; done
[ "$(bob fcitx5-remote)" = 2 ] || fail "the input method did not switch on in the chat line"
[ "$(bob fcitx5-remote -n)" = mozc ] || fail "the input method is $(bob fcitx5-remote -n), not mozc"

on xdotool type --delay 60 konnichiha
sleep 0.5
shot 1-preedit
on xdotool key space
sleep 0.8
shot 2-converted
on xdotool key Return
sleep 1.5
shot 3-committed
grep -q '^Bob>' "$WORK/heard" && fail "the first Enter sent the line"
on xdotool key Return
for _ in $(seq 50); do grep -q '^Bob>' "$WORK/heard" && break; sleep 0.1; done
shot 4-sent
LINE=$(grep '^Bob>' "$WORK/heard" || true)
[ "$(printf '%s\n' "$LINE" | wc -l)" = 1 ] || fail "expected one line from Bob, heard '$LINE'"
# Mozc's first candidate for こんにちは; whichever it is, it is Japanese, not romaji.
case "$LINE" in
  "Bob>こんにちは" | "Bob>今日は") echo "heard: $LINE" ;;
  *) fail "heard '$LINE', not the converted greeting" ;;
esac
