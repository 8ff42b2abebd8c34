# shellcheck shell=sh disable=SC2034
# An X server of the caller's own, for the scripts and tests that need real windows. Sourced
# (POSIX sh and bash alike):
#   start_xvfb SIZE PREFIX   starts Xvfb with one screen of SIZE (WIDTHxHEIGHT, 24 bits) on a
#                            free display it picks itself (-displayfd), logging to PREFIX.log,
#                            and waits up to 20 s for it. Sets xvfb_display (":<n>") and
#                            xvfb_pid (the caller kills it). When Xvfb is not installed or the
#                            server does not start it prints why (with the log) on standard
#                            error, kills what it started and returns 1.
# The server runs with -noreset: an X server left by its last client starts over, and a client
# that connects during that moment is turned away. Any short client (an xprop, a probe) that
# comes and goes before the window manager or the game connects would otherwise make that
# connection fail now and then on a busy machine ("Failed to open the display").
# The caller must not run it in a subshell, which would lose the two variables.
start_xvfb() {
  xvfb_display=
  if ! command -v Xvfb >/dev/null; then
    echo "Xvfb is not installed (scripts/install-deps.sh installs it)" >&2
    return 1
  fi
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$2.display" 2>"$2.log" &
  xvfb_pid=$!
  _xvfb_wait=0
  while [ ! -s "$2.display" ] && [ "$_xvfb_wait" -lt 200 ]; do
    sleep 0.1
    _xvfb_wait=$((_xvfb_wait + 1))
  done
  if [ ! -s "$2.display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$2.log" >&2
    kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    return 1
  fi
  xvfb_display=":$(head -n 1 "$2.display")"
}
