/*
 * Keeps the table of message slots and turns incoming signals into changes of that table, the
 * message page, the pop-up window and the annunciator. msgTransition takes each signal: a few
 * kinds are handled in every state, the rest go to byState, which calls the post or key handler
 * for the current state. The handlers share one record, d, and must call MsgCountSlots after
 * changing a slot's state or viewed flag, because the views and the annunciator tick work from its
 * results. Consumed signals may end with a numbered settle signal to the process itself; until the
 * matching one returns, a settling state saves everything but pop-up requests and the signals
 * handled in every state. MsgProcCreate must run before MsgProcMain, and start() must have run
 * before the page, the pop-up or the discrete output is used.
 */
#include "runtime/msg_slots.h"
#include "ui/p_msg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/cdts.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace ui {

// MsgProcReset sets this back to null, so it has to be filled in again after a reset.
void (*MsgBaroAckHook)() = nullptr;

namespace {

rt::SdlProcess proc;
MsgProcData d;

// Page requests to the UI main process.
constexpr uint8_t kPageDirect = 12;
constexpr uint8_t kPageInfo = 14;
constexpr uint8_t kPageLeave = 19;

// Message page layout.
constexpr int kCentreX = 90;
constexpr int kHintY = 153;
constexpr uint8_t kPageBackground = 3;
constexpr uint8_t kPageColour = 11;
constexpr uint8_t kPopupBackground = 19;
constexpr uint8_t kPopupColour = 31;
constexpr uint8_t kValueColour = 7;

// Altimeter limits: hundredths of inHg, whole hPa.
constexpr int32_t kInHgMin = 2700, kInHgMax = 3299;
// These are the inHg limits converted and cut to whole hPa: 27.00 gives 914 and 32.99 gives 1117,
// so both units cover the same range.
constexpr int32_t kHpaMin = 914, kHpaMax = 1117;

// The blink phase flips once per tick, so a full on and off cycle of the screen annunciator takes
// two ticks, 500 ms.
constexpr uint32_t kTickMs = 250;
constexpr uint16_t kDiscreteMsgAnnunciator = 6;

// ------------------------------------------------------------------ small helpers

bool validSlot(int s) { return s >= 0 && s < kMsgSlotCount; }
// A message counts as present only in these two states. Seen and dismissed slots keep their texts
// but appear in neither view nor count.
bool counted(int s) { return validSlot(s) && (d.slots[s].state == MSG_SLOT_SET || d.slots[s].state == MSG_SLOT_SET_UNTIL_SEEN); }
// Reads the local copy of the system mode, which is as fresh as the last GetCommonData call in
// loadAltimeter or MsgTone.
bool usingHpa() { return d.sysMode[4] == 1; }

void traceUnexpected(long value) {
  rt::dbgTrace(0, "F01E", "p_msg", __LINE__, "[0x%lx] ERROR 0x%lx : %s0x%lx", static_cast<long>(proc.self), 30L,
               "Unexpected ANSWER.", value);
}

void sendU32(uint32_t signal, rt::ProcessId to, uint32_t value) { rt::g2s_send_u32(signal, proc.self, to, value); }

void sendU8(uint32_t signal, rt::ProcessId to, uint8_t value) { rt::g2s_send_u8(signal, proc.self, to, value); }

// Payload readers that never read past the end of a short signal (missing bytes read as 0).
uint32_t payloadU32(const uint8_t* sig, uint32_t off) { return rt::sigPayloadU32(sig, off); }
uint8_t payloadU8(const uint8_t* sig, uint32_t off) { return rt::sigPayloadU8(sig, off); }

// Clearing the whole array first and copying at most 41 characters guarantees a terminating NUL
// and leaves no remains of an older, longer text. A null source gives an empty text.
void copyText(char (&dst)[kMsgTextSize], const char* src) {
  std::memset(dst, 0, sizeof dst);
  if (src) std::memcpy(dst, src, strnlen(src, kMsgTextSize - 1));
}

// A posted text from a signal: at most 41 characters, whatever the poster left in byte 41.
void copyPostText(char (&dst)[kMsgTextSize], const uint8_t* sig, uint32_t off) {
  std::memset(dst, 0, sizeof dst);
  // The full 42-byte field must lie inside the signal, otherwise the text stays empty. For the
  // third text that means 97 + 42 = 139 bytes.
  if (rt::g2s_size(sig) < off + kMsgTextSize) return;
  std::memcpy(dst, sig + off, kMsgTextSize - 1);
}

gfx::TextStyle style(uint8_t colour, uint32_t flags) {
  gfx::TextStyle s;
  s.font = 8;
  s.colour = colour;
  s.flags = flags;
  return s;
}

// Takes the style by value so that callers can pass a temporary, although DrawString wants a
// pointer.
void text(gfx::DrawContext* ctx, int x, int y, const char* str, gfx::TextStyle s) { gfx::DrawString(ctx, x, y, str, &s); }

// ------------------------------------------------------------------ discrete output, tone, annunciator

void MsgDiscreteOut(uint8_t n) {
  // The annunciator number goes out low byte first, followed by the state, so state 2 is sent as
  // 6, 0, 2, 0.
  uint8_t cmd[4] = {static_cast<uint8_t>(kDiscreteMsgAnnunciator & 0xFF), static_cast<uint8_t>(kDiscreteMsgAnnunciator >> 8),
                    n, 0};
  d.discreteStatus = rt::cioWrite(d.discrete, cmd, sizeof cmd);
}

void MsgTone() {
  // The tone setting is fetched anew for each tone, so a change made by the pilot takes effect
  // with the next message. This also refreshes the unit setting that usingHpa reads.
  rt::GetCommonData(rt::CD_SYSMODE, kMsgReader);
  if (d.sysMode[23] == 0) return;  // msg_tone
  if (uint8_t* s = rt::g2s_alloc(12)) {
    s[10] = 0;
    s[11] = 4;
    rt::g2s_output(rt::AUDIO_SIG_TONE, proc.self, d.audio, s);
  }
}

// Recomputes both counts and the annunciator state from the slots. Nothing is output here; the
// next tick carries the new state to the screen and the discrete output.
void MsgCountSlots() {
  uint16_t fresh = 0, old = 0;
  for (int s = 0; s < kMsgSlotCount; ++s) {
    if (!counted(s)) continue;
    if (d.slots[s].viewed)
      ++old;
    else
      ++fresh;
  }
  d.newCount = fresh;
  d.oldCount = old;
  // With nothing new, old messages hold the annunciator steady. One new message makes it blink
  // unless it is the modified plan, and two or more new ones blink whatever they are: 0 new and 3
  // old give 1, 1 new other message gives 2.
  if (fresh == 0)
    d.annunciator = old > 0 ? 1 : 0;
  else if (fresh == 1)
    d.annunciator = (counted(rt::SLOT_MODIFIED_PLAN) && !d.slots[rt::SLOT_MODIFIED_PLAN].viewed) ? 1 : 2;
  else
    d.annunciator = 2;
}

// True from the moment the latest requested pop-up is taken up until it is acknowledged, also
// while a hold keeps its window off the screen.
bool popupWaiting() {
  return validSlot(d.popupSlot) && d.slots[d.popupSlot].kind == MSG_KIND_POPUP && d.slots[d.popupSlot].popupPending;
}

void annunciatorTick() {
  // The timer fires once per start, so each tick has to start the next one or the annunciator
  // would stop.
  rt::sdlTimerStart(proc, MSG_SIG_TICK, kTickMs);
  // Only changes are sent on. lastSent starts at 255, which is no annunciator state, so the first
  // tick reports even a state of 0.
  if (d.annunciator != d.lastSent) {
    sendU8(MSG_SIG_ANNUNCIATOR, d.gamaef, d.annunciator);
    d.lastSent = d.annunciator;
  }
  switch (d.annunciator) {
    case 0:
      MsgDiscreteOut(0);
      gfx::CtxHide(d.annunc);
      break;
    case 1:
      MsgDiscreteOut(1);
      gfx::CtxShow(d.annunc);
      break;
    case 2:
      // With approach legs set, a new message shows steadily instead of blinking, unless a pop-up
      // still waits for its acknowledgment. The state sent to gamaef stays 2 in both cases.
      if (d.approachLegs == 0 || popupWaiting()) {
        d.blinkPhase ^= 1;
        if (d.blinkPhase)
          gfx::CtxShow(d.annunc);
        else
          gfx::CtxHide(d.annunc);
        MsgDiscreteOut(2);
      } else {
        MsgDiscreteOut(1);
        gfx::CtxShow(d.annunc);
      }
      break;
    default:
      traceUnexpected(d.annunciator);
  }
}

// ------------------------------------------------------------------ order of the messages

bool inView(int s) { return counted(s) && d.slots[s].viewed == (d.view ? 0u : 1u); }
// Does not check the slot number; callers test validSlot or inView first.
bool popupGroup(int s) { return d.slots[s].kind == MSG_KIND_POPUP; }

// The slot of the current view in the given group (kind 0 or the others) with the smallest
// (`lowest`) or greatest arrival number inside (after, before); -1 when none.
int pick(bool kindZero, bool lowest, int32_t after, int32_t before) {
  // Both limits are exclusive, so passing the current message's own arrival number skips it. With
  // arrivals 3, 7 and 9 in the group, lowest after 7 finds 9, and greatest before 7 finds 3.
  int best = -1;
  for (int s = 0; s < kMsgSlotCount; ++s) {
    if (!inView(s) || popupGroup(s) != kindZero) continue;
    const int32_t a = d.slots[s].arrival;
    if (a <= after || a >= before) continue;
    if (best < 0 || (lowest ? a < d.slots[best].arrival : a > d.slots[best].arrival)) best = s;
  }
  return best;
}
constexpr int32_t kBelowAll = INT32_MIN, kAboveAll = INT32_MAX;

// Pop-up messages come first, then the others, each group by arrival. With pop-ups 5 and 8 and
// others 2 and 6 the order is 5, 8, 2, 6, so after 8 the search starts over in the second group
// and finds 2. The current slot need not be in the view itself: only its group and arrival are
// used, which keeps paging working after a new message has turned old.
int nextCandidate() {
  const int c = d.current;
  if (!validSlot(c)) return -1;
  const bool zero = popupGroup(c);
  int n = pick(zero, true, d.slots[c].arrival, kAboveAll);
  if (n < 0 && zero) n = pick(false, true, kBelowAll, kAboveAll);
  return n;
}

// The mirror of nextCandidate: before the first of the other messages comes the latest pop-up
// message, so from 2 in the order 5, 8, 2, 6 it steps back to 8.
int prevCandidate() {
  const int c = d.current;
  if (!validSlot(c)) return -1;
  const bool zero = popupGroup(c);
  int n = pick(zero, false, kBelowAll, d.slots[c].arrival);
  if (n < 0 && !zero) n = pick(true, false, kBelowAll, kAboveAll);
  return n;
}

// Valid only after MsgCountSlots has run on the present slots, which is why the drawing functions
// call that first.
uint16_t viewCount() { return d.view ? d.newCount : d.oldCount; }

// ------------------------------------------------------------------ drawing

void beginPage(gfx::DrawContext* ctx) {
  gfx::CtxClear(ctx, kPageBackground);
  gfx::CtxFillRect(ctx, 0, 0, 178, 173, gfx::DrawStyle{0, 2, kPageColour, 0});
}

void drawExitHint(gfx::DrawContext* ctx, uint8_t colour) {
  // The radio window covers this line, so the hint is left out while it is open. A redraw caused
  // by a post then leaves the strip free as well.
  if (!d.radioWindow) text(ctx, kCentreX, kHintY, "CLR to exit", style(colour, gfx::TS_CENTRE_X));
}

void drawPagingMarks(gfx::DrawContext* ctx) {
  const gfx::TextStyle s = style(kPageColour, gfx::TS_CENTRE_X);
  if (MsgHasPrev()) {
    const char mark[2] = {static_cast<char>(131), 0};
    text(ctx, 5, 140, mark, s);
  }
  if (MsgHasNext()) {
    const char mark[2] = {static_cast<char>(130), 0};
    text(ctx, 157, 140, mark, s);
  }
}

void MsgShowSlot(int s) {
  gfx::DrawContext* ctx = d.page;
  beginPage(ctx);
  MsgSlot& slot = d.slots[s];
  // Only a message that is there becomes old: an empty slot must come back new when set again.
  if (counted(s)) slot.viewed = 1;
  MsgDrawTemplate(ctx, style(kPageColour, gfx::TS_CENTRE_X), s, slot.text1, slot.text2, slot.text3);
  drawExitHint(ctx, kPageColour);
  // The marks are worked out after the message has been marked as viewed. In the new view a mark
  // therefore points to another unread message, not to one already paged past.
  drawPagingMarks(ctx);
  // A transient message is used up by being shown: it leaves both views, yet its text stays so
  // redrawShown can draw it again. Resetting viewed makes it new if it is posted again.
  if (slot.state == MSG_SLOT_SET_UNTIL_SEEN) {
    slot.state = MSG_SLOT_SEEN;
    slot.viewed = 0;
  }
  MsgCountSlots();
  gfx::CtxSwap(ctx);
}

void loadAltimeter() {
  rt::GetCommonData(rt::CD_ALTITUDE, kMsgReader);
  rt::GetCommonData(rt::CD_SYSMODE, kMsgReader);
  // Half a hundredth is added because the conversion truncates. A stored 29.92 becomes 29.925,
  // which gives 2992 in hundredths of inHg or 1013 in hPa, even if the float lies slightly below
  // 29.92.
  const double b = static_cast<double>(d.altitude.f32(rt::AltitudeData::kBaro)) + 0.005;  // inHg
  if (usingHpa())
    d.altimeter = std::clamp(static_cast<int32_t>(std::trunc(b * 33.86388158)), kHpaMin, kHpaMax);
  else
    d.altimeter = std::clamp(static_cast<int32_t>(std::trunc(b * 100.0)), kInHgMin, kInHgMax);
}

void MsgBaroPage() {
  gfx::DrawContext* ctx = d.page;
  beginPage(ctx);
  d.slots[rt::SLOT_BARO_CORRECTION].viewed = 1;
  const gfx::TextStyle centred = style(kPageColour, gfx::TS_CENTRE_X);
  const gfx::TextStyle left = style(kPageColour, 0);
  if (!d.editing) {
    text(ctx, kCentreX, 15, "Enter Local Altimeter", centred);
    text(ctx, kCentreX, 75, "CRSR to Change", centred);
  } else {
    text(ctx, kCentreX, 15, "Local Altimeter", centred);
  }
  text(ctx, kCentreX, 95, "ENTER to Accept", centred);
  drawExitHint(ctx, kPageColour);
  // The value is held as an integer in the unit in use: 1013 prints as 1013, while 2992 prints as
  // 29.92.
  char value[16];
  if (usingHpa())
    std::snprintf(value, sizeof value, "%d", static_cast<int>(d.altimeter));
  else
    std::snprintf(value, sizeof value, "%05.2f", d.altimeter / 100.0);
  if (d.editing) {
    text(ctx, 15, 35, "Change to:", left);
    text(ctx, 110, 35, value, style(kValueColour, gfx::TS_BOX));
  } else {
    // No paging marks are drawn while editing, since the small knob then changes the value instead
    // of the message.
    drawPagingMarks(ctx);
    text(ctx, 15, 35, "Current:", left);
    text(ctx, 110, 35, value, left);
  }
  MsgCountSlots();
  gfx::CtxSwap(ctx);
}

// Shows the current slot as newly arrived at, so the altimeter value is loaded from the common
// data. Where an edited value must survive, call MsgBaroPage directly, as redrawShown does.
void showCurrent() {
  if (d.current == rt::SLOT_BARO_CORRECTION) {
    loadAltimeter();
    MsgBaroPage();
  } else {
    MsgShowSlot(d.current);
  }
}

// MsgShowNew / MsgShowOld: the current view from its first message, or its empty text.
void showView() {
  MsgCountSlots();
  if (viewCount() == 0) {
    gfx::DrawContext* ctx = d.page;
    beginPage(ctx);
    text(ctx, kCentreX, 5, d.view ? "No New Messages" : "No Old Messages", style(kPageColour, gfx::TS_CENTRE_X));
    drawExitHint(ctx, kPageColour);
    // With an empty view, current keeps its last value; slotShown is what tells that no message is
    // on the page.
    d.slotShown = 0;
    gfx::CtxSwap(ctx);
    return;
  }
  // The first message exists here, because counting and searching apply the same tests and the
  // count is not zero.
  d.current = static_cast<uint8_t>(MsgFirstInView());
  d.slotShown = 1;
  showCurrent();
}

// Tells whether the page belongs in the baro states, where the knob and ENTER act on the
// altimeter. Ask it again after anything that may move current or empty the page.
bool onBaro() { return d.slotShown && d.current == rt::SLOT_BARO_CORRECTION; }

// Draws the shown message again; when it has been cleared meanwhile, the view from its start.
void redrawShown() {
  // Only an empty slot counts as gone. A transient message already marked as seen is still drawn,
  // so an unrelated post does not wipe it from under the pilot.
  if (d.slotShown && validSlot(d.current) && d.slots[d.current].state != MSG_SLOT_EMPTY) {
    if (d.current == rt::SLOT_BARO_CORRECTION)
      MsgBaroPage();
    else
      MsgShowSlot(d.current);
  } else {
    showView();
  }
}

void MsgShowPopup() {
  gfx::DrawContext* ctx = d.popup;
  gfx::CtxShow(ctx);
  gfx::CtxClear(ctx, kPopupBackground);
  gfx::CtxFillRect(ctx, 0, 0, 178, 173, gfx::DrawStyle{0, 2, kPopupColour, 0});
  // Drawing the pop-up does not mark its message as viewed; acknowledgePopup does that.
  MsgCountSlots();
  if (validSlot(d.popupSlot)) {
    const MsgSlot& s = d.slots[d.popupSlot];
    MsgDrawTemplate(ctx, style(kPopupColour, gfx::TS_CENTRE_X), d.popupSlot, s.text1, s.text2, s.text3);
  }
  text(ctx, kCentreX, kHintY, "CLR to exit", style(kPopupColour, gfx::TS_CENTRE_X));
  gfx::CtxSwap(ctx);
}

void MsgSoftKeys() {
  struct Key {
    uint8_t code, highlight;
    const char* label;
  };
  // The highlight follows the current view, so this has to be sent again whenever view changes.
  // The two unused keys are sent as well, with an empty label.
  const Key keys[4] = {{KEY_MSG_NEW, static_cast<uint8_t>(d.view ? 1 : 0), "NEW"},
                       {KEY_OLD_SELECT, static_cast<uint8_t>(d.view ? 0 : 1), "OLD"},
                       {KEY_NONE, 3, ""},
                       {KEY_NONE, 3, ""}};
  for (int i = 0; i < 4; ++i) {
    uint8_t* s = rt::g2s_alloc(55);
    if (!s) continue;
    s[10] = static_cast<uint8_t>(i + 1);
    s[11] = keys[i].code;
    s[12] = keys[i].highlight;
    std::strncpy(reinterpret_cast<char*>(s + 13), keys[i].label, 41);
    // The label field is bytes 13 to 53, and this byte ends it even if a label fills all 41.
    s[54] = 0;
    rt::g2s_output(ui::SIG_SOFT_KEY_REQUEST, proc.self, rt::kKeyProcess, s);
  }
}

// ------------------------------------------------------------------ storing a post

struct PostResult {
  // stored stays false for a post that was dropped or ignored. kind is the kind actually kept, so
  // a demoted pop-up reports as quiet.
  bool stored = false;
  uint8_t slot = 0, kind = 0, action = 0;
};

PostResult MsgPostHandle(const uint8_t* sig) {
  PostResult r;
  const uint8_t s = payloadU8(sig, 10);
  uint8_t k = payloadU8(sig, 11);
  const uint8_t a = payloadU8(sig, 12);
  // Only slots 0..66 exist; a post outside them (or with an action that is none) is dropped.
  if (!validSlot(s) || rt::g2s_size(sig) < rt::kMsgPostSize) {
    traceUnexpected(s);
    return r;
  }
  if (a > MSG_SET_UNTIL_SEEN) {
    traceUnexpected(a);
    return r;
  }
  if (k > MSG_KIND_NOTICE) traceUnexpected(k);  // stored all the same
  MsgSlot& slot = d.slots[s];
  char t1[kMsgTextSize], t2[kMsgTextSize], t3[kMsgTextSize];
  copyPostText(t1, sig, 13);
  copyPostText(t2, sig, 55);
  copyPostText(t3, sig, 97);

  // A clear is looked at before the slot's state, so it also gets through to a dismissed slot and
  // makes it usable again.
  if (a == MSG_CLEAR) {
    slot.viewed = 0;
    if (s == d.noticeSlot) rt::g2s_create_output(ui::SIG_PROMPT_CLEARED, proc.self, rt::kKeyProcess);
  } else if (slot.state == MSG_SLOT_EMPTY || slot.state == MSG_SLOT_SEEN) {
    // Only a message that was absent or already used up gets a new arrival number. Posting again
    // over a present one replaces its texts but keeps its place in the order and its viewed flag.
    slot.arrival = d.arrivalCounter++;
    // During an approach most new pop-ups become quiet messages, so no window covers the screen.
    // This must come before the tests on k below, so that the demoted message is handled as quiet.
    if ((d.approachPhase || d.approachLegs) && k == MSG_KIND_POPUP && MsgDemotable(s)) k = MSG_KIND_QUIET;
    if (k == MSG_KIND_NOTICE) {
      d.noticeSlot = s;
      MsgSendNotice(s, t1, t2, t3, proc.self);
      if (d.approachLegs == 0) MsgTone();
    } else if (k == MSG_KIND_QUIET) {
      // No tone sounds for a message kept as a pop-up, because popupRequest sounds it when the
      // window comes up.
      if (d.approachLegs == 0 && s != rt::SLOT_MODIFIED_PLAN) MsgTone();
    }
  } else if (slot.state == MSG_SLOT_DISMISSED) {
    // A notice the pilot has cleared stays away while its poster keeps setting it; just a clear
    // ends this.
    return r;
  } else if (k == MSG_KIND_NOTICE) {
    // A notice that is already present is sent to the prompt line again with its new texts, but
    // without another tone.
    d.noticeSlot = s;
    MsgSendNotice(s, t1, t2, t3, proc.self);
  }
  // Needs the slot's old state, so it has to run before the state is overwritten below. The window
  // is requested by a signal to this process, not opened here, so that the request can wait during
  // start-up or behind another pop-up.
  if (k == MSG_KIND_POPUP && a != MSG_CLEAR && !slot.popupPending && slot.state == MSG_SLOT_EMPTY) {
    slot.popupPending = 1;
    sendU8(MSG_SIG_POPUP_REQUEST, proc.self, s);
  }
  if (a != MSG_CLEAR) {
    copyText(slot.text1, t1);
    copyText(slot.text2, t2);
    copyText(slot.text3, t3);
  }
  slot.kind = k;
  slot.state = a;
  slot.poster = rt::sigSender(sig);
  MsgCountSlots();
  r.stored = true;
  r.slot = s;
  r.kind = k;
  r.action = a;
  return r;
}

// Whether the shown page must be drawn again after a post: a quiet or notice message, a message
// already seen, or a clear (a new pop-up message brings its own window).
bool postNeedsRedraw(const PostResult& r) {
  // The page is left alone for a new pop-up message, whose window is about to cover it. A message
  // demoted to quiet does cause a redraw.
  return r.stored && (r.kind != MSG_KIND_POPUP || d.slots[r.slot].viewed || r.action == MSG_CLEAR);
}

// ------------------------------------------------------------------ the page and its keys

void sendPageRequest(uint8_t page) { sendU8(UIM_PAGE_REQUEST, rt::kUiMainProcess, page); }

// Starts on the new messages each time, whatever view was chosen before. The caller sets the
// process state afterwards, as it depends on whether the baro message came up first.
void openPage() {
  MenuHide();
  gfx::CtxShow(d.page);
  gfx::CtxClear(d.page, kPageBackground);
  d.view = 1;
  MsgSoftKeys();
  MsgCountSlots();
  showView();
}

void leavePage() {
  gfx::CtxHide(d.page);
  d.editing = 0;
  d.state = MSG_ST_HIDDEN_SETTLING;
}

// NEW and OLD choose their view directly; the large knob, turned either way, switches to the other
// one.
void changeView(uint8_t key) {
  if (key == KEY_MSG_NEW)
    d.view = 1;
  else if (key == KEY_OLD_SELECT)
    d.view = 0;
  else
    d.view = d.view ? 0 : 1;
  MsgSoftKeys();
  showView();
}

// After a move: the message now current (or the first of the view when the current one is gone).
void pagingDraw() {
  MsgCountSlots();
  // With nothing left in the view, the page keeps what it shows. This happens in the new view once
  // the last unread message has been displayed.
  if (viewCount() == 0) return;
  if (!validSlot(d.current) || d.slots[d.current].state == MSG_SLOT_EMPTY) d.current = static_cast<uint8_t>(MsgFirstInView());
  showCurrent();
}

void paging(uint8_t key) {
  if (key == KEY_SMALL_CCW || key == KEY_SMALL_CCW5)
    MsgPrevInView();
  else
    MsgNextInView();
  pagingDraw();
}

void radioWindowOpened() {
  d.radioWindow = 1;
  gfx::CtxSwap(d.page);
  // Blanks just the strip of the exit hint and leaves the message itself undrawn, which would
  // otherwise count as another showing.
  gfx::CtxFillRect(d.page, 47, kHintY, 87, 17, gfx::DrawStyle{2, 2, kPageBackground, 0});
  gfx::CtxSwap(d.page);
}

void radioWindowClosed() {
  // Must be cleared before drawExitHint, which draws nothing while the window is open.
  d.radioWindow = 0;
  MsgSoftKeys();
  gfx::CtxSwap(d.page);
  drawExitHint(d.page, kPageColour);
  gfx::CtxSwap(d.page);
}

bool leavesPage(uint8_t key) {
  uint32_t flag = 0;
  rt::KeyClassTest(0, 0, key, &flag);
  return flag != 0;
}

// The range tests here and in isViewKey rely on the order of the knob key codes in p_key.h.
bool isKnob(uint8_t key) { return key >= KEY_SMALL_CCW && key <= KEY_SMALL_CW5; }
bool isViewKey(uint8_t key) { return (key >= KEY_LARGE_CCW && key <= KEY_LARGE_CW5) || key == KEY_MSG_NEW || key == KEY_OLD_SELECT; }

void acceptBaro() {
  // Turns the value back into inHg, the unit the signal carries: 2992 gives 29.92, and 1013 hPa
  // gives about 29.91.
  const float inHg = usingHpa() ? static_cast<float>(d.altimeter / 33.86388) : static_cast<float>(d.altimeter / 100.0);
  if (uint8_t* s = rt::g2s_alloc(14)) {
    rt::wrF32(s, 10, inHg);
    rt::g2s_output(rt::SYS_SIG_BARO_MSG, proc.self, rt::kSysProcess, s);
  }
  if (MsgBaroAckHook) MsgBaroAckHook();
  // Emptying the slot before showView keeps the baro prompt from being chosen again, which is why
  // the ordinary page state can be set below without asking onBaro.
  d.slots[rt::SLOT_BARO_CORRECTION].state = MSG_SLOT_EMPTY;
  d.slots[rt::SLOT_BARO_CORRECTION].viewed = 0;
  d.editing = 0;
  MsgCountSlots();
  MsgNextInView();
  showView();
  d.state = MSG_ST_PAGE_SETTLING;
}

void hiddenKey(uint8_t key) {
  if (key == KEY_MSG) {
    openPage();
    d.state = onBaro() ? MSG_ST_BARO_SETTLING : MSG_ST_PAGE_SETTLING;
  } else if (key == KEY_CLR) {
    // The pilot dismisses the notice on the prompt line.
    if (counted(d.noticeSlot) && d.slots[d.noticeSlot].kind == MSG_KIND_NOTICE) {
      // Dismissed rather than empty, so that a poster repeating its notice does not bring it
      // straight back.
      d.slots[d.noticeSlot].state = MSG_SLOT_DISMISSED;
      MsgCountSlots();
    }
  }
}

void pageKey(uint8_t key) {
  if (key == KEY_MSG) {
    if (d.radioWindow)
      radioWindowClosed();
    else
      openPage();
    d.state = onBaro() ? MSG_ST_BARO_SETTLING : MSG_ST_PAGE_SETTLING;
  } else if (key == KEY_DTO) {
    leavePage();
    sendPageRequest(kPageDirect);
  } else if (key == KEY_INFO) {
    leavePage();
  } else if (isKnob(key)) {
    paging(key);
    // When the new current message is an ordinary one, the state stays as it is and no settling is
    // needed.
    if (onBaro()) d.state = MSG_ST_BARO_SETTLING;
  } else if (isViewKey(key)) {
    changeView(key);
    d.state = onBaro() ? MSG_ST_BARO_SETTLING : MSG_ST_PAGE_SETTLING;
  } else if (key == KEY_COM || key == KEY_VOR || key == KEY_XPDR) {
    radioWindowOpened();
  } else if (key == KEY_CLR) {
    sendPageRequest(kPageLeave);
    leavePage();
  } else if (key == KEY_ENTER) {
    // ENTER acts on this one message: it asks for the frequency swap and moves on to the next
    // message.
    if (d.slotShown && d.current == rt::SLOT_APPR_FREQ) {
      rt::g2s_create_output(rt::NVS_FLIP_FLOP, proc.self, rt::kVorProcess);
      MsgNextInView();
      pagingDraw();
      if (onBaro()) d.state = MSG_ST_BARO_SETTLING;
    }
  } else if (leavesPage(key)) {
    d.radioWindow = 0;
    leavePage();
  }
}

void baroKey(uint8_t key) {
  const bool hpa = usingHpa();
  if (key == KEY_INFO || key == KEY_DTO) {
    leavePage();
    sendPageRequest(key == KEY_INFO ? kPageInfo : kPageDirect);
  } else if (key == KEY_MSG) {
    if (d.radioWindow) {
      radioWindowClosed();
    } else {
      d.editing = 0;
      openPage();
    }
    d.state = onBaro() ? MSG_ST_BARO_SETTLING : MSG_ST_PAGE_SETTLING;
  } else if (isKnob(key)) {
    if (d.editing) {
      const int32_t step = (key == KEY_SMALL_CCW5 || key == KEY_SMALL_CW5) ? 5 : 1;
      const int32_t sign = (key == KEY_SMALL_CCW || key == KEY_SMALL_CCW5) ? -1 : 1;
      // One click is 1 unit and a fast click 5: from 2992 that is 29.93 or 29.97 inHg, from 1013
      // it is 1014 or 1018 hPa. At a limit the value stops and does not wrap.
      d.altimeter = std::clamp(d.altimeter + sign * step, hpa ? kHpaMin : kInHgMin, hpa ? kHpaMax : kInHgMax);
      MsgBaroPage();
    } else {
      paging(key);
      if (!onBaro()) {
        d.editing = 0;
        d.state = MSG_ST_PAGE_SETTLING;
      }
    }
  } else if (isViewKey(key)) {
    // NEW and OLD give up an entry in progress, whereas the large knob is ignored while editing,
    // so a slip of the hand does not lose the value.
    if (key == KEY_MSG_NEW || key == KEY_OLD_SELECT)
      d.editing = 0;
    else if (d.editing)
      return;
    changeView(key);
    if (!onBaro()) d.state = MSG_ST_PAGE_SETTLING;
  } else if (key == KEY_ENTER) {
    acceptBaro();
  } else if (key == KEY_CRSR) {
    d.editing = 1;
    MsgBaroPage();
  } else if (key == KEY_COM || key == KEY_VOR || key == KEY_XPDR) {
    radioWindowOpened();
  } else if (key == KEY_CLR) {
    sendPageRequest(kPageLeave);
    leavePage();
  } else if (leavesPage(key)) {
    d.radioWindow = 0;
    leavePage();
  }
}

// ------------------------------------------------------------------ pop-up

void popupRequest(uint8_t slot) {
  d.popupSlot = slot;
  // The place to return to has to be noted before the state is overwritten below. A settling state
  // counts as the page it is settling into.
  if (d.state == MSG_ST_BARO_SETTLING || d.state == MSG_ST_BARO)
    d.returnPlace = 2;
  else if (d.state == MSG_ST_PAGE_SETTLING || d.state == MSG_ST_PAGE)
    d.returnPlace = 0;
  else
    d.returnPlace = 1;
  MsgTone();
  sendU32(UIM_POPUP_SHOWN, rt::kUiMainProcess, 1);
  // Under a hold the process still enters the pop-up state, but the window and the key lock wait
  // until popupHold receives the release.
  if (d.popupHold == 0) {
    sendU32(ui::SIG_KEYS_ENABLE, rt::kKeyProcess, 0);
    MsgShowPopup();
  }
  d.state = MSG_ST_POPUP;
}

void popupHold(uint32_t hold) {
  // Stored even when no pop-up waits, so that one arriving later finds the hold in force.
  d.popupHold = hold;
  if (!popupWaiting()) return;
  if (hold == 0) {
    MsgTone();
    sendU32(UIM_POPUP_SHOWN, rt::kUiMainProcess, 1);
    sendU32(ui::SIG_KEYS_ENABLE, rt::kKeyProcess, 0);
    MsgShowPopup();
  } else {
    sendU32(ui::SIG_KEYS_ENABLE, rt::kKeyProcess, 1);
    gfx::CtxHide(d.popup);
  }
}

void acknowledgePopup(uint8_t key) {
  // ENTER acknowledges just the standby frequency message, where it also swaps the frequencies.
  // Other keys are ignored and the window stays.
  if (!(key == KEY_CLR || (key == KEY_ENTER && d.popupSlot == rt::SLOT_APPR_FREQ))) return;
  if (key == KEY_ENTER) rt::g2s_create_output(rt::NVS_FLIP_FLOP, proc.self, rt::kVorProcess);
  sendU32(ui::SIG_KEYS_ENABLE, rt::kKeyProcess, 1);
  sendU32(UIM_POPUP_SHOWN, rt::kUiMainProcess, 0);
  if (validSlot(d.popupSlot)) {
    MsgSlot& s = d.slots[d.popupSlot];
    if (s.state != MSG_SLOT_EMPTY) s.viewed = 1;
    s.popupPending = 0;
    // A transient message goes to empty here, not to seen as on the page. Pop-ups are raised from
    // the empty state, so its next post can open a window again.
    if (s.state == MSG_SLOT_SET_UNTIL_SEEN) {
      s.state = MSG_SLOT_EMPTY;
      s.viewed = 0;
      if (d.popupSlot == rt::SLOT_APPR_WARNING) sendU32(MSG_SIG_TRANSIENT_ACK, s.poster, rt::SLOT_APPR_WARNING);
    }
  }
  MsgCountSlots();
  gfx::CtxHide(d.popup);
  switch (d.returnPlace) {
    case 0:
      // The return paths for the two pages redraw without reloading the altimeter, so a value
      // being edited survives the interruption.
      redrawShown();
      d.state = onBaro() ? MSG_ST_BARO_SETTLING : MSG_ST_PAGE_SETTLING;
      break;
    case 2:
      MsgBaroPage();
      d.state = MSG_ST_BARO_SETTLING;
      break;
    default:
      gfx::CtxHide(d.page);
      d.state = MSG_ST_HIDDEN_SETTLING;
      break;
  }
}

// ------------------------------------------------------------------ start

void clearSlots() {
  std::memset(d.slots, 0, sizeof d.slots);
  d.arrivalCounter = 0;
  d.newCount = d.oldCount = 0;
  d.annunciator = 0;
}

void start() {
  d.page = gfx::CtxGet(gfx::CTX_MSG);
  d.popup = gfx::CtxGet(gfx::CTX_27);
  d.annunc = gfx::CtxGet(gfx::CTX_MSGANNUNC);
  rt::CioStatus status = rt::CIO_OK;
  d.discrete = rt::cioOpen("DISCRETE", nullptr, &status);
  if (d.discrete == rt::kCioNoHandle) rt::dbgTrace(2, "F001", "p_msg", __LINE__, "Discrete Open Fail: %d", static_cast<int>(status));
  MsgDiscreteOut(0);
  d.annuncStyle = style(7, gfx::TS_BOX);
  // Matches no annunciator state, which forces a report on the first tick.
  d.lastSent = 255;
  d.gamaef = rt::kGamaefProcess;
  d.audio = rt::kAudioProcess;
  // The three buffers are registered here, before anything calls GetCommonData for this reader.
  rt::AccessCommonData(rt::CD_SYSMODE, kMsgReader, d.sysMode);
  rt::AccessCommonData(rt::CD_GPS, kMsgReader, d.gps.b);
  rt::AccessCommonData(rt::CD_ALTITUDE, kMsgReader, d.altitude.b);
  clearSlots();
  gfx::CtxClear(d.annunc, 0);
  gfx::TextStyle s = d.annuncStyle;
  // The letter is drawn once; from then on the ticks merely show or hide its context.
  gfx::DrawString(d.annunc, 1, 1, "M", &s);
  gfx::CtxSwap(d.annunc);
  // A zero delay brings the first tick at once, and annunciatorTick then keeps the regular
  // interval.
  rt::sdlTimerStart(proc, MSG_SIG_TICK, 0);
  d.state = MSG_ST_WAIT_STARTUP;
}

// ------------------------------------------------------------------ transitions

void settle(rt::ProcessId sender) {
  // Relies on the numbering of the states: 1 to 6 are the settling states and the resting states
  // they lead to, higher ones need no settling.
  if (d.state >= MSG_ST_WAIT_STARTUP) return;
  // A new number for each consumed signal makes earlier settle signals stale. If a tick arrives
  // while settling, only the later signal ends the wait.
  ++d.settle;
  if (uint8_t* s = rt::g2s_alloc(14)) {
    rt::wrU32(s, 10, d.settle);
    rt::g2s_output(MSG_SIG_SETTLE, sender, proc.self, s);
  }
}

rt::Outcome byState(uint32_t n, uint8_t* sig) {
  using rt::Outcome;
  switch (d.state) {
    case MSG_ST_CREATED:
      if (n != MSG_SIG_START) return Outcome::Discarded;
      start();
      return Outcome::Consumed;

    case MSG_ST_WAIT_STARTUP:
      if (n == MSG_SIG_STARTUP_DONE) {
        d.state = MSG_ST_HIDDEN_SETTLING;
        return Outcome::Consumed;
      }
      if (n == MSG_SIG_POST) {
        MsgPostHandle(sig);
        return Outcome::Consumed;
      }
      // Pop-ups posted during start-up are kept and shown once it is done, while other signals
      // such as keys are dropped.
      return n == MSG_SIG_POPUP_REQUEST ? Outcome::Saved : Outcome::Discarded;

    case MSG_ST_BARO_SETTLING:
    case MSG_ST_HIDDEN_SETTLING:
    case MSG_ST_PAGE_SETTLING:
      if (n == MSG_SIG_SETTLE && payloadU32(sig, 10) == d.settle) {
        // Each resting state is numbered one above its settling state, so 1 becomes 2, 3 becomes 4
        // and 5 becomes 6. Keep these pairs together in MsgProcState.
        d.state += 1;
        return Outcome::Consumed;
      }
      // A pop-up need not wait for settling and so comes before saved keys. The settle signal
      // still under way is then discarded in the pop-up state.
      if (n == MSG_SIG_POPUP_REQUEST) break;
      return Outcome::Saved;

    case MSG_ST_HIDDEN:
      if (n == MSG_SIG_POST) {
        MsgPostHandle(sig);
        return Outcome::Consumed;
      }
      if (n == MSG_SIG_KEY) {
        hiddenKey(payloadU8(sig, 10));
        return Outcome::Consumed;
      }
      if (n == MSG_SIG_POPUP_REQUEST) break;
      return Outcome::Discarded;

    case MSG_ST_PAGE:
      if (n == MSG_SIG_POST) {
        if (postNeedsRedraw(MsgPostHandle(sig))) {
          redrawShown();
          // The redraw can fall back to the start of the view and land on the baro message, which
          // needs its own key handling.
          if (onBaro()) d.state = MSG_ST_BARO_SETTLING;
        }
        return Outcome::Consumed;
      }
      if (n == MSG_SIG_KEY) {
        pageKey(payloadU8(sig, 10));
        return Outcome::Consumed;
      }
      if (n == MSG_SIG_POPUP_REQUEST) break;
      return Outcome::Discarded;

    case MSG_ST_BARO:
      if (n == MSG_SIG_POST) {
        if (postNeedsRedraw(MsgPostHandle(sig))) {
          if (!d.slotShown) {
            d.state = MSG_ST_PAGE_SETTLING;
          } else if (d.slots[rt::SLOT_BARO_CORRECTION].state == MSG_SLOT_EMPTY) {
            // The baro prompt was withdrawn while shown.
            d.editing = 0;
            showView();
            d.state = onBaro() ? MSG_ST_BARO_SETTLING : MSG_ST_PAGE_SETTLING;
          } else {
            MsgBaroPage();
          }
        }
        return Outcome::Consumed;
      }
      if (n == MSG_SIG_KEY) {
        baroKey(payloadU8(sig, 10));
        return Outcome::Consumed;
      }
      if (n == MSG_SIG_POPUP_REQUEST) break;
      return Outcome::Discarded;

    case MSG_ST_POPUP:
      if (n == MSG_SIG_POST) {
        MsgPostHandle(sig);
        return Outcome::Consumed;
      }
      if (n == MSG_SIG_KEY) {
        acknowledgePopup(payloadU8(sig, 10));
        return Outcome::Consumed;
      }
      // A second pop-up waits until the first is acknowledged, so windows appear one after the
      // other.
      return n == MSG_SIG_POPUP_REQUEST ? Outcome::Saved : Outcome::Discarded;

    default:
      traceUnexpected(d.state);
      return Outcome::Discarded;
  }
  // Pop-up request (states 1 to 6).
  const uint8_t slot = payloadU8(sig, 10);
  if (!validSlot(slot)) return Outcome::Discarded;
  popupRequest(slot);
  return Outcome::Consumed;
}

rt::Outcome msgTransition(rt::SdlProcess&, uint8_t* sig) {
  const uint32_t n = rt::sigNumber(sig);
  const rt::ProcessId sender = rt::sigSender(sig);
  // Signals taken in every state, before the state is looked at.
  switch (n) {
    case MSG_SIG_NAV_PHASE:
      d.approachPhase = payloadU32(sig, 10);
      d.approachLegs = payloadU32(sig, 14);
      break;
    case MSG_SIG_POPUP_HOLD:
      popupHold(payloadU32(sig, 10));
      break;
    case MSG_SIG_NOTICE_VIEWED:
      if (validSlot(d.noticeSlot) && counted(d.noticeSlot)) d.slots[d.noticeSlot].viewed = 1;
      MsgCountSlots();
      break;
    case MSG_SIG_TICK:
      annunciatorTick();
      break;
    default: {
      const rt::Outcome out = byState(n, sig);
      // Saved and discarded signals must not advance the settle counter, or a signal that is
      // merely put aside would prolong the wait.
      if (out == rt::Outcome::Consumed) settle(sender);
      return out;
    }
  }
  settle(sender);
  return rt::Outcome::Consumed;
}

void clearData() {
  d = MsgProcData{};
  d.state = MSG_ST_CREATED;
  d.current = 0;
  // Zero is a real slot, so having no slot needs a value of its own that validSlot rejects.
  d.popupSlot = kMsgNoSlot;
  d.noticeSlot = kMsgNoSlot;
  d.view = 1;
  d.lastSent = 255;
  d.discrete = rt::kCioNoHandle;
  d.gamaef = rt::kGamaefProcess;
  d.audio = rt::kAudioProcess;
}

}  // namespace

// ------------------------------------------------------------------ the order of the messages

int MsgFirstInView() {
  int s = pick(true, true, kBelowAll, kAboveAll);
  return s >= 0 ? s : pick(false, true, kBelowAll, kAboveAll);
}

// Moves current and returns it; at the end of the view it stays where it is. Nothing is drawn, so
// the caller has to redraw.
int MsgNextInView() {
  const int n = nextCandidate();
  if (n >= 0) d.current = static_cast<uint8_t>(n);
  return d.current;
}

int MsgPrevInView() {
  const int n = prevCandidate();
  if (n >= 0) d.current = static_cast<uint8_t>(n);
  return d.current;
}

bool MsgHasPrev() { return prevCandidate() >= 0; }
bool MsgHasNext() { return nextCandidate() >= 0; }

// MsgPostHandle asks this for pop-ups that arrive new during an approach. Slots answered with
// false keep their window even then.
bool MsgDemotable(int slot) {
  switch (slot) {
    case rt::SLOT_APPR_NOT_RNAV: case rt::SLOT_GPS_RECEIVER_FAULT: case rt::SLOT_GPS_STATUS: case rt::SLOT_APPR_FREQ:
    case rt::SLOT_APPR_DOWNGRADE: case rt::SLOT_APPR_WARNING:
      return false;
    default:
      return true;
  }
}

// ------------------------------------------------------------------ posting

rt::Status MsgPostSend(int slot, int kind, int action, const char* line1, const char* line2, const char* line3,
                       rt::ProcessId sender) {
  uint8_t* s = rt::g2s_alloc(rt::kMsgPostSize);
  if (!s) {
    rt::errReport(1, 0, "F000", "msg", __LINE__, "MEMORY ALLOC ERROR");
    return rt::OS_INVALID_POINTER;
  }
  s[10] = static_cast<uint8_t>(slot);
  s[11] = static_cast<uint8_t>(kind);
  s[12] = static_cast<uint8_t>(action);
  const char* lines[3] = {line1, line2, line3};
  for (int i = 0; i < 3; ++i) {
    // The three fields start at 13, 55 and 97. Copying at most 41 characters leaves the last byte
    // of each field unwritten, and copyPostText ends the text itself on arrival.
    if (lines[i]) std::strncpy(reinterpret_cast<char*>(s + 13 + 42 * i), lines[i], kMsgTextSize - 1);
  }
  // Slots outside one byte would wrap onto a real slot: send the out-of-range value instead.
  if (slot < 0 || slot > 255) s[10] = 0xFF;
  return rt::g2s_output(rt::MSG_SIG_POST, sender, rt::kMsgProcess, s);
}

// ------------------------------------------------------------------ the process

void MsgProcCreate() {
  proc.name = "msg";
  proc.type = kMsgProcType;
  proc.transition = msgTransition;
  proc.clearData = clearData;
  static const uint32_t timers[] = {MSG_SIG_TICK, 0};
  rt::sdlProcessCreate(proc, timers);
}

void MsgProcMain() { rt::sdlProcessMain(proc); }

// Also discards the name and handlers in proc, so MsgProcCreate has to be called again before the
// process can run.
void MsgProcReset() {
  proc = rt::SdlProcess{};
  clearData();
  MsgBaroAckHook = nullptr;
}

const MsgProcData& MsgProcState() { return d; }

}  // namespace ui
