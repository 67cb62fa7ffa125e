#!/usr/bin/env bash
# Every program of the build answers --help with its usage on standard output and exit status 0,
# and a wrong option with a line naming it on standard error and exit status 2; neither needs a
# display or touches a drive. The tools that take values name a wrong one and what was wrong.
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
  # A wrong value is named, with what was wrong, on standard error.
  refused() {  # refused STATUS TEXT ARG...: exit status STATUS and TEXT on standard error
    local want=$1 text=$2
    shift 2
    run "$program" "$@"
    local got=$?
    [ "$got" -eq "$want" ] || fail "$name $*" "exit status $got, not $want"
    grep -qF -- "$text" "$err" || fail "$name $*" "standard error does not say \"$text\": $(head -c 300 "$err")"
  }
  case $name in
    random-use)
      refused 2 '--only "5": ' --only 5 3
      refused 2 '--steps "0": ' --steps 0 3
      refused 2 '--steps "x": ' --steps x 3
      refused 2 '--only "9-4": the last step comes before the first' --only 9-4 3
      refused 2 '--only "20-30": no step of it is run' --steps 10 --only 20-30 3
      refused 2 'seeds "9-2": the last seed comes before the first' 9-2
      refused 2 'seed "3x": ' 3x
      refused 2 'no SEED given' --steps 5
      # A work folder that cannot be made is said before any seed runs, exit status 1.
      work=$(mktemp -d)
      echo x >"$work/file"
      for w in "$work/file" "$work/file/sub"; do
        refused 1 "--work \"$w\" cannot be the work folder: Not a directory" --work "$w" --steps 5 2
      done
      [ "$(cat "$work/file")" = x ] || fail "$name (a file as the work folder)" "the file was changed"
      rm -rf "$work"
      ;;
    headless-sim)
      # What is no scenario file and no database is named, exit status 2, before anything runs.
      here=$(mktemp -d)
      printf 'wait 1s\n' >"$here/a.scn"
      refused 2 "$here: a folder, not a scenario file" "$here"
      refused 2 "$here/none.scn: cannot read the file" "$here/none.scn"
      refused 2 "--database $here/none.bin: no such file" --database "$here/none.bin" "$here/a.scn"
      refused 2 "--database $here: a folder, not a database file" --database "$here" "$here/a.scn"
      rm -rf "$here"
      ;;
    plan-drive)
      drive=$(mktemp -d)
      refused 1 '"XXXX" is not an airport of the database' --approach XXXX "$drive/d"
      refused 1 '"KLO" is not an airport of the database' --approach KLO "$drive/d"
      refused 1 '"LSZB" has no approach in the database' --approach LSZB "$drive/d"
      # A drive that cannot take the plans: nothing is said to be made.
      echo x >"$drive/file"
      refused 1 "no plans made: $drive/file cannot be the drive: " --approach LFST "$drive/file"
      grep -q 'made' "$out" && fail "$name (a file as the drive)" "says it made the plans: $(head -c 200 "$out")"
      refused 1 "no plans made: $drive/file/d cannot be the drive: " --approach LFST "$drive/file/d"
      [ "$(cat "$drive/file")" = x ] || fail "$name (a file as the drive)" "the file was changed"
      # A read-only drive (mounted so for this process alone, where the system lets it).
      mkdir "$drive/ro"
      read_only='mount --make-rprivate / && mount --bind "$0" "$0" && mount -o remount,bind,ro "$0"'
      if unshare -m sh -c "$read_only"' && ! touch "$0/probe"' "$drive/ro" 2>/dev/null; then
        run unshare -m sh -c "$read_only"' && exec "$1" --approach LFST "$0"' "$drive/ro" "$program"
        status=$?
        [ "$status" -eq 1 ] || fail "$name (a read-only drive)" "exit status $status, not 1"
        grep -qE '^plan-drive: the drive is not ready: [0-9]+ records? could not be saved on the drive .*/ro: Read-only file system$' "$err" ||
          fail "$name (a read-only drive)" "standard error does not say why: $(head -c 400 "$err")"
        grep -q 'made' "$out" && fail "$name (a read-only drive)" "says it made the plans: $(head -c 200 "$out")"
      else
        echo "note: no read-only mount in a mount namespace of its own here; the read-only drive is not tried" >&2
      fi
      refused 2 '--full, --flight and --approach exclude each other' --full --flight "$drive/d"
      refused 2 'one DIR only, not also "b"' "$drive/a" b
      refused 2 'no DIR given' --full
      rm -rf "$drive"
      ;;
  esac
  echo "checked $name"
done
exit $failed
