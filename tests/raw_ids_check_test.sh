#!/usr/bin/env bash
# raw_ids_check.sh finds a raw id planted in a copy of the sources: a received signal as a case or
# compared with a number (in the transition and in a helper it hands the number to), and a
# message slot posted as a number (straight, through a wrapper, through a wrapper's wrapper and
# through an alert sink), under a name of its own or as a case of a switch on a slot. The copy as
# it is must pass; with the plants in place, each (in a file of its own) must be reported at its
# line.
#   raw_ids_check_test.sh SOURCE_ROOT WORK_DIR
set -uo pipefail
src=${1:?usage: raw_ids_check_test.sh SOURCE_ROOT WORK_DIR}
work=${2:?usage: raw_ids_check_test.sh SOURCE_ROOT WORK_DIR}
check="$src/tests/raw_ids_check.sh"
rm -rf "$work" && mkdir -p "$work" || exit 2
cp -r "$src/src" "$src/bench" "$src/tests" "$work/" || exit 2

out=$(bash "$check" "$work" 2>&1)
if [ $? -ne 0 ]; then
  echo "the unchanged copy fails the check:" >&2
  echo "$out" >&2
  exit 1
fi

failed=0
planted=()  # FILE:LINE: WHAT THE CHECK MUST SAY
# FILE | TEXT TO REPLACE (first occurrence) | REPLACEMENT | WHAT THE CHECK MUST SAY
while IFS='|' read -r file from to says; do
  [ -n "$file" ] || continue
  f="$work/$file"
  cp "$f" "$f.orig"
  FROM=$from TO=$to perl -0pi -e 's/\Q$ENV{FROM}\E/$ENV{TO}/' "$f"
  line=$(diff "$f.orig" "$f" | grep -m1 -oP '^\d+(?=[,c])')
  rm "$f.orig"
  if [ -z "$line" ]; then
    echo "plant in $file: \"$from\" not found" >&2
    failed=1
    continue
  fi
  planted+=("$file:$line: $says")
done <<'EOF'
src/ui/p_ui_mai.cpp|case UIM_ROUTE_CHANGED:|case 21:|received signal 21 as a case
src/map/p_navmap.cpp|        case NM_UNUSED:|        case 85:|received signal 85 as a case
src/avionics/p_hrzcom.cpp|  switch (n) {|  switch (n) { case 7: break;|received signal 7 as a case
src/navigation/p_obi.cpp|n != rt::kStartSignal|n != 1|received signal compared with the number 1
src/ui/p_key.cpp|rt::sigNumber(s)|rt::sigNumber(s) == 47 ? 47 : rt::sigNumber(s)|received signal compared with the number 47
src/ui/p_startu.cpp|rt::SLOT_DB_INTEGRITY|26|message slot 26 posted as a number
src/database/db.cpp|postMessage(rt::SLOT_MANUAL_MAGVAR|postMessage(27|message slot 27 posted as a number
src/map/sim_ctl.cpp|postTrackMode(rt::SLOT_AUTO_TRACK)|postTrackMode(33)|message slot 33 posted as a number
src/navigation/gps_status.cpp|out.post(SLOT_ARRIVAL, kKindQuiet, kActionClear|out.post(14, kKindQuiet, kActionClear|message slot 14 posted as a number
src/pages/p_timers.cpp|index == 0 ? rt::SLOT_TIMER1_EXPIRED|index == 0 ? 24|message slot 24 posted as a number
src/ui/p_cdi.cpp|MsgPostSend(rt::SLOT_CDI_SWITCH|MsgPostSend(kSwitchSlot|message slot kSwitchSlot is not a name of src/runtime/msg_slots.h
src/ui/p_msg.cpp|case rt::SLOT_APPR_NOT_RNAV:|case 10:|message slot 10 as a case of a switch on a slot
EOF

# One run over every plant (each in a file of its own): each is reported at its line.
out=$(bash "$check" "$work" 2>&1)
rc=$?
[ "$rc" -eq 1 ] || { echo "the check exited $rc with the plants in place" >&2; failed=1; }
for p in "${planted[@]}"; do
  grep -qF "$p" <<<"$out" || { echo "not reported: $p" >&2; failed=1; }
done
[ "$failed" -eq 0 ] || echo "$out" >&2
[ "$failed" -eq 0 ] && echo "every planted raw id fails the check at its line"
exit "$failed"
