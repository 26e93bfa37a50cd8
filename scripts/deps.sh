#!/bin/bash
# Installs, through apt-get, every Debian package the project needs that is
# not installed yet. Quiet when nothing is missing.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri
  libjpeg-dev libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
  libopenal-dev libsndfile1-dev
  xvfb xauth libxtst-dev xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
