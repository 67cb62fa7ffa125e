#!/usr/bin/env bash
# Every program of the build answers --help with its usage on standard output and exit status 0,
# and a wrong option with a line naming it on standard error and exit status 2; neither needs a
# display or touches a drive.
#   tools_cli_test.sh PROGRAM...
set -uo pipefail
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failed=0
fail() {
  echo "FAIL $1: $2" >&2
  failed=1
}
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 "$@" >"$out" 2>"$err" </dev/null
}
for program in "$@"; do
  name=$(basename "$program")
  run "$program" --help
  status=$?
  [ "$status" -eq 0 ] || fail "$name --help" "exit status $status, not 0 ($(head -c 200 "$err"))"
  grep -qi '^usage: ' "$out" || fail "$name --help" "no usage line on standard output"
  [ -s "$err" ] && fail "$name --help" "wrote to standard error: $(head -c 200 "$err")"

  run "$program" --no-such-option
  status=$?
  [ "$status" -eq 2 ] || fail "$name --no-such-option" "exit status $status, not 2"
  grep -q -- 'no-such-option' "$err" || fail "$name --no-such-option" "standard error does not name the option"
  echo "checked $name"
done
exit $failed
