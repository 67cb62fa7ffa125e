/*
 * Turns a slot number and up to three posted texts into the wording of a system message. The
 * constant table gives each slot five template lines, and MsgFormatLine fills one of them within a
 * fixed size. MsgDrawTemplate runs it over all five lines for the screen, while MsgNoticeLine runs
 * it over the first alone and MsgSendNotice posts that result to the key process. Nothing here
 * keeps state between calls, so a result depends only on the arguments and the table.
 */
#include "ui/msg_texts.h"

#include <cstdio>
#include <cstring>

#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "ui/p_key.h"

namespace ui {

namespace {

// The message x position (middle of the 180-pixel message window) and the line positions.
constexpr int kLineX = 90;
// Lines are 20 pixels apart. The array has one entry per template line, so a change in the number
// of lines needs a matching change here.
constexpr int kLineY[kMsgTemplateLines] = {15, 35, 55, 75, 95};

}  // namespace

// Slots 0-9 and 35 carry free texts: the poster writes the whole message itself.
// In slots 38 and 39, ";6" turns the text yellow and ";2" white (the colour escapes of text
// drawing).
const SystemMessageRecord SystemMessageTable[kMsgSlotCount] = {
    /* 0 */ {{{"", 0}, {"%s", 1}, {"%s", 2}, {"%s", 4}, {"", 0}}},
    /* 1 */ {{{"", 0}, {"%s", 1}, {"%s", 2}, {"%s", 4}, {"", 0}}},
    /* 2 */ {{{"", 0}, {"%s", 1}, {"%s", 2}, {"%s", 4}, {"", 0}}},
    /* 3 */ {{{"", 0}, {"%s", 1}, {"%s", 2}, {"%s", 4}, {"", 0}}},
    /* 4 */ {{{"", 0}, {"%s", 1}, {"%s", 2}, {"%s", 4}, {"", 0}}},
    /* 5 */ {{{"", 0}, {"%s", 1}, {"%s", 2}, {"%s", 4}, {"", 0}}},
    /* 6 */ {{{"", 0}, {"%s", 1}, {"%s", 2}, {"%s", 4}, {"", 0}}},
    /* 7 */ {{{"", 0}, {"%s", 1}, {"%s", 2}, {"%s", 4}, {"", 0}}},
    /* 8 */ {{{"", 0}, {"%s", 1}, {"%s", 2}, {"%s", 4}, {"", 0}}},
    /* 9 */ {{{"", 0}, {"%s", 1}, {"%s", 2}, {"%s", 4}, {"", 0}}},
    /* 10 */
    {{{"", 0}, {"For Loaded Approach", 0}, {"Do NOT Use GPS", 0}, {"For Primary", 0}, {"Navigation Guidance", 0}}},
    /* 11 */ {{{"PTK end%s%s", 3}, {"%s", 4}, {"", 0}, {"", 0}, {"", 0}}},
    /* 12 */ {{{"WARNING", 0}, {"", 0}, {"GPS Fault", 0}, {"%s", 1}, {"%s", 2}}},
    /* 13 */ {{{"Caution", 0}, {"Low Battery Voltage:", 0}, {"", 0}, {"Unit Needs Service", 0}, {"", 0}}},
    /* 14 */ {{{"", 0}, {"Parallel Track", 0}, {"ending%s", 1}, {"%s", 2}, {"", 0}}},
    /* 15 */
    {{{"Caution", 0}, {"", 0}, {"Communications lost", 0}, {"with cross-linked", 0}, {"unit", 0}}},
    /* 16 */ {{{"Caution", 0}, {"", 0}, {"Communications lost", 0}, {"with Com Radio", 0}, {"", 0}}},
    /* 17 */ {{{"Caution", 0}, {"", 0}, {"Stuck Microphone", 0}, {"", 0}, {"", 0}}},
    /* 18 */ {{{"Caution", 0}, {"", 0}, {"Communications lost", 0}, {"with Nav Radio", 0}, {"", 0}}},
    /* 19 */ {{{"Altitude", 0}, {"Out of Range", 0}, {"", 0}, {"Check", 0}, {"Altitude Encoder", 0}}},
    /* 20 */ {{{"Caution", 0}, {"", 0}, {"Altitude Encoder", 0}, {"Communications", 0}, {"Failure", 0}}},
    /* 21 */ {{{"Caution", 0}, {"", 0}, {"Fuel / Air Data", 0}, {"Communications", 0}, {"Failure", 0}}},
    /* 22 */
    {{{"Library Flight Plan", 0}, {"Memory Loss", 0}, {"%s Library Plans", 1}, {"Deleted", 0}, {"", 0}}},
    /* 23 */ {{{"WARNING", 0}, {"", 0}, {"Low Fuel", 0}, {"Less Than %s Min", 1}, {"Check Tanks", 0}}},
    /* 24 */ {{{"", 0}, {"Countdown", 0}, {"Timer 1", 0}, {"Expired", 0}, {"", 0}}},
    /* 25 */ {{{"", 0}, {"Countdown", 0}, {"Timer 2", 0}, {"Expired", 0}, {"", 0}}},
    /* 26 */ {{{"Database Invalid:", 0}, {"Integrity Check", 0}, {"Failed", 0}, {"", 0}, {"", 0}}},
    /* 27 */ {{{"", 0}, {"Using Manual", 0}, {"Mag Var: %s", 1}, {"", 0}, {"", 0}}},
    /* 28 */ {{{"NAV Radio", 0}, {"Memory Error", 0}, {"Unit Requires", 0}, {"Service", 0}, {"", 0}}},
    /* 29 */ {{{"NAV Radio", 0}, {"Resolver Error", 0}, {"Recalibration", 0}, {"Necessary", 0}, {"", 0}}},
    /* 30 */ {{{"Caution", 0}, {"", 0}, {"Transponder", 0}, {"Failure", 0}, {"", 0}}},
    /* 31 */ {{{"Caution", 0}, {"", 0}, {"Unable To Command", 0}, {"Transponder", 0}, {"", 0}}},
    /* 32 */ {{{"Active Flight Plan", 0}, {"Memory Loss", 0}, {"", 0}, {"", 0}, {"", 0}}},
    /* 33 */
    {{{"Initiating Auto", 0}, {"Track Mode", 0}, {"", 0}, {"Following Flight Plan", 0}, {"", 0}}},
    /* 34 */
    {{{"Initiating Manual", 0}, {"Track Mode", 0}, {"", 0}, {"Using Manual Track,", 0}, {"Speed, and Altitude", 0}}},
    /* 35 */ {{{"%s", 1}, {"%s", 2}, {"%s", 4}, {"", 0}, {"", 0}}},
    /* 36 */ {{{"Arrival%s%s", 3}, {"%s", 4}, {"", 0}, {"", 0}, {"", 0}}},
    /* 37 */ {{{"Pilot Nav%s%s", 3}, {"%s", 4}, {"", 0}, {"", 0}, {"", 0}}},
    /* 38 */ {{{";6DISCO Ahead;2%s%s", 3}, {"%s", 4}, {"", 0}, {"", 0}, {"", 0}}},
    /* 39 */ {{{";6DISCONTINUITY", 0}, {"%s", 2}, {"%s", 4}, {"", 0}, {"", 0}}},
    /* 40 */ {{{"Hold %s %s", 5}, {"", 0}, {"", 0}, {"", 0}, {"", 0}}},
    /* 41 */ {{{"Excessive Heat,", 0}, {"Possible loss", 0}, {"of cooling", 0}, {"", 0}, {"", 0}}},
    /* 42 */ {{{"WARNING", 0}, {"", 0}, {"Loss of Integrity", 0}, {"Cross-check NAV", 0}, {"", 0}}},
    /* 43 */ {{{"", 0}, {"Integrity Restored", 0}, {"", 0}, {"Normal Ops", 0}, {"", 0}}},
    /* 44 */ {{{"WARNING", 0}, {"", 0}, {"Loss of Navigation", 0}, {"%s", 1}, {"%s", 2}}},
    /* 45 */ {{{"Config Failure:", 0}, {"Unit needs servicing", 0}, {"", 0}, {"", 0}, {"", 0}}},
    /* 46 */ {{{"Config Corrupt:", 0}, {"Use Ground Maint", 0}, {"Mode to correct", 0}, {"", 0}, {"", 0}}},
    /* 47 */ {{{"Config Error:", 0}, {"Verify User Settings", 0}, {"", 0}, {"", 0}, {"", 0}}},
    /* 48 */ {{{"", 0}, {"CDI Selection", 0}, {"Should Be Set", 0}, {"To %s", 1}, {"", 0}}},
    /* 49 */
    {{{"Standby VOR", 0}, {"Frequency Set To", 0}, {"%s For Approach", 1}, {"", 0}, {"ENTER: Flip to Active", 0}}},
    /* 50 */ {{{"Database Invalid:", 0}, {"Database needs", 0}, {"updating", 0}, {"", 0}, {"", 0}}},
    /* 51 */ {{{"Database Invalid:", 0}, {"Software needs", 0}, {"updating", 0}, {"", 0}, {"", 0}}},
    /* 52 */ {{{"Database not Current", 0}, {"", 0}, {"Starts %s", 1}, {"Ends  %s", 2}, {"", 0}}},
    /* 53 */ {{{"Active", 0}, {"Flight Plan", 0}, {"Memory Loss", 0}, {"", 0}, {"", 0}}},
    /* 54 */
    {{{"Altimeter", 0}, {"correction failed,", 0}, {"switching to", 0}, {"alternate correction", 0}, {"mode", 0}}},
    /* 55 */
    {{{"Flight Plan", 0}, {"Mismatch with", 0}, {"Database,", 0}, {"Invalid Waypoints", 0}, {"Found", 0}}},
    /* 56 */ {{{"Baro Correction", 0}, {"", 0}, {"CRSR to Change,", 0}, {"ENTER to Accept", 0}, {"", 0}}},
    /* 57 */ {{{"No valid OBS", 0}, {"input detected.", 0}, {"", 0}, {"OBS course frozen", 0}, {"", 0}}},
    /* 58 */ {{{"WARNING", 0}, {"", 0}, {"CO Level Alarm", 0}, {"", 0}, {"", 0}}},
    /* 59 */ {{{"Approach", 0}, {"downgraded.", 0}, {"", 0}, {"Use LNAV minima.", 0}, {"", 0}}},
    /* 60 */ {{{"WARNING", 0}, {"", 0}, {"Loss of Navigation", 0}, {"", 0}, {"ABORT Approach", 0}}},
    /* 61 */ {{{"KEY INOP", 0}, {"", 0}, {"", 0}, {"", 0}, {"", 0}}},
    /* 62 */ {{{"Switching CDI to %s", 1}, {"", 0}, {"", 0}, {"", 0}, {"", 0}}},
    /* 63 */ {{{"Modified Flight Plan", 1}, {"Has Not Been", 0}, {"Executed", 0}, {"", 0}, {"", 0}}},
    /* 64 */ {{{"Caution", 0}, {"", 0}, {"Traffic Source Data", 0}, {"Failure", 0}, {"", 0}}},
    /* 65 */ {{{"Caution", 0}, {"Transponder", 0}, {"Failure,", 0}, {"Traffic", 0}, {"Failure", 0}}},
    /* 66 */ {{{"", 0}, {"Non WGS84", 0}, {"waypoint navigation", 0}, {"%s", 1}, {"", 0}}},
};

// Works in three steps: gather the texts the mask selects, copy the format while replacing its
// fields, then repair the end if the result was cut. Posted texts are copied character by
// character and not scanned for fields, so a "%s" inside one appears as it is. The output is a
// reference to an array of the exact size, so the compiler rejects a buffer of another length.
void MsgFormatLine(uint32_t mask, char (&out)[kMsgLineSize], const char* format, const char* text1,
                   const char* text2, const char* text3) {
  // The texts that fill the fields, in order.
  const char* args[3] = {};
  // The chosen texts are packed without gaps, so fields are matched by order and not by text
  // number. Slot 40 has the mask 5 = 1 + 4: text 1 fills its first field and text 3 its second,
  // and text 2 is left out.
  int count = 0;
  // For a mask outside this range count stays 0, and each field then comes out empty. A selected
  // text for which the format has no field is ignored.
  if (mask >= 1 && mask <= 7) {
    if (mask & 1) args[count++] = text1;
    if (mask & 2) args[count++] = text2;
    if (mask & 4) args[count++] = text3;
  }
  std::size_t n = 0;
  bool cut = false;
  constexpr std::size_t kMax = kMsgLineSize - 1;
  // The cut is noted only when a character finds no room, so a result of exactly 27 characters
  // counts as complete and the 28th sets the flag.
  auto put = [&](char c) {
    if (n < kMax)
      out[n++] = c;
    else
      cut = true;
  };
  int next = 0;
  // Copying stops at the first character that does not fit, since nothing after it could be
  // stored. A null format gives an empty line.
  for (const char* p = format ? format : ""; *p && !cut; ++p) {
    // Only "%s" is a field; any other "%" is copied as an ordinary character. Reading p[1] stays
    // inside the string, because p[0] is not the NUL and p[1] is at worst the NUL itself.
    if (p[0] == '%' && p[1] == 's') {
      const char* t = next < count ? args[next] : nullptr;
      // Moves on even when the text is null, so that field stays empty and the next field still
      // gets its own text.
      ++next;
      for (; t && *t && !cut; ++t) put(*t);
      // Steps over the "%"; the loop's own increment then steps over the "s".
      ++p;
      continue;
    }
    put(*p);
  }
  // A cut right after the ";" of a colour escape would leave half an escape: drop that ";".
  if (cut) {
    // The scan runs from the start because the last character alone does not tell whether a ";"
    // opens an escape or is the second half of one. If characters 25 and 26 are both ";", they
    // form a pair and both stay; if only character 26 is one, it has lost its partner.
    std::size_t i = 0;
    while (i < n) {
      if (out[i] != ';') {
        ++i;
      } else if (i + 1 < n) {
        // Steps over the ";" together with the character that belongs to it.
        i += 2;
      } else {
        // Shortens the line by one, from 27 to 26 characters in the example above, so the NUL
        // below overwrites the lone ";".
        --n;
        break;
      }
    }
  }
  // There is always room for the NUL, because n never exceeds 27 and the buffer has 28 bytes.
  out[n] = '\0';
}

void MsgNoticeLine(int slot, const char* text1, const char* text2, const char* text3, char (&out)[kMsgLineSize]) {
  if (slot < 0 || slot >= kMsgSlotCount) {
    // Only the low byte of the slot is shown, as two hexadecimal digits: 67 gives 43, -1 gives FF
    // and 300 gives 2C.
    std::snprintf(out, sizeof out, "Invalid Msg: %02X", static_cast<unsigned>(slot) & 0xFFu);
    return;
  }
  // Only the first template line is used. Slots whose first line is empty, such as 0 or 24,
  // therefore give an empty notice, with their wording left to the full message.
  const MsgTemplateLine& l = SystemMessageTable[slot].line[0];
  MsgFormatLine(l.mask, out, l.text, text1, text2, text3);
}

// Draws onto whatever the context already holds: clearing it beforehand and swapping it afterwards
// are up to the caller.
void MsgDrawTemplate(gfx::DrawContext* ctx, const gfx::TextStyle& style, int slot, const char* text1,
                     const char* text2, const char* text3) {
  char line[kMsgLineSize];
  if (slot < 0 || slot >= kMsgSlotCount) {
    std::snprintf(line, sizeof line, "Invalid Msg: %02X", static_cast<unsigned>(slot) & 0xFFu);
    // DrawString takes a pointer to a style it could change, so it gets a copy and the caller's
    // constant style stays as it was.
    gfx::TextStyle s = style;
    gfx::DrawString(ctx, kLineX, kLineY[0], line, &s);
    return;
  }
  const SystemMessageRecord& r = SystemMessageTable[slot];
  for (int i = 0; i < kMsgTemplateLines; ++i) {
    MsgFormatLine(r.line[i].mask, line, r.line[i].text, text1, text2, text3);
    // An empty line is skipped but keeps its row, so the lines below it do not move up and a
    // template can use blank lines for spacing.
    if (!line[0]) continue;
    gfx::TextStyle s = style;  // each line starts in the message colour
    gfx::DrawString(ctx, kLineX, kLineY[i], line, &s);
  }
}

rt::Status MsgSendNotice(int slot, const char* text1, const char* text2, const char* text3, rt::ProcessId sender) {
  // From here on the buffer is filled by byte offsets that must agree with the layout the key
  // process reads.
  uint8_t* sig = rt::g2s_alloc(kMsgNoticeTextBytes);
  if (!sig) {
    rt::errReport(1, 0, "F000", "msg", __LINE__, "MEMORY ALLOC ERROR");
    // The failure is reported to the error log and also returned, and nothing has been sent at
    // this point.
    return rt::OS_INVALID_POINTER;
  }
  char line[kMsgLineSize];
  MsgNoticeLine(slot, text1, text2, text3, line);
  constexpr std::size_t kNoticeText = 42;
  // Stops the build if the formatted line ever grows beyond the text field, where the copy below
  // would run into the slot number.
  static_assert(kMsgLineSize <= kNoticeText, "the notice line fits the notice text");
  std::memset(sig + 10, 0, kNoticeText);
  std::memcpy(sig + 10, line, kMsgLineSize);
  // The text field covers bytes 10 to 51, so the slot number follows it directly and its four
  // bytes fill the signal up to its size of 56. An invalid slot is sent unchanged, alongside the
  // "Invalid Msg" text.
  rt::wrU32(sig, 52, static_cast<uint32_t>(slot));
  return rt::g2s_output(SIG_MSG_NOTICE_TEXT, sender, rt::kKeyProcess, sig);
}

}  // namespace ui
