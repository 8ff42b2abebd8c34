#!/bin/bash
# How soon the shot's sound starts (bench/sound_start.cpp): from the play call to the first
# non-silent sample handed to the output device, with the output asleep ("cold") and awake
# ("warm"), on SDL's dummy driver and, where PulseAudio is installed, on a null sink of a
# PulseAudio server of its own (its socket and state in a temporary folder, nothing else on
# the machine touched; the server ends with the script).
# usage: scripts/measure-sound-start.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/release}
bench="$build/bench/bench_sound_start"
[ -x "$bench" ] || { echo "measure-sound-start.sh: $bench is not built" >&2; exit 1; }
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== SDL dummy driver"
SDL_AUDIODRIVER=dummy "$bench" 2>/dev/null | grep '^BM_'

if ! command -v pulseaudio >/dev/null; then
  echo "== PulseAudio null sink: pulseaudio is not installed, left out"
  exit 0
fi
mkdir -p "$work/home"
HOME="$work/home" XDG_RUNTIME_DIR="$work" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  -L "module-native-protocol-unix socket=$work/native" -L "module-null-sink sink_name=null" \
  --log-target=file:"$work/pulse.log" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do [ -S "$work/native" ] && break; sleep 0.05; done
[ -S "$work/native" ] || { echo "measure-sound-start.sh: the PulseAudio server did not start" >&2; exit 1; }
echo "== PulseAudio null sink"
HOME="$work/home" XDG_RUNTIME_DIR="$work" PULSE_SERVER="unix:$work/native" \
  SDL_AUDIODRIVER=pulseaudio "$bench" 2>/dev/null | grep '^BM_'
