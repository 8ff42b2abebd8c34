#!/bin/bash
# Processor time of the two programs of a two-player match during a 20-second battle in real
# windows under Xvfb, as a share of one core each: once with the message loop's idle waiting
# (the default) and once with SORUMEDO_BUSY_LOOP=1, printed side by side. Both players walk and
# shoot through the battle (the lobby then stops them). Each copy has its own X server, so both
# keep the keyboard focus. SCALE opens both windows that many times the picture's size. With
# PHASE=waiting both sit in the waiting room instead (the host does not start), and the same time
# is measured there. Beside the shares it prints each program's peak memory (VmHWM) at the end.
#
# The floor: during the idle-waiting run a bench/x_floor runs beside each copy, in a window of
# its own next to the game's under the same X server, showing 60 pictures a second at the same
# scale with only the work any program must do for that (poll the connection, copy every row of
# the picture into a shared image, one put per window row, wait for the completion). Its share
# of a core is measured over the same seconds as the game's, and each program's share is printed
# divided by it ("÷ floor"). A bare loop of 60 poll timeouts a second (x_floor --poll-only) runs
# too, for the cost of the wakes alone. BUSY=0 leaves the busy-loop run out. Last, the wakes a
# second of each thread of each program over the same seconds (voluntary context switches: the
# main thread, the sound thread SDLAudio*, the others numbered; one of those is the network's).
# usage: [PHASE=battle|waiting] [BUSY=0] scripts/measure-match-cpu.sh [BUILD_DIR] [SECONDS] [SCALE]
set -euo pipefail
build=${1:-build/release}
seconds=${2:-20}
scale=${3:-1}
phase=${PHASE:-battle}
busy=${BUSY:-1}
case "$phase" in battle | waiting) ;; *) echo "measure-match-cpu.sh: PHASE is battle or waiting" >&2; exit 64 ;; esac
game="$build/sorumedo"
lobby="$build/tools/lobby/lobby"
floor="$build/bench/x_floor"
for f in "$game" "$lobby" "$floor"; do
  [ -x "$f" ] || { echo "measure-match-cpu.sh: $f is not built" >&2; exit 1; }
done
ticks=$(getconf CLK_TCK)
work=$(mktemp -d)
xpids=()
fpids=()
cleanup() {
  for p in "${fpids[@]}" "${xpids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=scripts/xvfb.sh

. "$(dirname "$0")/xvfb.sh"
# Room for the game's window and, right of it, the floor's.
screen=$((2 * 640 * scale + 300))x$((480 * scale + 200))
floor_x=$((640 * scale + 250))
start_xvfb "$screen" "$work/xvfb1" || exit 1
xpids+=("$xvfb_pid")
display1=$xvfb_display
start_xvfb "$screen" "$work/xvfb2" || exit 1
xpids+=("$xvfb_pid")
display2=$xvfb_display

# The scripts: the host starts map 3; both walk a square and shoot for the whole battle.
walking() {
  local i
  for i in $(seq $((seconds + 10))); do
    printf 'hold shot\nwalk right 64\nwalk down 64\nrelease shot\nwalk left 64\nwalk up 64\n'
  done
}
if [ "$phase" = waiting ]; then
  # Both sit in the waiting room once they see each other.
  ready=' note ready'
  printf 'timeout 60000\nwait scene 70\nwait players 2\nnote ready\nwait %d\n' \
    $(((seconds + 30) * 1000)) >"$work/host.txt"
  cp "$work/host.txt" "$work/guest.txt"
else
  ready=' scene 41'
  {
    printf 'timeout 60000\nwait scene 70\nwait players 2\npress down\npress down\npress down\n'
    printf 'wait map 3\npress shot\nwait Player2.entered 1\npress space\nwait scene 41\n'
    walking
    printf 'quit\n'
  } >"$work/host.txt"
  {
    printf 'timeout 60000\nwait scene 70\nwait players 2\nwait map 3\npress shot\nwait scene 41\n'
    walking
    printf 'quit\n'
  } >"$work/guest.txt"
fi

peak_kib() {  # the highest resident set of a process so far, in KiB
  awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0
}

thread_switches() {  # "tid name voluntary-switches" for each thread of a process
  local t
  for t in /proc/"$1"/task/*; do
    [ -r "$t/status" ] || continue
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' _ <"$t/comm" 2>/dev/null)" \
      "$(awk '/^voluntary_ctxt_switches:/ { print $2 }' "$t/status" 2>/dev/null)"
  done
}

# The wakes a second of each thread (its voluntary switches: each sleep ends in one wake):
# wakes BEFORE_FILE AFTER_FILE PID SECONDS; the main thread first, then by thread number.
wakes() {
  awk -v pid="$3" -v wall="$4" 'NR == FNR { before[$1] = $3; next }
    ($1 in before) { name = ($1 == pid) ? "main" : $2 "#" ++n
      printf "%s%s %.1f", sep, name, ($3 - before[$1]) / wall; sep = ", " }
    END { print "" }' "$1" "$2"
}

cpu_ticks() {  # utime + stime of a process, in clock ticks
  awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}

share() {  # share of one core in per cent: share TICKS_BEFORE TICKS_AFTER WALL_SECONDS
  echo "100 * ($2 - $1) / $ticks / $3" | bc -l
}

# One match; prints "<share of copy 1> <share of copy 2> <seconds> <peak 1> <peak 2>
# <floor beside 1> <floor beside 2> <poll loop>" for the measured window (the floors' shares
# are 0 without WITH_FLOOR=1).
run() {
  local out="$work/lobby.txt"
  rm -f "$work"/trace*.txt
  XDG_STATE_HOME="$work/state" SDL_AUDIODRIVER=dummy \
    "$lobby" --program "$game" -n 2 --session "measure-$$" --timeout $((seconds + 90)) \
    -e SORUMEDO_TRACE="$work/trace{n}.txt" -e SORUMEDO_SEED=7 -e SORUMEDO_FULL_SCREEN=0 \
    -e SORUMEDO_WINDOW_SCALE="$scale" \
    --env-for 1 DISPLAY="$display1" --env-for 1 SORUMEDO_SCRIPT="$work/host.txt" \
    --env-for 2 DISPLAY="$display2" --env-for 2 SORUMEDO_SCRIPT="$work/guest.txt" \
    >"$out" 2>&1 &
  local lpid=$!
  local p1 p2
  for _ in $(seq 100); do
    p1=$(sed -n 's/.*copy 1 (pid \([0-9]*\)).*/\1/p' "$out")
    p2=$(sed -n 's/.*copy 2 (pid \([0-9]*\)).*/\1/p' "$out")
    [ -n "$p1" ] && [ -n "$p2" ] && break
    sleep 0.1
  done
  for _ in $(seq 600); do
    if grep -q "$ready" "$work/trace1.txt" 2>/dev/null &&
      grep -q "$ready" "$work/trace2.txt" 2>/dev/null; then break; fi
    sleep 0.1
  done
  local f1=0 f2=0 f3=0
  if [ "${WITH_FLOOR:-0}" = 1 ]; then
    DISPLAY="$display1" "$floor" --scale "$scale" --x "$floor_x" --y 64 2>"$work/floor1.txt" &
    f1=$!
    DISPLAY="$display2" "$floor" --scale "$scale" --x "$floor_x" --y 64 2>"$work/floor2.txt" &
    f2=$!
    "$floor" --poll-only 2>"$work/floor3.txt" &
    f3=$!
    fpids=("$f1" "$f2" "$f3")
  fi
  sleep 1  # past the battle start display (and the floors' start)
  local a1 a2 b1 b2 t0 t1 af1 af2 af3 bf1 bf2 bf3
  a1=$(cpu_ticks "$p1"); a2=$(cpu_ticks "$p2")
  af1=$(cpu_ticks "$f1"); af2=$(cpu_ticks "$f2"); af3=$(cpu_ticks "$f3")
  thread_switches "$p1" >"$work/switches1a"; thread_switches "$p2" >"$work/switches2a"
  t0=$(date +%s.%N)
  sleep "$seconds"
  b1=$(cpu_ticks "$p1"); b2=$(cpu_ticks "$p2")
  bf1=$(cpu_ticks "$f1"); bf2=$(cpu_ticks "$f2"); bf3=$(cpu_ticks "$f3")
  thread_switches "$p1" >"$work/switches1b"; thread_switches "$p2" >"$work/switches2b"
  t1=$(date +%s.%N)
  local m1 m2
  m1=$(peak_kib "$p1"); m2=$(peak_kib "$p2")
  if [ "$f1" != 0 ]; then
    kill -TERM "$f1" "$f2" "$f3" 2>/dev/null || true
    wait "$f1" "$f2" "$f3" 2>/dev/null || true
    fpids=()
  fi
  # Enough measured: the lobby ends both copies.
  kill -TERM "$lpid" 2>/dev/null || true
  wait "$lpid" || true
  local wall
  wall=$(echo "$t1 - $t0" | bc -l)
  if [ "${WITH_FLOOR:-0}" = 1 ]; then
    wakes "$work/switches1a" "$work/switches1b" "$p1" "$wall" >"$work/wakes1"
    wakes "$work/switches2a" "$work/switches2b" "$p2" "$wall" >"$work/wakes2"
  fi
  echo "$(share "$a1" "$b1" "$wall")" "$(share "$a2" "$b2" "$wall")" "$wall" "$m1" "$m2" \
    "$(share "$af1" "$bf1" "$wall")" "$(share "$af2" "$bf2" "$wall")" \
    "$(share "$af3" "$bf3" "$wall")"
  if [ "$b1" -eq 0 ] || [ "$b2" -eq 0 ]; then
    echo "measure-match-cpu.sh: a program ended before the measurement did:" >&2
    cat "$out" >&2
  fi
}

unset SORUMEDO_BUSY_LOOP
read -r w1 w2 wwall wm1 wm2 fl1 fl2 fl3 < <(WITH_FLOOR=1 run)
b1=0 b2=0 bwall=0 bm1=0 bm2=0
if [ "$busy" != 0 ]; then
  export SORUMEDO_BUSY_LOOP=1
  read -r b1 b2 bwall bm1 bm2 _ < <(run)
  unset SORUMEDO_BUSY_LOOP
fi

ratio() {  # a ÷ b to two places, "-" when b is 0
  if [ "$(echo "$2 > 0" | bc -l)" = 1 ]; then printf '%.2f' "$(echo "$1 / $2" | bc -l)"; else echo -; fi
}
printf '%-26s %22s\n' "game ÷ floor, scale $scale" "$phase"
printf '%-26s %22s\n' "program 1 (host)" "$(ratio "$w1" "$fl1")"
printf '%-26s %22s\n' "program 2" "$(ratio "$w2" "$fl2")"
printf '%-26s %22s %22s\n' "share of one core" "waiting (default)" "SORUMEDO_BUSY_LOOP=1"
printf '%-26s %21.2f%% %21.1f%%\n' "program 1 (host)" "$w1" "$b1"
printf '%-26s %21.2f%% %21.1f%%\n' "program 2" "$w2" "$b2"
printf '%-26s %21.2f%%\n' "floor beside program 1" "$fl1"
printf '%-26s %21.2f%%\n' "floor beside program 2" "$fl2"
printf '%-26s %21.2f%%\n' "60 polls a second" "$fl3"
printf '%-26s %21.1fs %21.1fs\n' "measured $phase time" "$wwall" "$bwall"
printf '%-26s %18.1f MiB %18.1f MiB\n' "peak memory, program 1" "$(echo "$wm1 / 1024" | bc -l)" \
  "$(echo "$bm1 / 1024" | bc -l)"
printf '%-26s %18.1f MiB %18.1f MiB\n' "peak memory, program 2" "$(echo "$wm2 / 1024" | bc -l)" \
  "$(echo "$bm2 / 1024" | bc -l)"
echo "wakes a second, program 1: $(cat "$work/wakes1" 2>/dev/null)"
echo "wakes a second, program 2: $(cat "$work/wakes2" 2>/dev/null)"
echo "window scale: $scale"

# --- Replays -------------------------------------------------------------------------------------
# What recording costs a battle, and the playback at 8x. REPLAY=0 leaves this section out.
#
# Recording: the same scripted battle (both walk and shoot, as above) REPLAY_PAIRS times (2 unless
# told) with recording on and then off (off: ReplaysKept=0 in a HOLVEN.INI of the run's own; on:
# the default, into a data folder of the run's own), each program's share of a core over the same
# measured seconds; the difference of the means in per cent of the battle's share. That
# difference is what recording adds, but a shared machine moves single runs by more than it, so
# each recording program also sums the processor time of its recording calls itself
# (SORUMEDO_MEASURE_RECORDING=1: the calls' time on the monotonic clock, by part) and sets it
# beside the processor time the whole program used in the battle, which is printed too. Playback: the host's recording of the last battle with recording on, in
# a window under the first X server at the same scale; its script presses + three times (8x) and
# the replay program's share of a core is measured from then over four fifths of what is left
# of the recording at 8x (the trace's "replay from 0 of STEPS" says how long it is). Last, the
# recording's bytes a second, and per player.
if [ "${REPLAY:-1}" != 0 ]; then
  pairs=${REPLAY_PAIRS:-2}
  rounds=$((seconds / 2 + 6))  # squares of about 2.1 s (32 steps a side): past the measured time
  {
    printf 'timeout 60000\nwait scene 70\nwait players 2\npress down\npress down\npress down\n'
    printf 'wait map 3\npress shot\nwait Player2.entered 1\npress space\nwait scene 41\n'
    for _ in $(seq "$rounds"); do
      printf 'hold shot\nwalk right 64\nwalk down 64\nrelease shot\nwalk left 64\nwalk up 64\n'
    done
    printf 'note walked\nwait 600000\n'
  } >"$work/rec-host.txt"
  {
    printf 'timeout 60000\nwait scene 70\nwait players 2\nwait map 3\npress shot\nwait scene 41\n'
    for _ in $(seq "$rounds"); do
      printf 'hold shot\nwalk right 64\nwalk down 64\nrelease shot\nwalk left 64\nwalk up 64\n'
    done
    printf 'note walked\nwait 600000\n'
  } >"$work/rec-guest.txt"
  mkdir -p "$work/config-off/sorumedo" "$work/config-on"
  printf '[そるめーど]\nReplaysKept=0\n' >"$work/config-off/sorumedo/HOLVEN.INI"

  # One battle; prints "<share 1> <share 2> <seconds> <walked early: 0/1>" and leaves the
  # programs' lines on standard error in $work/rec-lobby.txt. rec_run on|off RUN
  rec_run() {
    local out="$work/rec-lobby.txt"
    rm -f "$work"/rec-trace*.txt "$out"
    XDG_STATE_HOME="$work/state" SDL_AUDIODRIVER=dummy \
      "$lobby" --program "$game" -n 2 --session "measure-rec-$$-$2" --timeout $((seconds + 120)) \
      -e SORUMEDO_TRACE="$work/rec-trace{n}.txt" -e SORUMEDO_SEED=7 -e SORUMEDO_FULL_SCREEN=0 \
      -e SORUMEDO_WINDOW_SCALE="$scale" -e SORUMEDO_MEASURE_RECORDING=1 \
      -e XDG_CONFIG_HOME="$work/config-$1" \
      --env-for 1 XDG_DATA_HOME="$work/data-$2-1" --env-for 2 XDG_DATA_HOME="$work/data-$2-2" \
      --env-for 1 DISPLAY="$display1" --env-for 1 SORUMEDO_SCRIPT="$work/rec-host.txt" \
      --env-for 2 DISPLAY="$display2" --env-for 2 SORUMEDO_SCRIPT="$work/rec-guest.txt" \
      >"$out" 2>&1 &
    local lpid=$! p1="" p2=""
    for _ in $(seq 100); do
      p1=$(sed -n 's/.*copy 1 (pid \([0-9]*\)).*/\1/p' "$out")
      p2=$(sed -n 's/.*copy 2 (pid \([0-9]*\)).*/\1/p' "$out")
      [ -n "$p1" ] && [ -n "$p2" ] && break
      sleep 0.1
    done
    for _ in $(seq 600); do
      if grep -q ' scene 41' "$work/rec-trace1.txt" 2>/dev/null &&
        grep -q ' scene 41' "$work/rec-trace2.txt" 2>/dev/null; then break; fi
      sleep 0.1
    done
    sleep 1  # past the battle start display
    local a1 a2 b1 b2 t0 t1 early=0
    a1=$(cpu_ticks "$p1"); a2=$(cpu_ticks "$p2")
    t0=$(date +%s.%N)
    sleep "$seconds"
    b1=$(cpu_ticks "$p1"); b2=$(cpu_ticks "$p2")
    t1=$(date +%s.%N)
    grep -q ' note walked' "$work"/rec-trace*.txt 2>/dev/null && early=1
    kill -TERM "$lpid" 2>/dev/null || true
    wait "$lpid" || true
    local wall
    wall=$(echo "$t1 - $t0" | bc -l)
    echo "$(share "$a1" "$b1" "$wall")" "$(share "$a2" "$b2" "$wall")" "$wall" "$early"
  }

  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  on1=() on2=() off1=() off2=() inside=()
  for i in $(seq "$pairs"); do
    for mode in on off; do
      read -r s1 s2 _ early < <(rec_run "$mode" "$i")
      [ "$early" = 1 ] && echo "measure-match-cpu.sh: a battle ended before the measurement did" >&2
      if [ "$mode" = on ]; then
        on1+=("$s1"); on2+=("$s2")
        while read -r line; do inside+=("$line"); done < <(sed -n 's/^sorumedo: recording: //p' "$work/rec-lobby.txt")
      else
        off1+=("$s1"); off2+=("$s2")
      fi
    done
  done
  mean() { printf '%s\n' "$@" | awk '{ s += $1; n++ } END { printf "%.3f", n ? s / n : 0 }'; }
  m_on1=$(mean "${on1[@]}"); m_off1=$(mean "${off1[@]}")
  m_on2=$(mean "${on2[@]}"); m_off2=$(mean "${off2[@]}")
  added() {  # (on - off) / off, in per cent
    if [ "$(echo "$2 > 0" | bc -l)" = 1 ]; then printf '%+.1f%%' "$(echo "100 * ($1 - $2) / $2" | bc -l)"; else echo -; fi
  }
  echo
  printf '%-26s %14s %14s %14s\n' "recording, $pairs pairs" "on" "off" "added"
  printf '%-26s %13.2f%% %13.2f%% %14s\n' "program 1 (host)" "$m_on1" "$m_off1" "$(added "$m_on1" "$m_off1")"
  printf '%-26s %13.2f%% %13.2f%% %14s\n' "program 2" "$m_on2" "$m_off2" "$(added "$m_on2" "$m_off2")"
  echo "each run, on / off, program 1: ${on1[*]} / ${off1[*]}; program 2: ${on2[*]} / ${off2[*]}"
  echo "measured inside the recording programs (the time of the recording calls, which neither"
  echo "wait nor sleep: an upper bound of their processor time):"
  for line in "${inside[@]}"; do echo "  $line"; done
  printf '%-26s %13s\n' "recording's share, mean" "$(printf '%s\n' "${inside[@]}" |
    awk '{ s += $(NF - 1); n++ } END { if (n) printf "%.2f%%", s / n; else print "-" }')"

  # The playback at 8x of the host's last recording.
  # The names begin with the date and time: the last of them is the newest.
  recordings=("$work/data-$pairs-1/sorumedo/replays/"*.smr)
  recording=${recordings[${#recordings[@]} - 1]}
  if [ ! -f "$recording" ]; then
    echo "measure-match-cpu.sh: the host left no recording" >&2
  else
    printf 'timeout 60000\npress ADD\npress ADD\npress ADD\nnote fast\nwait 600000\n' \
      >"$work/replay-script.txt"
    rm -f "$work/replay-trace.txt"
    DISPLAY="$display1" SDL_AUDIODRIVER=dummy XDG_STATE_HOME="$work/state" \
      XDG_CONFIG_HOME="$work/config-on" SORUMEDO_FULL_SCREEN=0 SORUMEDO_WINDOW_SCALE="$scale" \
      SORUMEDO_TRACE="$work/replay-trace.txt" SORUMEDO_SCRIPT="$work/replay-script.txt" \
      "$game" --replay "$recording" >"$work/replay-output.txt" 2>&1 &
    rpid=$!
    fpids+=("$rpid")
    for _ in $(seq 1200); do
      grep -q ' note fast' "$work/replay-trace.txt" 2>/dev/null && break
      sleep 0.05
    done
    ra=$(cpu_ticks "$rpid")
    r0=$(date +%s.%N)
    steps=$(sed -n 's/.* replay from [0-9]* of \([0-9]*\) .*/\1/p' "$work/replay-trace.txt")
    steps=${steps:-0}
    # About 0.3 s went at 1x, 2x and 4x while the keys were pressed (42 steps).
    window=$(echo "0.8 * ($steps - 42) / 480" | bc -l)
    sleep "$window"
    rb=$(cpu_ticks "$rpid")
    r1=$(date +%s.%N)
    kill -TERM "$rpid" 2>/dev/null || true
    wait "$rpid" || true
    rwall=$(echo "$r1 - $r0" | bc -l)
    bytes=$(stat -c %s "$recording")
    rsec=$(echo "$steps / 60" | bc -l)
    echo
    printf '%-26s %13.1f%%  (%.1f s of a %.1f s battle)\n' "playback at 8x" \
      "$(share "$ra" "$rb" "$rwall")" "$rwall" "$rsec"
    if [ "$(echo "$rsec > 0" | bc -l)" = 1 ]; then
      printf '%-26s %14d bytes, %.0f bytes/s, %.0f a player (2 players)\n' "the host's recording" \
        "$bytes" "$(echo "$bytes / $rsec" | bc -l)" "$(echo "$bytes / $rsec / 2" | bc -l)"
    fi
  fi
  echo "load average before the replay section: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
