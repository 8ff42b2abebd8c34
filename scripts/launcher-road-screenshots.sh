#!/usr/bin/env bash
# Pictures of a start by hand for the documentation: the launcher, the connection dialog with a
# session listed, and the waiting room the two players reach, in a private X server with a
# window manager (Xvfb and openbox). Alice starts by hand in the X server; Bob, headless, joins.
#   scripts/launcher-road-screenshots.sh [OUT_DIR]   (default docs/images)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/images}
build=${SORUMEDO_BUILD_DIR:-build/release}
game=$build/sorumedo
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# shellcheck source=scripts/xvfb.sh

. scripts/xvfb.sh
start_xvfb 1280x800 "$work/xvfb" || exit 1
export DISPLAY="$xvfb_display" GDK_BACKEND=x11 NO_AT_BRIDGE=1
openbox --sm-disable 2>/dev/null &
sleep 0.5
export SDL_AUDIODRIVER=dummy SORUMEDO_DISCOVERY_PORT=$((40000 + RANDOM % 20000))
export SORUMEDO_FULL_SCREEN=0 SORUMEDO_WINDOW_POS=300,120

cat >"$work/alice.txt" <<'SCRIPT'
timeout 60000
note shot launcher
wait 1500
dialog click 999
dialog wait 回線接続
dialog choose 30251 Local
dialog text 30255 Alice の部屋
dialog text 30256 Alice
dialog click 30253
wait scene 70
wait players 2
note shot waiting
wait 2500
quit
SCRIPT
cat >"$work/bob.txt" <<'SCRIPT'
timeout 60000
dialog click 999
dialog wait 回線接続
dialog choose 30251 Local
dialog text 30256 Bob
dialog choose 30252 Alice の部屋
note shot dialog
wait 2500
dialog click 30254
wait scene 70
wait Alice.entered 0
wait 4000
quit
SCRIPT

shot() {  # shot TRACE NOTE FILE: the whole screen once the note is in the trace
  until grep -q "note shot $2" "$1" 2>/dev/null; do sleep 0.1; done
  sleep 0.8
  import -window root "$work/$3.png"
  convert "$work/$3.png" -trim +repage "$out/$3.png"
}

XDG_CONFIG_HOME=$work/alice SORUMEDO_SCRIPT=$work/alice.txt SORUMEDO_TRACE=$work/alice.trace \
  "$game" &
alice=$!
shot "$work/alice.trace" launcher road-launcher
# Bob joins from a second copy shown in the same X server, so that its dialog is on screen.
sleep 2
XDG_CONFIG_HOME=$work/bob SORUMEDO_SCRIPT=$work/bob.txt SORUMEDO_TRACE=$work/bob.trace \
  SORUMEDO_WINDOW_POS=340,160 "$game" &
bob=$!
shot "$work/bob.trace" dialog road-connection
shot "$work/alice.trace" waiting road-waiting-room
wait $alice $bob
echo "launcher-road-screenshots: wrote $out/road-launcher.png, road-connection.png, road-waiting-room.png"
