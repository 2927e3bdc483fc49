#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Tarvik needs to build, run and test.
# Sourced by ./run and ./test; installs only what is missing.
set -euo pipefail

TARVIK_PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-dev pkg-config
  qt6-base-dev libgl-dev
  libasio-dev libssl-dev libopenal-dev libzstd-dev
  libminiupnpc-dev libnatpmp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-ipafont-gothic
  xdg-utils
  xvfb xauth xdotool x11-utils imagemagick python3
  iproute2
  dpkg-dev fakeroot file lintian desktop-file-utils appstream man-db
)

tarvik_install_deps() {
  local missing=()
  local p
  for p in "${TARVIK_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# For ./test only: the input method the end-to-end test of Japanese typing
# drives (fcitx5 with Mozc, its Qt 6 module and a D-Bus daemon). Tarvik itself
# does not need it: the desktop brings its own. When it cannot be installed
# the test says SKIP and the rest runs.
TARVIK_TEST_PACKAGES=(fcitx5 fcitx5-mozc fcitx5-frontend-qt6 dbus-daemon)
# And the routers of the router lab (tests/portmap): miniupnpd over legacy
# iptables, with the UPnP client that stands for another machine there, and
# xclip to read what the address dialog copied.
TARVIK_TEST_PACKAGES+=(miniupnpd-iptables iptables miniupnpc xclip)
# ss (iproute2) resets one player's link under a game in the end-to-end tests.
TARVIK_TEST_PACKAGES+=(iproute2)
# The relay of the relay tests and the relay lab (tests/relay): coturn's
# turnserver.
TARVIK_TEST_PACKAGES+=(coturn)
# qemu-user runs the asset generator as other kinds of processor.
TARVIK_TEST_PACKAGES+=(qemu-user)

tarvik_install_test_deps() {
  local missing=()
  local p
  for p in "${TARVIK_TEST_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing for the tests: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
      echo "Could not install ${missing[*]}: the tests that need them will be skipped."
  fi
}
