// Feeds arbitrary bytes to the flight-plan manager as a plan record: stored as the plan files
// "C:\FP\ACTIVE" and "C:\FP\FP0" (with a good CRC, so the record itself is what start-up reads,
// checks and expands), and received over the cross-link for the Active, Modified, Remote,
// scratch and a library plan. Whatever the bytes, nothing may read or write outside the records
// and lists, every walk must end, and a plan the manager keeps must be consistent.
//
// Input: byte 0 selects the library plan of the cross-link step; the rest is the record (cut or
// repeated to 5600 bytes).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "flightplan/fp.h"
#include "runtime/cdts.h"
#include "runtime/file_store.h"
#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/pwrf.h"
#include "scratch_dir.h"
#include "repeat_fill.h"

namespace {

namespace fs = std::filesystem;

FuzzDriveSnapshot& started() {
  static auto* snapshot = new FuzzDriveSnapshot();
  return *snapshot;
}

// Once: the drive with the user-file store started on it. Each input starts from that drive
// (what the last input wrote or moved aside is removed first).
void setUp() {
  static const bool done = [] {
    const fs::path t = FuzzScratchDir("navsim-plan-fuzz");
    rt::osReset();
    rt::CommonDataInit();
    rt::fsSetDirectories(t / "drive", {});
    rt::fsSetMessageHook([](const char*) {});
    rt::fsSetSyncWrites(false);
    if (rt::fileSystemStart() != 0) __builtin_trap();
    rt::pwrfReset();
    rt::FileStoreReset();
    rt::FileInit();
    started().take(t / "drive");
    return true;
  }();
  (void)done;
}

// A plan the manager keeps in a slot must pass its own check (made on a copy, so that the
// slot's free list is left as it is).
void checkKept(fp::FlightId id) {
  static fp::FlightSlot check;
  static fp::PlanRecord copy;
  fp::FlightSlot* s = fp::GetFlight(id);
  if (!s) return;
  std::memcpy(&copy, s->rec, sizeof copy);
  check.rec = &copy;
  check.tail = nullptr;
  check.cur = 0;
  check.index = fp::FP_SCR;
  const bool sound = fp::FpExpandFlight(&check, 1, 1) == fp::FP_EXPAND_OK && s->nav().length() <= fp::kNavLegs &&
                     (s->nav().activeLeg() == -1 || s->nav().activeLeg() < s->nav().length());
  fp::ReleaseFlight(s);
  if (!sound) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  setUp();
  const uint8_t lib = data[0] % fp::kLibPlans;
  fp::PlanRecord rec;
  auto* bytes = reinterpret_cast<uint8_t*>(&rec);
  FuzzFillRepeated(bytes, sizeof rec, data + 1, size - 1);

  // Start-up on the stored record.
  started().restore();
  rt::FileStoreReset();
  rt::FileInit();
  rt::FileWrite(rt::FILE_ACTIVE, 0, &rec);
  rt::FileWrite(rt::FILE_FP, 0, &rec);
  fp::FpReset();
  fp::FpCreateSems();
  fp::FpLibReadFiles();
  fp::FpInit(1);
  for (fp::FlightId id : {fp::FP_ACT, fp::FP_MOD}) checkKept(id);
  if (!fp::FpLibIsFree(0)) checkKept(fp::FP_LIB_FIRST);

  // The same record received over the cross-link.
  for (fp::FlightId id : {fp::FP_ACT, fp::FP_MOD, fp::FP_REM, fp::FP_SCR}) {
    const bool kept = fp::FpPutRecord(id, bytes);
    if (kept) checkKept(id);
  }
  const fp::FlightId libId = static_cast<fp::FlightId>(fp::FP_LIB_FIRST + lib);
  if (fp::FpPutRecord(libId, bytes) && !fp::FpLibIsFree(lib)) checkKept(libId);

  // Readers over whatever is kept now.
  fp::FlightListRow rows[fp::kFlightListRows];
  uint8_t count = 0;
  fp::FpListFlights(rows, &count, libId);
  if (count > fp::kFlightListRows) __builtin_trap();
  db::WptRec w;
  w.type = rec.leg[7].wptType();
  w.lat = rec.leg[7].lat();
  w.lon = rec.leg[7].lon();
  fp::FpWptInUse(w);
  (void)fp::FpLibIsDuplicate(libId);
  uint8_t out[fp::kPlanRecordBytes];
  fp::FpGetRecord(libId, out);
  if (fp::FpLockDepth() != 0) __builtin_trap();
  return 0;
}
