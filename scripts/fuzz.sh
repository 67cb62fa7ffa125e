#!/usr/bin/env bash
# Fuzzes every fuzz target (or those named) for the given number of seconds each, with the fuzz
# preset (Clang, AddressSanitizer, UndefinedBehaviorSanitizer and the fuzzing engine, the
# libraries instrumented for its coverage), and prints what each reached.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]        (default: 60 seconds, every target)
#
# Each target starts from its seed corpus fuzz/corpus/<target>/ and from what earlier runs found,
# kept in build/fuzz/corpus/<target>/ (the seeds themselves are never written to). An input that
# crashes a target, or runs longer than 60 s, is saved in build/fuzz/crashes/<target>/, and the
# script then exits with 1 after the other targets have run. Replay one with
#   build/fuzz/bin/<target> build/fuzz/crashes/<target>/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
for t in "${targets[@]}"; do
  [ -d "fuzz/corpus/$t" ] || { echo "error: no fuzz target $t (no fuzz/corpus/$t)" >&2; exit 2; }
done

# Clang and its fuzzing engine, which the normal build does not need.
scripts/deps.sh clang libclang-rt-dev

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"

status=0
summary=()
for t in "${targets[@]}"; do
  work=build/fuzz/corpus/$t
  crashes=build/fuzz/crashes/$t
  log=build/fuzz/logs/$t.log
  mkdir -p "$work" "$crashes" "$(dirname "$log")"
  echo "== $t: ${seconds} s"
  result=ok
  if ! "build/fuzz/bin/$t" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    result="FAILED (see $log and $crashes/)"
    status=1
  fi
  # The engine's last progress line: "#N DONE cov: C ft: F corp: K/S ... exec/s: E ...".
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  corp=$(sed -nE 's/.* corp: ([0-9]+)\/.*/\1/p' <<<"$last")
  runs=$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)/\1/p' "$log")
  summary+=("$(printf '%-22s coverage %6s  features %6s  corpus %5s  runs %9s  %s' \
    "$t" "${cov:--}" "${ft:--}" "${corp:--}" "${runs:--}" "$result")")
done

echo
echo "Fuzzed ${#targets[@]} targets for ${seconds} s each (logs in build/fuzz/logs/):"
printf '%s\n' "${summary[@]}"
exit $status
