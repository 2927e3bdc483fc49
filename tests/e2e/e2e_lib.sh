# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the end-to-end scripts: Tarvik processes on virtual X displays of
# their own, driven by xdotool, looked at through captions and pixels.
# Sourced after "set -euo pipefail" with the Tarvik path in $1 (may be empty
# for a script that starts the program its own way) and the screenshot
# folder (optional) in $2.

TARVIK=${1:+$(realpath "$1")}
SHOTS=${2:-}
WORK=$(mktemp -d)
PIDS=()
# A stopped process is woken first, or it would not see its kill.
cleanup() {
  for p in "${PIDS[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Runs a command that dies with this script even when the script itself is
# killed outright (a test run's time-out sends SIGKILL) and its traps never
# run. Used in place of the command, in the background.
with_script() { exec setpriv --pdeathsig KILL "$@"; }

fail() { echo "FAIL: $*" >&2; exit 1; }

# A session port of our own, so parallel runs do not meet.
PORT=$(python3 "$(dirname "${BASH_SOURCE[0]}")/free_port.py")
export TARVIK_PORT=$PORT TARVIK_BROADCAST=127.255.255.255 TARVIK_PORTMAP=off ALSOFT_DRIVERS=null

# Starts a virtual display; its number goes to DISPLAY_NUM. (Not run in a
# command substitution: the server's pid must reach PIDS for the clean-up.)
start_display() {
  local fdfile="$WORK/display.$1"
  with_script Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
  [ -s "$fdfile" ] || fail "no virtual display"
  DISPLAY_NUM=$(head -n1 "$fdfile")
}

# Starts Tarvik in a folder of its own; its pid goes to TARVIK_PID. Further
# arguments are VAR=value settings for this process alone.
start_tarvik() {  # name display [VAR=value ...]
  local dir="$WORK/$1"
  mkdir -p "$dir"
  (cd "$dir" && with_script env DISPLAY=":$2" XDG_RUNTIME_DIR="$dir" "${@:3}" "$TARVIK" >"$dir/log" 2>&1) &
  TARVIK_PID=$!
  PIDS+=($!)
}

on() { DISPLAY=":$1" "${@:2}"; }

window_named() {  # display pattern
  on "$1" xdotool search --sync --onlyvisible --name "$2" | head -n1
}

# Clicks at (x, y) of the window's client area below its menu bar.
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

# Colour of play-area pixel (x, y) as "r g b".
pixel() {  # display window x y
  local x0 y0
  read -r x0 y0 < <(origin "$1" "$2")
  on "$1" import -window root -crop "1x1+$(( x0 + $3 ))+$(( y0 + $4 ))" -depth 8 txt:- |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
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

# Cell (x, y) of the board shows a red (1) or white (2) stone.
expect_stone() {  # display window x y colour
  local r g b
  read -r r g b < <(pixel "$1" "$2" $(( 34 * $3 + 21 )) $(( 34 * $4 + 21 )))
  if [ "$5" = 1 ]; then
    [ "$r" -gt 150 ] && [ "$g" -lt 110 ] || fail ":$1 cell ($3,$4) is $r,$g,$b, not red"
  else
    [ "$r" -gt 170 ] && [ "$g" -gt 170 ] && [ "$b" -gt 170 ] || fail ":$1 cell ($3,$4) is $r,$g,$b, not white"
  fi
}

shot() {
  [ -n "$SHOTS" ] || return 0
  mkdir -p "$SHOTS"
  on "$1" import -window root "$SHOTS/$2.png"
}

# Lets a box settle for its screenshot, then answers it with Return.
answer_box() {  # display box shot-name
  sleep 0.5
  shot "$1" "$3"
  on "$1" xdotool windowactivate --sync "$2" key Return 2>/dev/null || on "$1" xdotool key Return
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

# Setup: name, provider OK, the address prompt, then create or join.
enter_lounge() {  # display name address
  local w d
  w=$(window_named "$1" '詳細設定')
  MENU_H=$(( $(on "$1" xdotool getwindowgeometry --shell "$w" | sed -n 's/^HEIGHT=//p') - 367 ))
  click_at "$1" "$w" 80 46          # name box
  on "$1" xdotool key ctrl+a type "$2"
  click_at "$1" "$w" 223 175        # ＯＫ beside the provider
  d=$(window_named "$1" '接続先の指定')
  [ -n "$3" ] && on "$1" xdotool type "$3"
  on "$1" xdotool key Return
  sleep 2                           # the search waits for answers
  shot "$1" "setup-$2"
  click_at "$1" "$w" 223 314        # ＯＫ: create or join
  wait_caption "$1" "$w" '待合室'
  echo "$w"
}

# Reserves table 1 from the lobby: row 1, then "予約".
reserve() {  # display window
  move_to "$1" "$2" 100 48
  click_at "$1" "$2" 100 48
  move_to "$1" "$2" 360 48
  click_at "$1" "$2" 360 48
}

# The lobby's client area: the menu bar sits above a 480 x 460 client.
lobby_menu_height() {  # display window
  echo $(( $(on "$1" xdotool getwindowgeometry --shell "$2" | sed -n 's/^HEIGHT=//p') - 460 ))
}

# A chat line: into the chat box, then Enter.
say() {  # display window text
  click_at "$1" "$2" 200 $(( 283 + 154 ))
  on "$1" xdotool type "$3"
  on "$1" xdotool key Return
  sleep 0.5
}

# The chat log's text, selected with the mouse (X's primary selection;
# needs xclip). A click on its blank right end first lets go of what an
# earlier look selected (a press on selected text would drag that text
# instead of selecting anew), and the drag waits out the double-click time.
chat_log() {  # display window
  on "$1" xdotool mousemove --window "$2" 450 $(( 283 + 120 + MENU_H )) click 1
  sleep 0.6
  on "$1" xdotool mousemove --window "$2" 6 $(( 283 + 6 + MENU_H )) mousedown 1 \
    mousemove --window "$2" 450 $(( 283 + 120 + MENU_H )) mouseup 1
  sleep 0.2
  on "$1" timeout 2 xclip -o -selection primary 2>/dev/null || true
}

# The window shows the lobby: a dark title bar where a board would be felt.
expect_lobby() {  # display window
  local r g b
  read -r r g b < <(pixel "$1" "$2" 100 16)
  [ "$r" -lt 40 ] && [ "$g" -lt 40 ] || fail ":$1 is not in the lobby ($r,$g,$b)"
}

# --- Bingo ---

# The lobby's Bingo page, its row, then "参加".
enter_hall() {  # display window
  move_to "$1" "$2" 460 16
  click_at "$1" "$2" 460 16          # right arrow: the Bingo page
  move_to "$1" "$2" 100 48
  click_at "$1" "$2" 100 48          # row 1 opens the menu
  move_to "$1" "$2" 360 48
  click_at "$1" "$2" 360 48          # 参加
}

# --- Old Maid ---

# The number of cards in each of the four hand rows, as "n0 n1 n2 n3": a
# slot holds a card when the point low in its middle is not the felt (the
# colour at the bottom right, where nothing else is drawn during a game).
row_counts() {  # display window
  local geo x0 y0 fmt="%[pixel:p{479,275}]" s j n felt
  local -a px
  geo=$(on "$1" xdotool getwindowgeometry --shell "$2")
  x0=$(echo "$geo" | sed -n 's/^X=//p'); y0=$(echo "$geo" | sed -n 's/^Y=//p')
  for s in 0 1 2 3; do
    for j in $(seq 0 13); do fmt="$fmt %[pixel:p{$(( 32 + 32 * j )),$(( 46 + 72 * s ))}]"; done
  done
  read -r -a px < <(on "$1" import -window root -crop "480x280+$x0+$(( y0 + MENU_H ))" +repage png:- |
                    convert png:- -format "$fmt\n" info:)
  felt=${px[0]}
  local out=""
  for s in 0 1 2 3; do
    n=0
    for j in $(seq 0 13); do
      [ "${px[$(( 1 + 14 * s + j ))]}" = "$felt" ] && break
      n=$(( n + 1 ))
    done
    out="$out $n"
  done
  echo "${out# }"
}

# The hand rows of every window named ("display:window ..."), once they
# agree and have stayed still for a second: "name [rows] ..." on stdout.
# Fails when they differ after 40 s, or when nobody holds a card (unless
# ROWS_MAY_BE_EMPTY=1: a game the computers may have played to its end).
same_rows() {  # label name=display:window ...
  local label=$1 _ w rows last="" same out
  shift
  for _ in $(seq 40); do
    sleep 1
    out="" same=1 rows=""
    for w in "$@"; do
      local name=${w%%=*} dw=${w#*=}
      local r
      r=$(row_counts "${dw%%:*}" "${dw##*:}")
      [ -z "$rows" ] && rows=$r
      [ "$r" = "$rows" ] || same=0
      out="$out $name [$r]"
    done
    [ "$same" = 1 ] && [ "$rows" = "$last" ] && break
    last=$rows
  done
  echo "$label:$out"
  [ "$same" = 1 ] || fail "$label: the hand rows differ:$out"
  [ "${ROWS_MAY_BE_EMPTY:-0}" = 1 ] || [ "$rows" != "0 0 0 0" ] || fail "$label: no cards drawn"
}

# The Old Maid page (two pages to the right), row 1, then "参加".
enter_table() {  # display window
  click_at "$1" "$2" 460 16
  click_at "$1" "$2" 460 16
  move_to "$1" "$2" 100 48
  click_at "$1" "$2" 100 48
  move_to "$1" "$2" 360 48
  click_at "$1" "$2" 360 48
}
