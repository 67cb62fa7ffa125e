#!/usr/bin/env bash
# Every benchmark program answers --help with its usage, what it measures and every NAVSIM_*
# variable its source reads (also through the bench folder's headers it includes), then the
# benchmark library's flags, on standard output with exit status 0; a wrong flag is named on
# standard error with exit status 2. Neither runs a benchmark. A program that reads
# NAVSIM_SAMPLE_DB is run with it naming a missing file: a case fails ("ERROR OCCURRED") and the
# program exits with status 1; and with it naming a folder and nothing: it ends (no crash) with
# status 1 when a case failed, else 0.
#   bench_help_test.sh PROGRAM SOURCE [PROGRAM SOURCE]...
set -uo pipefail
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failed=0
fail() {
  echo "FAIL $1: $2" >&2
  failed=1
}
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$@" >"$out" 2>"$err" </dev/null
}
while [ $# -ge 2 ]; do
  program=$1 source=$2
  shift 2
  name=$(basename "$program")
  run "$program" --help
  status=$?
  [ "$status" -eq 0 ] || fail "$name --help" "exit status $status, not 0"
  head -n 1 "$out" | grep -q "^usage: $name " || fail "$name --help" "the first line is not its usage"
  # What it measures: the text between the usage and the environment, at least a line.
  what=$(sed -n '2,/^Environment/p' "$out" | grep -v '^Environment' | grep -c '[a-z]')
  [ "$what" -ge 1 ] || fail "$name --help" "says nothing of what it measures"
  grep -q -- '--benchmark_filter' "$out" || fail "$name --help" "lists none of the library's flags"
  [ -s "$err" ] && fail "$name --help" "wrote to standard error: $(head -c 200 "$err")"
  # The variables the program reads: getenv calls in its source and the headers it includes.
  dir=$(dirname "$source")
  files=("$source")
  for header in $(sed -n 's/^#include "\([a-z_]*\.h\)"$/\1/p' "$source"); do
    [ -f "$dir/$header" ] && files+=("$dir/$header")
  done
  names=$(grep -ho 'getenv("NAVSIM_[A-Z_]*")' "${files[@]}" | sed 's/getenv("\(.*\)")/\1/' | sort -u)
  grep -q '^Environment' "$out" || fail "$name --help" "says nothing of the environment"
  for v in $names; do
    grep -q "^  $v=" "$out" || fail "$name --help" "does not name $v, which it reads"
  done
  # And no variable the program does not read, but the unit's own (read by the firmware).
  for v in $(sed -n 's/^  \(NAVSIM_[A-Z_]*\)=.*/\1/p' "$out"); do
    [ "$v" = NAVSIM_TEST_NO_SYNC ] && continue
    grep -qx "$v" <<<"$names" || fail "$name --help" "names $v, which it does not read"
  done

  if grep -qx NAVSIM_SAMPLE_DB <<<"$names"; then
    for db in /nonexistent /etc ""; do
      run env NAVSIM_SAMPLE_DB="$db" "$program" --benchmark_min_time=0.001
      status=$?
      want=0
      grep -q 'ERROR OCCURRED' "$out" && want=1
      [ "$db" = /nonexistent ] && [ "$want" -eq 0 ] && fail "$name with NAVSIM_SAMPLE_DB=$db" "no case failed"
      [ "$status" -eq "$want" ] || fail "$name with NAVSIM_SAMPLE_DB='$db'" "exit status $status, not $want"
    done
  fi

  run "$program" --no-such-option
  status=$?
  [ "$status" -eq 2 ] || fail "$name --no-such-option" "exit status $status, not 2"
  grep -q -- 'no-such-option' "$err" || fail "$name --no-such-option" "standard error does not name the flag"
  echo "checked $name"
done
exit $failed
