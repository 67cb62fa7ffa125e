// The checklists page (UI mode 8, "CHK"): the pilot's checklists (pages/checklist_file.h) listed,
// created, renamed, reordered and deleted; a list's items composed from the phrase tables or
// typed; a list run item by item to ">CHECKLIST COMPLETE<". Draws into the shared page context.
#pragma once

#include <cstdint>

#include "graphics/context.h"
#include "pages/checklist_file.h"
#include "runtime/sdl.h"

namespace pages {

constexpr uint32_t kChklstType = 22;

enum ChklstState : uint32_t { CS_HIDDEN = 1, CS_SHOWN = 2, CS_CREATED = 3 };
enum ChklstMode : uint32_t { CM_SELECT = 0, CM_EDIT = 1, CM_RUN = 2 };

enum ChklstSignal : uint32_t { CKS_START = 1, CKS_KEY = 47 };

struct ChklstPageState {
  uint32_t state = CS_CREATED;
  rt::ProcessId self = 0;
  uint32_t mode = CM_SELECT;
  int current = 0;       // the current list
  uint32_t moving = 0;   // mode 0: the current list moves with the knob
  uint32_t editing = 0;  // a name (mode 0) or an entry (mode 1) is being typed
  int cursor = 0;        // the character under the edit cursor
  int entry = 0;         // mode 1: entry 2i is row i's item, 2i + 1 its action
  uint32_t pendingRow = 0;  // the last row was appended by moving past the end and is not filled yet
  uint32_t browsing = 0;    // the small knob is stepping through a phrase table
  int itemPhrase = 0, actionPhrase = 0;
  ChkStore store{};
  gfx::DrawContext* ctx = nullptr;  // the shared page context while shown
};

void ChklstProcCreate();
void ChklstProcMain();
// Back to power-on state (the process not created, its data freed).
void ChklstPageReset();
// The unit is switched off while the page may be shown: what the page holds is written as on
// leaving it (items chosen, rows inserted or cleared, a name as far as it is typed, the check
// positions), less a row that the cursor appended past the end and that is still empty.
void ChklstPowerDown();

ChklstPageState& ChklstPage();

// The page's handling of one key (signal 47) while shown.
void ChklstOnKey(uint8_t key);
// Draws the page into its context (nothing when it has none).
void ChklstDraw();

}  // namespace pages
