#!/usr/bin/env bash
# Builds the game (installing what is missing) and starts a match for two players on this
# computer: two game windows that meet through the lobby, one creating the session and one
# joining it. Each window takes the keyboard while it has the focus: click a window to play in
# it. Close both windows (or F12 in each) to end.
#   scripts/play.sh [PLAYERS]       2 to 8 windows (default 2)
# Everything else goes to the lobby; see build/release/tools/lobby/lobby --help, for example
#   scripts/play.sh 3 --session Evening --players Ayu,Kaz,Mio
# SORUMEDO_BUILD_DIR chooses another build folder than build/release.
set -euo pipefail
cd "$(dirname "$0")/.."

players=2
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  players=$1
  shift
fi
if [ "$players" -lt 2 ] || [ "$players" -gt 8 ]; then
  echo "play.sh: a match has 2 to 8 players" >&2
  exit 64
fi

./scripts/install-deps.sh >/dev/null
build=${SORUMEDO_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target sorumedo lobby sorumedo_help

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  echo "play.sh: no desktop to open windows on (DISPLAY is not set)" >&2
  exit 1
fi

echo "play.sh: starting $players windows. Keys: numeric pad 4 6 8 2 walk (in the waiting room"
echo "  4/6 choose the character, 8/2 the map), X enters and shoots, Z locks the facing (and takes"
echo "  the entry back), Space starts the battle (the first window, once entered), Esc leaves,"
echo "  F1 help, F12 quits."
# With several copies the lobby gives each window its own place on the desktop
# (SORUMEDO_WINDOW_TILE): rows of as many as fit with their frames, so none covers another. Side by side means windows, whatever
# HOLVEN.INI says, unless SORUMEDO_FULL_SCREEN is set.
exec "$build/tools/lobby/lobby" --program "$build/sorumedo" -n "$players" \
  -e "SORUMEDO_FULL_SCREEN=${SORUMEDO_FULL_SCREEN:-0}" "$@"
