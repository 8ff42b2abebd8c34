#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Sorumedo needs.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libsdl2-dev libsdl2-ttf-dev libx11-dev libxext-dev libenet-dev libgtk-3-dev libsimpleini-dev
  zlib1g-dev libpng-dev libfontconfig-dev
  fonts-ipafont-mincho fonts-ipafont-gothic fonts-dejavu-core
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-utils openbox xdotool imagemagick xdg-utils python3
  appstream appstream-util desktop-file-utils
  nftables vde-switch vde-wirefilter iproute2 iputils-ping
  libnatpmp-dev libminiupnpc-dev miniupnpd miniupnpd-nftables
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is already installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
