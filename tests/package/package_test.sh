#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a built tree and checks it: lintian finds no
# error, the desktop entries and the metainfo validate, it holds what a desktop
# game needs and declares its dependencies, has no maintainer scripts (so
# removing it never touches the player's files), and Tarvik, unpacked into a
# scratch root with no source tree around, starts from its menu command, loads
# its pictures and sounds, hosts a lounge and keeps name.det in its folder
# under the XDG data home.
#
# Usage: package_test.sh BUILD_DIR [screenshot-dir]
set -euo pipefail

BUILD=$(realpath "$1")
# The display helpers and the clean-up; the program is the packaged one, started below.
source "$(dirname "$0")/../e2e/e2e_lib.sh" "" "${2:-}"
step() { echo "--- $*"; }

step "cpack"
(cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1) ||
  { cat "$WORK/cpack.log"; fail "cpack"; }
DEB=$(ls "$WORK"/out/tarvik_*.deb)
echo "$(basename "$DEB"): $(stat -c %s "$DEB") bytes"

step "lintian"
lintian --no-cfg --fail-on error "$DEB" 2>&1 | grep -v 'running with root privileges' || true
lintian --no-cfg --fail-on error "$DEB" >/dev/null 2>&1 || fail "lintian reports errors"

step "contents"
dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's|^\./|/|' >"$WORK/files"
expected=(
  /usr/games/Tarvik /usr/games/Hostpeek
  /usr/share/applications/tarvik.desktop /usr/share/applications/hostpeek.desktop
  /usr/share/metainfo/com.example.lumo.Tarvik.metainfo.xml
  /usr/share/man/man6/Tarvik.6.gz /usr/share/man/man6/Hostpeek.6.gz
  /usr/share/doc/tarvik/copyright /usr/share/doc/tarvik/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
  expected+=(/usr/share/icons/hicolor/${size}x${size}/apps/tarvik.png /usr/share/icons/hicolor/${size}x${size}/apps/hostpeek.png)
done
for f in "${expected[@]}"; do grep -qxF "$f" "$WORK/files" || fail "$f is not in the package"; done
# Nothing of the build or the source tree besides.
[ "$(grep -cv '/$' "$WORK/files")" -eq "${#expected[@]}" ] || { cat "$WORK/files"; fail "unexpected files in the package"; }

depends=$(dpkg-deb -f "$DEB" Depends)
echo "Depends: $depends"
for d in fonts-ipafont-gothic qt6-qpa-plugins libqt6widgets6 libqt6gui6 libopenal1 libstdc++6; do
  [[ ",$depends" == *", $d"* || "$depends" == "$d"* ]] || fail "Depends lacks $d"
done
[ "$(dpkg-deb -f "$DEB" Section)" = games ] || fail "section is not games"
dpkg-deb -e "$DEB" "$WORK/control"
for s in preinst postinst prerm postrm; do
  [ ! -e "$WORK/control/$s" ] || fail "the package has a $s script"
done

step "desktop entries and metainfo"
ROOT="$WORK/root"
dpkg -x "$DEB" "$ROOT"
desktop-file-validate "$ROOT"/usr/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$ROOT"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
grep -qx 'License: GPL-3.0-or-later' "$ROOT/usr/share/doc/tarvik/copyright" || fail "the copyright file does not name the licence"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$ROOT/usr/share/doc/tarvik/copyright" ||
  fail "the copyright file is not in the machine-readable form"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$ROOT"/usr/share/metainfo/*.metainfo.xml || fail "the metainfo names no project licence"
entry() { sed -n "s/^$2=//p" "$ROOT/usr/share/applications/$1.desktop"; }
[ "$(entry tarvik Exec)" = "/usr/games/Tarvik --data-home %u" ] || fail "Tarvik's menu command is '$(entry tarvik Exec)'"
[ "$(entry tarvik MimeType)" = "x-scheme-handler/tarvik;" ] || fail "Tarvik does not take tarvik: links"
[ "$(entry tarvik Categories)" = "Game;BoardGame;CardGame;" ] || fail "Tarvik's categories"
[ "$(entry hostpeek Exec)" = "/usr/games/Hostpeek" ] || fail "Hostpeek's menu command is '$(entry hostpeek Exec)'"
[ "$(entry hostpeek Categories)" = "Network;" ] || fail "Hostpeek's categories"
for m in Tarvik Hostpeek; do
  zcat "$ROOT/usr/share/man/man6/$m.6.gz" | man --warnings -l - >/dev/null 2>"$WORK/man.err"
  [ ! -s "$WORK/man.err" ] || { cat "$WORK/man.err"; fail "manual page $m"; }
done

step "tarvik: links open Tarvik"
# What the desktop does once the package is in: the database of which
# program takes which type, then the lookup a click in a browser makes.
mkdir -p "$WORK/xdg/applications"
cp "$ROOT/usr/share/applications/tarvik.desktop" "$WORK/xdg/applications/"
update-desktop-database "$WORK/xdg/applications"
handler=$(XDG_DATA_HOME="$WORK/xdg" XDG_DATA_DIRS="$WORK/xdg" XDG_CONFIG_HOME="$WORK/xdg-config" XDG_CURRENT_DESKTOP= \
  xdg-mime query default x-scheme-handler/tarvik)
[ "$handler" = "tarvik.desktop" ] || fail "tarvik: links go to '$handler'"
grep -q '<mediatype>x-scheme-handler/tarvik</mediatype>' "$ROOT"/usr/share/metainfo/*.metainfo.xml ||
  fail "the metainfo does not say Tarvik takes tarvik: links"

step "Tarvik from the scratch root"
# The menu command, with the package's path moved into the scratch root; a
# home, a data home and a start directory of its own, far from the tree.
# The menu passes no link: %u stands for nothing then.
read -r -a MENU_CMD <<<"$(entry tarvik Exec | sed 's/ %u$//')"
MENU_CMD[0]="$ROOT${MENU_CMD[0]}"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$WORK/start" && chmod 700 "$XDG_RUNTIME_DIR"
FOLDER="$XDG_DATA_HOME/tarvik"

# Offscreen first: it starts and makes its folder.
(cd "$WORK/start" && QT_QPA_PLATFORM=offscreen exec "${MENU_CMD[@]}" >"$WORK/offscreen.log" 2>&1) &
pid=$!
PIDS+=($pid)
for _ in $(seq 50); do [ -d "$FOLDER" ] && break; sleep 0.1; done
[ -d "$FOLDER" ] || fail "no folder under the data home"
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$WORK/offscreen.log"; fail "Tarvik ended under the offscreen platform"; }
kill "$pid"; wait "$pid" 2>/dev/null || true

# Then on a virtual display, driven by clicks: the set-up window, then a
# hosted lounge, whose lobby is drawn from the built-in pictures. A failure
# to load a picture or a sound ends the program.
start_display 1; D=$DISPLAY_NUM
unset QT_QPA_PLATFORM
(cd "$WORK/start" && DISPLAY=":$D" exec "${MENU_CMD[@]}" >"$WORK/x.log" 2>&1) &
pid=$!
PIDS+=($pid)

w=$(DISPLAY=":$D" timeout 20 xdotool search --sync --onlyvisible --name '詳細設定' | head -n1) || true
[ -n "$w" ] || { cat "$WORK/x.log"; fail "the set-up window did not come up"; }
w=$(enter_lounge "$D" Pkg "") || { cat "$WORK/x.log"; fail "no lounge"; }
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$WORK/x.log"; fail "Tarvik ended in the lobby"; }

# The lobby's title bar is drawn from the parts sheet.
MENU_H=$(lobby_menu_height "$D" "$w")
expect_lobby "$D" "$w"
shot "$D" package-lobby

[ -f "$FOLDER/name.det" ] || fail "name.det is not in $FOLDER"
[ "$(head -c 3 "$FOLDER/name.det")" = "Pkg" ] || fail "name.det holds '$(cat "$FOLDER/name.det")'"
[ ! -e "$WORK/start/name.det" ] && [ ! -e "$HOME/name.det" ] || fail "name.det landed outside the data folder"
echo "PASS"
