#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two Tarvik processes, each on a virtual X display of its own, enter the
# Bingo hall through the lobby with real pointer clicks: the first opens it
# and hosts, the second joins. Both pay the fee when their countdown ends;
# by the closing stage both screens show the same eleven ball tiles (pixel
# for pixel); then the host's window is closed and the other client is back
# in the lobby.
#
# The hall clock runs fast through TARVIK_BINGO_TICK_MS. The joining client
# ticks faster than the host, so its own clock always ends the countdown
# before the host's ball message arrives: it pays the fee as surely as the
# host does (a client the host's message moves on first pays nothing).
#
# Usage: bingo_game.sh path/to/Tarvik [screenshot-dir]
set -euo pipefail

TARVIK=$(realpath "$1")
SHOTS=${2:-}
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() { echo "FAIL: $*" >&2; exit 1; }

PORT=$(( 30000 + RANDOM % 20000 ))
export TARVIK_PORT=$PORT TARVIK_BROADCAST=127.255.255.255 TARVIK_PORTMAP=off ALSOFT_DRIVERS=null

start_display() {
  local fdfile="$WORK/display.$1"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
  [ -s "$fdfile" ] || fail "no virtual display"
  DISPLAY_NUM=$(head -n1 "$fdfile")
}

start_tarvik() {  # name display tick-ms
  local dir="$WORK/$1"
  mkdir -p "$dir"
  (cd "$dir" && DISPLAY=":$2" XDG_RUNTIME_DIR="$dir" TARVIK_BINGO_TICK_MS="$3" exec "$TARVIK" >"$dir/log" 2>&1) &
  TARVIK_PID=$!
  PIDS+=($!)
}

on() { DISPLAY=":$1" "${@:2}"; }

window_named() {  # display pattern
  on "$1" xdotool search --sync --onlyvisible --name "$2" | head -n1
}

MENU_H=0
click_at() {  # display window x y [button]
  on "$1" xdotool mousemove --window "$2" "$3" $(( $4 + MENU_H )) click "${5:-1}"
  sleep 0.3
}
move_to() {
  on "$1" xdotool mousemove --window "$2" "$3" $(( $4 + MENU_H ))
  sleep 0.2
}

caption() { on "$1" xdotool getwindowname "$2"; }

wait_caption() {  # display window pattern [tries of 0.1 s]
  for _ in $(seq "${4:-100}"); do
    caption "$1" "$2" | grep -q -- "$3" && return 0
    sleep 0.1
  done
  fail "caption of :$1 is '$(caption "$1" "$2")', not '$3'"
}

# The play-area origin of a window on its display, as "x y".
origin() {  # display window
  local geo
  geo=$(on "$1" xdotool getwindowgeometry --shell "$2")
  echo "$(echo "$geo" | sed -n 's/^X=//p') $(( $(echo "$geo" | sed -n 's/^Y=//p') + MENU_H ))"
}

# The play area of a window as it is on screen now, into a file.
snap() {  # display window file
  local x0 y0
  read -r x0 y0 < <(origin "$1" "$2")
  on "$1" import -window root -crop "480x280+$x0+$y0" +repage "$3"
}

# A digest of the pixels of a rectangle of a snapped play area.
area() {  # file x y w h
  convert "$1" -crop "$4x$5+$2+$3" -depth 8 rgb:- | md5sum | cut -c1-32
}

pixel() {  # display window x y
  local x0 y0
  read -r x0 y0 < <(origin "$1" "$2")
  on "$1" import -window root -crop "1x1+$(( x0 + $3 ))+$(( y0 + $4 ))" -depth 8 txt:- |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}

shot() {
  [ -n "$SHOTS" ] || return 0
  mkdir -p "$SHOTS"
  on "$1" import -window root "$SHOTS/$2.png"
}

# Asks the window to close, as the close button of a window manager does.
close_window() {  # display window
  DISPLAY=":$1" /usr/bin/python3 - "$2" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
w = int(sys.argv[1])
e = ClientMessage()
e.type = 33  # ClientMessage
e.window = w
e.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.format = 32
e.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XSendEvent(d, w, 0, 0, ctypes.byref(e))
x.XFlush.argtypes = [ctypes.c_void_p]
x.XFlush(d)
PY
}

enter_lounge() {  # display name address
  local w d
  w=$(window_named "$1" '詳細設定')
  MENU_H=$(( $(on "$1" xdotool getwindowgeometry --shell "$w" | sed -n 's/^HEIGHT=//p') - 367 ))
  click_at "$1" "$w" 80 46
  on "$1" xdotool key ctrl+a type "$2"
  click_at "$1" "$w" 223 175
  d=$(window_named "$1" '接続先の指定')
  [ -n "$3" ] && on "$1" xdotool type "$3"
  on "$1" xdotool key Return
  sleep 2
  click_at "$1" "$w" 223 314
  wait_caption "$1" "$w" '待合室'
  echo "$w"
}

# The lobby's Bingo page, its row, then "参加".
enter_hall() {  # display window
  move_to "$1" "$2" 460 16
  click_at "$1" "$2" 460 16          # right arrow: the Bingo page
  move_to "$1" "$2" 100 48
  click_at "$1" "$2" 100 48          # row 1 opens the menu
  move_to "$1" "$2" 360 48
  click_at "$1" "$2" 360 48          # 参加
}

start_display 1; D1=$DISPLAY_NUM
start_display 2; D2=$DISPLAY_NUM
start_tarvik alice "$D1" 100
HOST_PID=$TARVIK_PID
start_tarvik bob "$D2" 60

W1=$(enter_lounge "$D1" Alice "")
W2=$(enter_lounge "$D2" Bob "127.0.0.1:$PORT")
MENU_H=$(( $(on "$D1" xdotool getwindowgeometry --shell "$W1" | sed -n 's/^HEIGHT=//p') - 460 ))
wait_caption "$D1" "$W1" '待合室 2/ 50　HOST　p:       0'
wait_caption "$D2" "$W2" '待合室 2/ 50　p:       0'

# The eleventh ball's place before any ball is out: the backdrop.
enter_hall "$D1" "$W1"
sleep 0.5
snap "$D1" "$W1" "$WORK/a.png"
NO_BALL=$(area "$WORK/a.png" 388 211 32 32)
LOBBY_BAR=$(pixel "$D2" "$W2" 100 16)
enter_hall "$D2" "$W2"
sleep 0.5
shot "$D1" hall-alice
shot "$D2" hall-bob
snap "$D2" "$W2" "$WORK/b.png"
[ "$(area "$WORK/b.png" 388 211 32 32)" = "$NO_BALL" ] || fail "a ball is out before the game"

# Both pay when their countdown ends (60 ticks).
wait_caption "$D2" "$W2" 'p:      -2' 200
wait_caption "$D1" "$W1" 'p:      -2' 200
shot "$D2" first-ball-bob

# The closing stage: a picture of each screen showing the eleventh ball; the
# two columns of ball tiles in them are the same pixels.
same=0
for _ in $(seq 600); do
  snap "$D1" "$W1" "$WORK/a.png"
  snap "$D2" "$W2" "$WORK/b.png"
  if [ "$(area "$WORK/a.png" 388 211 32 32)" != "$NO_BALL" ] &&
     [ "$(area "$WORK/b.png" 388 211 32 32)" != "$NO_BALL" ]; then
    [ "$(area "$WORK/a.png" 294 71 32 207)" = "$(area "$WORK/b.png" 294 71 32 207)" ] &&
      [ "$(area "$WORK/a.png" 388 71 32 172)" = "$(area "$WORK/b.png" 388 71 32 172)" ] ||
      fail "the ball tiles differ between the two screens"
    [ -z "$SHOTS" ] || cp "$WORK/a.png" "$SHOTS/closing-alice.png"
    [ -z "$SHOTS" ] || cp "$WORK/b.png" "$SHOTS/closing-bob.png"
    same=1
    break
  fi
done
[ "$same" = 1 ] || fail "the closing stage was not seen on both screens"

# The host's window closes: the other client is back in the lobby (its title
# bar as it was there before it entered the hall).
close_window "$D1" "$W1"
for _ in $(seq 50); do kill -0 "$HOST_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$HOST_PID" 2>/dev/null && fail "the host's program did not end"
for _ in $(seq 100); do
  [ "$(pixel "$D2" "$W2" 100 16)" = "$LOBBY_BAR" ] && break
  sleep 0.1
done
[ "$(pixel "$D2" "$W2" 100 16)" = "$LOBBY_BAR" ] || fail "the player is not back in the lobby"
wait_caption "$D2" "$W2" '待合室 1/ 50'
shot "$D2" back-bob
echo "bingo e2e: ok"
