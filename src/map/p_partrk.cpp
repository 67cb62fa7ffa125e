/*
 * Lets the pilot set a side and a distance for a parallel track and switch it on or off in the
 * flight plan. The record d holds the edited values and a cursor (0 none, 1 distance, 2 side) that
 * decides what the soft keys, knobs and menu mean. Edits change d and redraw at once; activate
 * turns them into a signed offset for FpPtkOn, whose result decides between Active and a timed
 * notice. Commands from the second unit set the same fields through remoteOn, so both ways in
 * share one state.
 */
#include "map/p_partrk.h"

#include <cstdio>

#include "flightplan/fp_ops.h"
#include "runtime/cursor_step.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace map {

namespace {

constexpr const char* kSource = "p_partrk";
constexpr uint8_t kMenuMessage = 47;

constexpr uint8_t kModeDirect = 12, kModeInfo = 14;

// The page: context 25, 135 x 173.
constexpr int kPageWidth = 135, kPageHeight = 173, kMidX = 68;
constexpr uint8_t kPageColour = 3, kFrameColour = 11, kBoxOuterColour = 31, kBoxInnerColour = 19;

const uint32_t kTimers[] = {PT_T_CANNOT_ACTIVATE, 0};

rt::SdlProcess proc;
PartrkData d;

void unexpected(int line) { rt::dbgTrace(2, "F000", kSource, line, "Unexpected ANSWER."); }

// Called by activate and standby but not by the remote handlers, so a command received from the
// second unit is not sent back to it. If no signal can be allocated the message is dropped.
void sendCrossLink(uint8_t on, uint8_t side, uint8_t distance) {
  if (uint8_t* s = rt::g2s_alloc(13)) {
    s[10] = on;
    s[11] = side;
    s[12] = distance;
    rt::g2s_output(rt::HRZ_IN_PTK, proc.self, rt::kHrzcomProcess, s);
  }
}

void requestMode(uint8_t mode) {
  if (uint8_t* s = rt::g2s_alloc(11)) {
    s[10] = mode;
    rt::g2s_output(ui::UIM_PAGE_REQUEST, proc.self, rt::kUiMainProcess, s);
  }
}

gfx::TextStyle style(uint8_t colour, uint32_t flags) {
  gfx::TextStyle s;
  s.font = 8;
  s.colour = colour;
  s.flags = flags;
  return s;
}

// The label positions have to match softKey: the five distances stand in the order of its
// kDistances table, and Left and Right sit on the second and third keys.
void setMenu() {
  switch (d.cursor) {
    case 1: ui::MenuSet(kMenuMessage, "1 nm", "2 nm", "3 nm", "5 nm", "10 nm"); break;
    case 2: ui::MenuSet(kMenuMessage, "", "Left", "Right", "", ""); break;
    default: ui::MenuSet(kMenuMessage, "", d.active ? "Standby" : "Activate", "", "", ""); break;
  }
}

void drawPage() {
  gfx::DrawContext* ctx = d.ctx;
  if (!ctx) return;
  gfx::CtxClear(ctx, kPageColour);
  gfx::CtxFillRect(ctx, 0, 0, kPageWidth, kPageHeight, gfx::DrawStyle{0, 2, kFrameColour, 0});
  gfx::DrawString(ctx, kMidX, 10, "Parallel Track", &d.title);
  gfx::DrawString(ctx, 134, 155, "PTK", &d.corner);
  // The runs of spaces hold room for the values drawn over them at fixed places, so a changed text
  // or font moves the gaps away from those values.
  gfx::DrawString(ctx, kMidX, 40, "Status:                 ", &d.status);
  gfx::DrawString(ctx, 98, 40, d.active ? "Active" : "Standby", &d.status);
  gfx::DrawString(ctx, kMidX, 80, "Fly       nm", &d.field);
  char digits[4];
  // The remainder keeps the number to two digits, which with the terminator fit the four bytes.
  std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(d.distance % 100));
  // The text is centred on x, so one digit and two digits need different centres to sit in the
  // same gap.
  gfx::DrawString(ctx, d.distance < 10 ? 74 : 69, 80, digits, d.cursor == 1 ? &d.inverted : &d.field);
  gfx::DrawString(ctx, kMidX, 105, "              of track", &d.field);
  gfx::DrawString(ctx, 35, 105, d.side == kPtkRight ? "RIGHT" : "LEFT", d.cursor == 2 ? &d.inverted : &d.field);
  setMenu();
  // Drawn last so that the notice lies over the page, with the outer box before the inner one to
  // leave a border.
  if (d.cannotActivate) {
    gfx::LcdFillRect(ctx, 2, 30, 133, 75, kBoxOuterColour);
    gfx::LcdFillRect(ctx, 4, 32, 129, 71, kBoxInnerColour);
    gfx::DrawString(ctx, kMidX, 40, "Cannot Activate", &d.status);
    gfx::DrawString(ctx, kMidX, 60, "Parallel Track", &d.status);
    gfx::DrawString(ctx, kMidX, 80, "for Current Leg", &d.status);
  }
  gfx::CtxSwap(ctx);
}

// Redraws at once, so a caller that also moves the cursor must do so before the call, or the
// picture shows the old cursor.
void PartrkSetDistance(uint8_t distance) {
  d.distance = distance;
  drawPage();
}

void PartrkSetSide(uint8_t side) {
  d.side = side;
  drawPage();
}

void activate() {
  // Left is negative: 5 nm left becomes -5 and 5 nm right 5. Distances up to 99 fit an int8_t with
  // either sign.
  d.signedOffset = static_cast<int8_t>(d.side == kPtkLeft ? -d.distance : d.distance);
  d.active = fp::FpPtkOn(d.signedOffset) != 0 ? 1u : 0u;
  if (d.active) {
    // The second unit is told after the flight plan has accepted the offset, not of a refused one.
    sendCrossLink(1, d.side, d.distance);
  } else {
    d.cannotActivate = 1;
    rt::sdlTimerStart(proc, PT_T_CANNOT_ACTIVATE, kCannotActivateMs);
  }
  drawPage();
}

void standby() {
  fp::FpPtkOff();
  d.active = 0;
  sendCrossLink(0, 0, 0);
  drawPage();
}

void openPage() {
  d.cursor = 0;
  // The result is an offset in one signed byte, 0 when off. A byte of 251 reads as -5 and shows as
  // LEFT 5. When it is off, side and distance keep their last values.
  const int8_t offset = static_cast<int8_t>(fp::FpPtkIsOn());
  if (offset != 0) {
    d.active = 1;
    d.side = offset >= 0 ? kPtkRight : kPtkLeft;
    d.distance = static_cast<uint8_t>(offset < 0 ? -offset : offset);
  } else {
    d.active = 0;
  }
  gfx::CtxShow(d.ctx);
  drawPage();
  ui::MenuShow();
  d.shown = 1;
  d.state = PT_ST_SHOWN;
}

void leavePage() {
  ui::MenuHide();
  gfx::CtxHide(d.ctx);
  // PT_STATE looks at this flag before drawing, so clearing it keeps a hidden page from being
  // redrawn.
  d.shown = 0;
  d.state = PT_ST_HIDDEN;
}

// ENTER or a cursor push that closes the cursor: the new values take effect while active.
void closeCursor() {
  // Cleared before activate, which redraws and would otherwise still show the field boxed. In
  // standby the edited values are just kept for a later Activate.
  d.cursor = 0;
  if (d.active) activate();
}

void softKey(uint8_t key) {
  switch (d.cursor) {
    case 0:
      if (key == ui::KEY_LINE2) {
        if (d.active) standby();
        else activate();
      } else if (key < ui::KEY_LINE5 || key > ui::KEY_LINE1) {
        unexpected(__LINE__);
      }
      break;
    case 1: {
      static constexpr uint8_t kDistances[5] = {1, 2, 3, 5, 10};  // soft keys 1..5 (67 .. 63)
      d.cursor = 2;
      // The line key codes run downwards, so the difference is the table index: code 64 gives 67 -
      // 64 = 3, the 5 nm entry. The key must be one of the five line keys, which keyShown ensures.
      // The cursor has already moved on to the side.
      PartrkSetDistance(kDistances[ui::KEY_LINE1 - key]);
      break;
    }
    case 2:
      if (key == ui::KEY_LINE2 || key == ui::KEY_LINE3) {
        d.cursor = 1;
        PartrkSetSide(key == ui::KEY_LINE2 ? kPtkLeft : kPtkRight);
      }
      break;
    default:
      unexpected(__LINE__);
      break;
  }
}

void keyShown(uint8_t key) {
  // A key pressed during the notice removes it and is then handled as usual. The timer is stopped
  // as well, so it cannot cut short a later notice.
  if (d.cannotActivate) {
    d.cannotActivate = 0;
    rt::sdlTimerCancel(proc, PT_T_CANNOT_ACTIVATE);
    if (auto* t = rt::sdlTimerHandle(proc, PT_T_CANNOT_ACTIVATE)) t->active = 0;
    drawPage();
  }
  uint32_t modeKey = 0;
  rt::KeyClassTest(0, 0, key, &modeKey);
  // Opening again while shown drops the cursor and reloads side and distance from the flight plan,
  // which discards edits not yet activated if an offset is on.
  if (key == ui::KEY_PTK) {
    openPage();
    return;
  }
  // Handled before the general mode key test because these two also have to ask for their page.
  if (key == ui::KEY_DTO || key == ui::KEY_INFO) {
    leavePage();
    requestMode(key == ui::KEY_DTO ? kModeDirect : kModeInfo);
    return;
  }
  if (modeKey) {
    leavePage();
    return;
  }
  switch (key) {
    case ui::KEY_ENTER:
      if (d.cursor != 0) closeCursor();
      drawPage();
      break;
    case ui::KEY_CLR:
      // The cursor goes to the distance, and the reset to 1 reaches the flight plan when the
      // cursor is closed, not here.
      d.cursor = 1;
      PartrkSetDistance(1);
      break;
    case ui::KEY_CRSR:
      if (d.cursor != 0) closeCursor();
      else d.cursor = 1;
      drawPage();
      break;
    case ui::KEY_LINE1: case ui::KEY_LINE2: case ui::KEY_LINE3: case ui::KEY_LINE4: case ui::KEY_LINE5:
      softKey(key);
      break;
    default:
      // Relies on the large knob codes being consecutive. With no cursor on, turning the knob
      // moves nothing.
      if (key >= ui::KEY_LARGE_CCW && key <= ui::KEY_LARGE_CW5) {
        if (d.cursor == 1) d.cursor = 2;
        else if (d.cursor == 2) d.cursor = 1;
        drawPage();
      } else if (key >= ui::KEY_SMALL_CCW && key <= ui::KEY_SMALL_CW5) {
        if (d.cursor == 1) {
          // The stepper counts from 0 while distances start at 1, so 10 goes in as 9 and one is
          // added again afterwards.
          uint8_t index = static_cast<uint8_t>(d.distance - 1);
          rt::CursorStepWrap(0, d.state, &index, key, 1, 5, kPtkMaxDistance);
          PartrkSetDistance(static_cast<uint8_t>(index + 1));
        } else if (d.cursor == 2) {
          // There are two sides, so turning the knob either way swaps them.
          PartrkSetSide(d.side == kPtkRight ? kPtkLeft : kPtkRight);
        }
      } else {
        unexpected(__LINE__);
      }
      break;
  }
}

// A command of the second unit. Its side and distance come over a wire: anything but a side of
// 0 or 1 and a distance of 1 to 99 is refused, so no offset out of range reaches the plan.
void remoteOn(const uint8_t* sig) {
  if (rt::g2s_size(sig) < 12) return;
  const uint8_t side = sig[10], distance = sig[11];
  if ((side != kPtkLeft && side != kPtkRight) || distance < kPtkMinDistance || distance > kPtkMaxDistance) {
    // A refusal returns before d or the flight plan is touched, so an offset already flying stays
    // as it is.
    rt::dbgTrace(2, "PTK", kSource, __LINE__, "Refused side:%u distance:%u", side, distance);
    return;
  }
  d.side = side;
  d.distance = distance;
  d.signedOffset = static_cast<int8_t>(side == kPtkLeft ? -distance : distance);
  d.active = fp::FpPtkOn(d.signedOffset) != 0 ? 1u : 0u;
}

void initialise() {
  d.ctx = gfx::CtxGet(gfx::CTX_PTK);
  d.title = style(47, gfx::TS_CENTRE_X);
  d.corner = style(11, gfx::TS_RIGHT_X);
  d.status = style(11, gfx::TS_CENTRE_X);
  d.field = style(7, gfx::TS_CENTRE_X);
  d.inverted = style(7, gfx::TS_CENTRE_X | gfx::TS_BOX);
  d.active = 0;
  d.side = kPtkRight;
  d.distance = 1;
  d.state = PT_ST_HIDDEN;
}

rt::Outcome partrkTransition(rt::SdlProcess&, uint8_t* sig) {
  const uint32_t n = rt::sigNumber(sig);
  switch (n) {
    case PT_START:
      // A second start is discarded, so it cannot reset a page in use.
      if (d.state != PT_ST_START) return rt::Outcome::Discarded;
      initialise();
      return rt::Outcome::Consumed;
    case PT_KEY: {
      if (rt::g2s_size(sig) < 11) return rt::Outcome::Discarded;
      const uint8_t key = sig[10];
      if (d.state == PT_ST_HIDDEN) {
        if (key == ui::KEY_PTK) openPage();
      } else if (d.state == PT_ST_SHOWN) {
        keyShown(key);
      } else {
        return rt::Outcome::Discarded;
      }
      return rt::Outcome::Consumed;
    }
    case PT_STATE:
      // A signal too short for the word leaves the status as it was.
      if (rt::g2s_size(sig) >= 14) d.active = rt::rdU32(sig, 10) != 0 ? 1u : 0u;
      if (d.shown) drawPage();
      return rt::Outcome::Consumed;
    case PT_REMOTE_ON:
      remoteOn(sig);
      return rt::Outcome::Consumed;
    case PT_REMOTE_OFF:
      fp::FpPtkOff();
      d.active = 0;
      return rt::Outcome::Consumed;
    case PT_T_CANNOT_ACTIVATE:
      // A key may have removed the notice already; a late tick then changes nothing.
      if (d.cannotActivate) {
        d.cannotActivate = 0;
        drawPage();
      }
      return rt::Outcome::Consumed;
    default:
      return rt::Outcome::Discarded;
  }
}

void clearData() { d = PartrkData{}; }

}  // namespace

void PartrkProcCreate() {
  proc.name = "partrk";
  proc.type = kPartrkType;
  proc.transition = partrkTransition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimers);
}

void PartrkProcMain() { rt::sdlProcessMain(proc); }

// Clears the process record as well as the page data, so PartrkProcCreate has to run again
// afterwards.
void PartrkReset() {
  proc = rt::SdlProcess{};
  clearData();
}

rt::SdlProcess& PartrkProc() { return proc; }
PartrkData& Partrk() { return d; }

}  // namespace map
