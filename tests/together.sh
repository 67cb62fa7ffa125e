#!/usr/bin/env bash
# Runs several processes of one test at the same time, as one ctest test: for tests that spend
# most of their wall time waiting on their peers (two linked units, bound devices), so that they
# do not each hold one of ctest's job slots, and so a core, while they wait.
#
#   together.sh [--limit SECONDS] [--jobs N] --shards K -- PROGRAM ARGS...
#       K processes of a GoogleTest program at once, shard i of K each (GTEST_TOTAL_SHARDS,
#       GTEST_SHARD_INDEX): every case runs once, in one of them.
#   together.sh [--limit SECONDS] [--jobs N] --each VALUE... -- PROGRAM ARGS...
#       PROGRAM ARGS VALUE once for each VALUE (a seed), at most N at a time (default: all).
#
# Each process stops after SECONDS of wall time (default 600), said in its output; if this script
# is killed, so are the processes. Their outputs follow one another in their order, each under a
# line naming it, once all have ended; then one line with the failures. Exit status 0 when every
# process exited 0, else 1 (2 for bad arguments). When every process is a GoogleTest run whose
# every case skipped, the output ends as such a run's does (ctest sees the test skipped).
set -u

limit=600
jobs=0
mode=""
values=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --limit) limit="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --shards) mode=shards; values=(); for ((i = 0; i < $2; ++i)); do values+=("$i"); done; shift 2 ;;
    --each)
      mode=each; values=(); shift
      while [[ $# -gt 0 && "$1" != "--" ]]; do values+=("$1"); shift; done ;;
    --) shift; break ;;
    *) echo "together.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
if [[ -z "$mode" || ${#values[@]} -eq 0 || $# -eq 0 ]]; then
  echo "usage: together.sh [--limit SECONDS] [--jobs N] (--shards K | --each VALUE...) -- PROGRAM ARGS..." >&2
  exit 2
fi
[[ "$jobs" -gt 0 ]] || jobs=${#values[@]}

out=$(mktemp -d "${TMPDIR:-/tmp}/together.XXXXXX") || exit 2
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$out"
}
trap 'cleanup; exit 1' INT TERM
trap cleanup EXIT

# Each process dies with its parent (the time limit's process, which dies with this script).
orphan_guard=()
if setpriv --pdeathsig KILL true 2>/dev/null; then
  orphan_guard=(setpriv --pdeathsig KILL)
fi

# Starts job $1 (an index into values) in the background, its output into $out.
start() {
  local i=$1 v=${values[$1]}
  shift
  if [[ $mode == shards ]]; then
    GTEST_TOTAL_SHARDS=${#values[@]} GTEST_SHARD_INDEX=$v \
      "${orphan_guard[@]}" timeout -k 10 "$limit" "${orphan_guard[@]}" "$@" > "$out/$i.out" 2>&1 &
  else
    "${orphan_guard[@]}" timeout -k 10 "$limit" "${orphan_guard[@]}" "$@" "$v" > "$out/$i.out" 2>&1 &
  fi
  pids[$i]=$!
}

# At most $jobs at once; a job's status is taken once it has ended.
status=()
next=0
ended=0
while [[ $ended -lt ${#values[@]} ]]; do
  while [[ $next -lt ${#values[@]} && $((next - ended)) -lt $jobs ]]; do
    start "$next" "$@"
    next=$((next + 1))
  done
  sleep 0.2
  for ((i = 0; i < next; ++i)); do
    if [[ -z "${status[$i]:-}" ]] && ! kill -0 "${pids[$i]}" 2>/dev/null; then
      wait "${pids[$i]}"
      status[$i]=$?
      ended=$((ended + 1))
    fi
  done
done

failed=()
skipped=0
for i in "${!values[@]}"; do
  if [[ $mode == shards ]]; then name="shard $((i + 1)) of ${#values[@]}"; else name="${values[$i]}"; fi
  st=${status[$i]}
  echo "---- $name: exit $st ----"
  cat "$out/$i.out"
  if [[ "$st" == 124 || "$st" == 137 ]]; then
    echo "together.sh: $name stopped after $limit s of wall time"
  fi
  [[ "$st" == 0 ]] || failed+=("$name")
  if grep -q '^\[  PASSED  \] 0 tests\.$' "$out/$i.out" && grep -q '^\[  SKIPPED \] [0-9]* tests\?, listed below:$' "$out/$i.out"; then
    skipped=$((skipped + 1))
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "together.sh: ${#failed[@]} of ${#values[@]} failed: ${failed[*]}"
  exit 1
fi
if [[ $skipped -eq ${#values[@]} ]]; then
  # Every run skipped all its cases: the last one's summary ends the output, as one run's would.
  exit 0
fi
echo "together.sh: all ${#values[@]} passed"
