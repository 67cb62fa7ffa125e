#!/usr/bin/env bash
# The firmware and the benchmarks name every key value, process id, queue number and message slot
# by its table (runtime/key_values.h, runtime/process_ids.h, runtime/queue_ids.h,
# runtime/msg_slots.h), send every signal by its receiver's name (signal_names_check.pl beside this
# script) and take every signal by name (received_ids_check.pl); the tests name key values too:
# this finds the numbers and the senders' own names written in their place. Comments are not read.
#   raw_ids_check.sh SOURCE_ROOT
set -uo pipefail
shopt -s lastpipe  # report runs in this shell, so what it finds counts
root=${1:?usage: raw_ids_check.sh SOURCE_ROOT}
here=$(cd "$(dirname "$0")" && pwd)
cd "$root" || exit 2
found=0

# Every line of code of src/ and bench/ but the tables, as FILE:LINE:CODE with comments cut off.
code_lines() {
  grep -rn --include='*.cpp' --include='*.h' '' src bench |
    grep -v -e '^src/runtime/key_values.h:' -e '^src/runtime/process_ids.h:' -e '^src/runtime/queue_ids.h:' \
      -e '^src/runtime/msg_slots.h:' |
    sed -E 's#//.*$##'
}

report() {  # TITLE, then the offending lines on standard input
  local title=$1 lines
  lines=$(cat)
  if [ -n "$lines" ]; then
    echo "$title:" >&2
    echo "$lines" >&2
    found=1
  fi
}

lines=$(code_lines)
# The same for the tests.
test_lines=$(grep -rn --include='*.cpp' --include='*.h' '' tests | sed -E 's#//.*$##')

# Queue numbers: a constant of a queue, or a number where an OS call takes its queue.
grep -P ':\s*(static\s+)?constexpr\s+\w+\s+k(?!Max)\w*(Queue|Q)(Id)?\s*=\s*\d' <<<"$lines" |
  report "queue numbers outside runtime/queue_ids.h"
grep -P '\bosQueue(Create|Info)\(\s*[^,()]+,\s*\d+\s*[,)]|\bosQueue(?!Create|Info)\w*\(\s*\d+\s*[,)]' <<<"$lines" |
  report "queue numbers in OS queue calls"

# Signal numbers: a number where a send takes its signal.
grep -P '\bg2s_(create_output|output|send_u32|send_u8)\(\s*\d+\s*,' <<<"$lines" |
  report "signal numbers in sends"

# Signal names: a send names its signal as its receiver declares it.
names=$(perl "$here/signal_names_check.pl" .)
rc=$?
[ "$rc" -le 1 ] || { echo "signal_names_check.pl failed ($rc)" >&2; exit 2; }
report "signals not named by their receivers (use the name the receiving process's header or its list in runtime/signal_ids.h declares)" <<<"$names"

# What a process receives and the slots it posts: a received signal switched on or compared as a
# number, a message slot posted as a number or named outside runtime/msg_slots.h.
received=$(perl "$here/received_ids_check.pl" .)
rc=$?
[ "$rc" -le 1 ] || { echo "received_ids_check.pl failed ($rc)" >&2; exit 2; }
report "received signals or message slots not named (use the receiver's names and runtime/msg_slots.h)" <<<"$received"

# Process ids: a ProcessId written as its number where a signal is sent or a process named.
grep -P '(g2s_|send|Process|pid)' <<<"$lines" |
  grep -P '\b0x0*(0?[1-9A-Fa-f]|1[0-9A-Fa-f]|2[0-8])0000u?\b' |
  report "process ids outside runtime/process_ids.h"

# Process types in the tests' signal taps: a signal looked for by the number of its receiver.
grep -P '\.sent\(\s*[\w:]+\s*,\s*\d+\s*\)' <<<"$test_lines" |
  report "process types as numbers in the tests' signal taps (use rt::processType(rt::k...Process))"

# Key values (every value of the table but 0 and 1, which count too many other things): a key
# compared with one, posted as a key byte, or a case of a switch on a key.
values=$(grep -oP '^\s*KEY_\w+\s*=\s*\K(0x[0-9A-Fa-f]+|\d+)' src/runtime/key_values.h |
  while read -r v; do printf '%d\n' "$v"; done | awk '$1 > 1' | sort -un | paste -sd'|')
[ -n "$values" ] || { echo "no key values read from src/runtime/key_values.h" >&2; exit 2; }
grep -P "\\b\\w*[kK]ey\\w*\\s*(==|!=|<=|>=|<|>)\\s*($values)\\b(?!\\.)" <<<"$lines"$'\n'"$test_lines" |
  report "key values compared as numbers"
grep -P "(\\bpostKeyByte|\\bKeyToUiMode|(?<![\\w.>])key|(?<![\\w.>])press)\\(\\s*(0x[0-9A-Fa-f]+|\\d+)\\s*[,)]" <<<"$lines"$'\n'"$test_lines" |
  report "key values posted as numbers"
awk -v values="$values" '
  BEGIN { n = split(values, v, "|"); for (i = 1; i <= n; ++i) isKey[v[i]] = 1 }
  { split($0, f, ":"); file = f[1]; text = $0; sub(/^[^:]*:[^:]*:/, "", text) }
  file != last { inKeySwitch = 0; last = file }
  text ~ /switch *\(/ { inKeySwitch = (text ~ /switch *\([^)]*[kK]ey/) }
  inKeySwitch {
    rest = text
    while (match(rest, /case +[0-9]+ *:/)) {
      c = substr(rest, RSTART, RLENGTH); gsub(/[^0-9]/, "", c)
      if (c in isKey) { print; break }
      rest = substr(rest, RSTART + RLENGTH)
    }
  }
' <<<"$lines" | report "key values as cases of a switch on a key"

if [ "$found" -ne 0 ]; then
  echo "Name these numbers by their tables." >&2
  exit 1
fi
echo "no raw key values, process ids, queue, signal or slot numbers in src/ and bench/, no raw key values in tests/"
