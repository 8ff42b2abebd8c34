#!/usr/bin/env bash
# help-test.sh TOOL...: each tool answers --help and -h with its usage on standard output and
# exit 0, refuses an unknown option with exit 64 and a message that names the option, and
# writes nothing into the folder it runs in while doing so.
set -uo pipefail
[ $# -gt 0 ] || { echo "help-test.sh: no tools given" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "help-test.sh: $*" >&2; failed=1; }
for tool in "$@"; do
  name=$(basename "$tool")
  for help in --help -h; do
    out=$(cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 20 "$tool" "$help" 2>"$work/.err")
    status=$?
    [ $status -eq 0 ] || fail "$name $help exited with $status: $(cat "$work/.err")"
    grep -qi "usage" <<<"$out" || fail "$name $help printed no usage"
    grep -q "$name" <<<"$out" || fail "$name $help does not name the tool"
  done
  err=$(cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 20 "$tool" --no-such-option 2>&1 >/dev/null)
  status=$?
  [ $status -eq 64 ] || fail "$name --no-such-option exited with $status, not 64"
  grep -q -- "--no-such-option" <<<"$err" || fail "$name does not name the unknown option: $err"
  rm -f "$work/.err"
  if [ -n "$(ls -A "$work")" ]; then
    fail "$name left files behind: $(ls -A "$work" | tr '\n' ' ')"
    rm -rf "${work:?}"/* "${work:?}"/.[!.]* 2>/dev/null
  fi
  echo "help-test.sh: $name ok"
done
exit $failed
