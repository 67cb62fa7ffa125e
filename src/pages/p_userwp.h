// The user waypoint page (UI mode 5, "USER"): browses the stored user waypoints, creates one at
// the present position (or at a position handed over by the map pan page) or by entry, edits,
// renames, moves and deletes them. Storage and field arithmetic are the user waypoint database's
// (database/userdb.h, database/userwpt_ops.h).
#pragma once

#include <cstdint>

#include "database/records.h"
#include "database/userwpt_ops.h"
#include "graphics/context.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace pages {

constexpr uint32_t kUserwpType = 16;
constexpr uint32_t kUserwpReader = 16;

enum UserwpState : uint32_t { US_HIDDEN = 1, US_SHOWN = 2, US_WAIT_DB = 3, US_CREATED = 4 };
enum UserwpMode : uint32_t { UM_NEW = 0, UM_LIST = 1, UM_EDIT = 2, UM_REFERENCE = 3 };
enum UserwpDialog : uint32_t { UD_NONE = 0, UD_DELETE = 1, UD_OVERWRITE = 2, UD_MESSAGE = 3 };

enum UserwpSignal : uint32_t {
  UWS_START = 1,
  UWS_KEY = 47,
};
// Taken from runtime/signal_ids.h.
using rt::UWS_PAN_POSITION;
using rt::UWS_DB_READY;

// Field indices of the page.
enum UserwpField : int {
  UF_IDENT = 0, UF_LAT, UF_LON, UF_REF, UF_DIST, UF_RADIAL, UF_COMMENT, UF_FREQ, UF_RUNWAY, UF_ELEV,
};
constexpr int kUserwpFields = 10;

struct UserwpPageState {
  uint32_t state = US_CREATED;
  rt::ProcessId self = 0;
  uint32_t mode = UM_LIST;
  uint32_t savedMode = UM_LIST;
  db::UwptFields fields{};
  int field = UF_IDENT;
  int pos = 2;  // 1-based position in the field
  db::WptRec selected{};
  db::WptRec reference{};
  // The position, distance and radial texts as they last agreed with the reference: the pilot's
  // change of the distance or radial moves the waypoint, a change of the position gives a new
  // distance and radial; leaving a field or storing with these texts as they are moves nothing.
  db::UwptFields refAgreed{};
  // The small knob's clicks at the cursor's place, so that turning it back retraces them: the
  // field's text before each click and the click's direction, and the text after the last one.
  // Forgotten when the cursor moves.
  struct ClickTrail {
    static constexpr int kDepth = 12;
    int field = -1, pos = 0, count = 0;
    bool up[kDepth] = {};
    char before[kDepth][12] = {};
    char after[12] = {};
  } clicks;
  uint32_t dbEmpty = 1;
  uint32_t cursorOn = 1;
  uint32_t dialog = UD_NONE;
  uint32_t panPending = 0;
  int32_t panLat = 0, panLon = 0;
  rt::GpsData gps{};
  gfx::DrawContext* ctx = nullptr;
};

void UserwpProcCreate();
void UserwpProcMain();
void UserwpPageReset();

UserwpPageState& UserwpPage();

// Filled by the composition root: the map's scans are rebuilt after a change of the user
// waypoints (null: nothing to rebuild).
extern void (*UserwpInvalidateScansHook)();

// The field text of field f.
char* UserwpFieldText(db::UwptFields* fields, int f);
// One small-knob step of the character at the page's cursor (up: clockwise). A leading place of
// a number (every place before it blank) steps through blank and 0 to 9, the blank between 9 and
// 0; a click turned back right after it, at the same place, gives back the field as it was.
void UserwpStepChar(UserwpPageState* page, bool up);
// One large-knob step of the cursor (cw: clockwise), with the field checks of the field left.
void UserwpMoveCursor(UserwpPageState* page, bool cw);
// The field checks of field f (limits of latitude, longitude, radial, frequency, runway, elevation).
void UserwpCheckField(db::UwptFields* fields, int f);

}  // namespace pages
