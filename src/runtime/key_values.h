// The unit's key codes: what the keyboard controller and the key process hand the firmware, one
// name per value, and the knob codes that follow the knob prefix in the raw key stream. The key
// process (ui/p_key.h) and the host's key panel both take them from here.
#pragma once

#include <cstdint>

namespace rt {

// Key values: the one table of the unit's key codes, one name per value. The hard keys and the
// knobs are what the key process hands the UI main process; the soft-key values are what a page
// puts in a soft-key slot (SoftKeyRequest) and gets back when that soft key is pressed. The knobs
// are named as the bezel shows them: the large knob is the outer ring (145..148), the small knob
// the inner one (149..152); CCW / CW turn them counter-clockwise / clockwise, one step or, with
// the acceleration window, five.
enum KeyValue : uint8_t {
  KEY_FN = 1,
  KEY_NAV_EXEC = 9,       // taken by the navigation executive
  KEY_CRSR = 14,          // the bar across the knob
  KEY_ENTER = 28,
  KEY_CTRL_START = 29,    // start of a controller message
  KEY_CTRL_END = 42,      // end of a controller message
  KEY_LIGHT_UP5 = 55,     // radio keys: lighting +5, -1, +1 (and KEY_PUSH -5)
  KEY_SOFT1 = 59,         // the four soft keys under the screen, left to right
  KEY_SOFT2 = 60,
  KEY_SOFT3 = 61,
  KEY_SOFT4 = 62,
  KEY_LINE5 = 63,         // the five line keys right of the screen, bottom to top
  KEY_LINE4 = 64,
  KEY_LINE3 = 65,
  KEY_LINE2 = 66,
  KEY_LINE1 = 67,
  KEY_XPDR = 71,
  KEY_CDI = 72,
  KEY_SUSP = 73,
  KEY_LIGHT_DOWN = 74,
  KEY_CLR = 75,
  KEY_COM = 76,
  KEY_VOR = 77,
  KEY_LIGHT_UP = 78,
  KEY_DTO = 79,
  KEY_NRST = 80,
  KEY_INFO = 81,
  KEY_MAP = 82,
  KEY_PUSH = 144,         // knob push
  KEY_LARGE_CCW = 145,    // large knob (outer ring) one step counter-clockwise / clockwise
  KEY_LARGE_CW = 146,
  KEY_LARGE_CCW5 = 147,   // large knob five steps
  KEY_LARGE_CW5 = 148,
  KEY_SMALL_CCW = 149,    // small knob (inner) one step counter-clockwise / clockwise
  KEY_SMALL_CW = 150,
  KEY_SMALL_CCW5 = 151,   // small knob five steps
  KEY_SMALL_CW5 = 152,
  KEY_NONE = 153,         // a soft-key slot that delivers nothing
  // Mode selection (the key process's mode pages) and the soft keys that share their values.
  KEY_MSG = 160,
  KEY_PROC = 161,
  KEY_EDIT = 162,         // "EDIT"; the start-up position page's "CHG"
  KEY_FPL = 163,
  KEY_PAN = 164,
  KEY_TMR = 165,
  KEY_USER = 166,
  KEY_SYS = 167,
  KEY_PTK = 168,
  KEY_CHK = 169,
  KEY_NAV = 170,
  KEY_TFC = 171,
  // The pages' soft keys, by their label.
  KEY_VTF = 176,
  KEY_XPND = 177,
  KEY_NEW = 178,
  KEY_MARK = 180,
  KEY_SQ = 183,
  KEY_MON = 184,
  KEY_RCL = 185,
  KEY_FLIP = 186,         // the radio pages' flip-flop; the pages that tune a frequency: "ACTIVE"
  KEY_ID = 187,
  KEY_IDNT = 188,
  KEY_ON = 189,
  KEY_ALT = 190,
  KEY_ENTRY = 191,
  KEY_SRCH = 192,
  KEY_NRST_BLANK = 193,   // the nearest pages' blank soft key
  KEY_STBY = 194,
  KEY_ANSWER1 = 195,      // SOFT1..SOFT4 in answer mode: 195..198
  KEY_ANSWER2 = 196,
  KEY_ANSWER3 = 197,
  KEY_ANSWER4 = 198,
  KEY_DIRECT_BLANK = 199, // the Direct-To page's blank soft key
  KEY_ACTFP = 200,
  KEY_DB = 201,
  KEY_EXEC = 202,         // "EXEC"; the start-up position page's "OK"
  KEY_BACK = 203,         // "BACK"; the start-up self test's "SKIP"
  KEY_MSG_NEW = 204,      // the message page's "NEW"
  KEY_OLD_SELECT = 205,   // the message page's "OLD", the COM page's "SELECT"
  KEY_NEXT = 207,
  KEY_MOV = 212,
  KEY_LIST = 213,
  KEY_RST = 214,
  KEY_CHCK = 215,
  KEY_SPD = 217,          // the map page's simulator soft keys
  KEY_ATK = 218,
  KEY_PPOS = 219,
  KEY_RAIM = 220,
  KEY_PREFIX = 0xE0,      // knob prefix
  KEY_INS = 240,
  KEY_IGNORE_250 = 250,
  KEY_IGNORE_254 = 254,
};

// The knob codes: the byte that follows KEY_PREFIX from the keyboard. KnobCodeMap makes each the
// key value of the same name (KNOB_LARGE_CCW: KEY_LARGE_CCW ...).
enum KnobCode : uint8_t {
  KNOB_PUSH = 53,
  KNOB_LARGE_CCW = 75, KNOB_LARGE_CW = 77, KNOB_LARGE_CCW5 = 83, KNOB_LARGE_CW5 = 81,
  KNOB_SMALL_CCW = 80, KNOB_SMALL_CW = 72, KNOB_SMALL_CCW5 = 79, KNOB_SMALL_CW5 = 71,
};

}  // namespace rt
