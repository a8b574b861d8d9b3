#!/usr/bin/env bash
# Installs every Debian package the project needs, skipping what is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  # The linker of every build (CMakeLists.txt): half the default's time.
  lld
  libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.1-0-dev libtolua++5.1-dev
  libsqlite3-dev sqlite3
  libpng-dev zlib1g-dev
  libvorbisidec-dev
  libsdl1.2-dev libglew-dev libgl1-mesa-dri libgl-dev
  xvfb xauth xdotool
  # The sample game's end-to-end run: a window manager that closes windows
  # the way a user does, and the tool that asks it to.
  openbox wmctrl
  # The fuzz build (scripts/fuzz.sh): clang with libFuzzer and its sanitizers.
  clang libclang-rt-14-dev
  imagemagick sox vorbis-tools pngcheck python3
  libfreetype-dev fonts-dejavu-core
  # Peers for tests and benchmarks only; never linked into the engine.
  curl
  libglm-dev
  libbullet-dev qhull-bin
  libirrlicht-dev
  libsdl-mixer1.2-dev
  libxmp-dev libopenmpt-dev openmpt123
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
