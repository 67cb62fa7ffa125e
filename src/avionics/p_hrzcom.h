// The cross-link process "hrzcom": opens the channel to the second unit, sends the heartbeat, the
// altitudes and the baro correction once a second, watches the link, brings the two units' user
// waypoints and flight plans into line when the link comes up (the side whose data carries the
// older time stamp takes the other's, its library replaced whole; with X-Link on both take the
// Active plan of the unit with the newer plans; an empty set of user waypoints, an empty library
// or an empty Active plan never takes the place of the other unit's), and afterwards carries
// every local change of a user waypoint or a flight plan across. It also keeps the small state the
// two units share through the heartbeat: a change counter, parallel track, the CDI state value,
// the vectors-to-final event, the cross-link status and the page flag. With or without a channel
// it stamps every local change with the time, which decides whose data is the newer.
#pragma once

#include <cstdint>

#include "avionics/hrzcom_driver.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace avionics {

constexpr uint32_t kHrzComType = 33;
constexpr uint32_t kHrzComReader = 33;

enum HrzComState : int {
  HRZ_ST_STOPPED = 0,       // no channel: local changes are only stamped
  HRZ_ST_IDLE = 1,         // channel open, link not started
  HRZ_ST_NEGOTIATING = 2,  // exchanging time stamps
  HRZ_ST_LINKED = 3,
  HRZ_ST_SEND_WPTS = 4,
  HRZ_ST_SEND_FLIGHT = 5,
  HRZ_ST_RECV_WPTS = 6,
  HRZ_ST_RECV_PLANS = 7,
  HRZ_ST_CREATED = 8,
};

// What a unit's library is, told with its plan stamp (the flight field of the stamp frame): with
// HRZ_LIB_AS_STAMP the stamp alone orders the libraries; else the stamp is the library's own (0
// for a part of the other unit's) and an empty library counts as the oldest, a part next.
enum HrzComLibraryKind : uint8_t { HRZ_LIB_AS_STAMP = 0, HRZ_LIB_EMPTY = 1, HRZ_LIB_PART = 2, HRZ_LIB_WHOLE = 3 };

enum HrzComSignal : uint32_t {
  HRZ_IN_START = 1,
  // From the receive side of the channel (payload from byte 10).
  HRZ_SIG_ACK = 265,
  HRZ_SIG_WP_SYNC = 266,
  HRZ_SIG_WP_STAMP = 267,     // [10] u32 stamp
  HRZ_SIG_FP_STAMP = 268,     // [10] u32 stamp, [14] u8 library (HrzComLibraryKind), [15] u8 answer mark
  HRZ_SIG_WP_ADD = 269,       // [10] u32 stamp, [14] 27-byte entry
  HRZ_SIG_WP_DELETE = 270,    // same
  HRZ_SIG_HEARTBEAT = 272,    // [10] counter, [11] ptk on, [12] [13], [14] status, [15] i32 byte 18
  HRZ_SIG_PLAN_TABLE = 273,   // [10] 270-byte table
  HRZ_SIG_FP_STORED = 274,    // [10] u32 stamp; from the channel [14] u8 1 for a deletion
  // Own work; a flight the other unit asks for comes as HRZ_SELF_SEND_FLIGHT too.
  HRZ_SELF_RECV_WPTS = 275,
  HRZ_SELF_RECV_PLANS = 276,
  HRZ_SELF_SEND_FLIGHT = 277,  // [10] u8 flight, no new stamp
  HRZ_SELF_SEND_DELETE = 278,  // [10] u8 flight, no new stamp
  HRZ_T_HEARTBEAT = 279,
  HRZ_T_ALTITUDE = 280,
  HRZ_T_LINK_WATCH = 281,
  HRZ_T_WPT_RESEND = 282,
  HRZ_T_CHUNK_RESEND = 283,
  HRZ_T_NEGOTIATE = 284,
  HRZ_T_PAGE_FLAG = 285,
  HRZ_T_SYNC_RESEND = 286,
  HRZ_T_TABLE_RESEND = 287,
  HRZ_T_RELEASE_HOLD = 288,
};
// Taken from runtime/signal_ids.h.
using rt::HRZ_IN_PTK;
using rt::HRZ_IN_VTF;
using rt::HRZ_IN_FLIGHT;
using rt::HRZ_IN_LINK;
using rt::HRZ_IN_DELETED;
using rt::HRZ_IN_PAGE_FLAG;
using rt::HRZ_IN_STATUS;
using rt::HRZ_IN_BARO_SEND;
using rt::HRZ_IN_COMMENT;
using rt::HRZ_IN_CDI;
using rt::HRZ_IN_UWPT;
using rt::HRZ_IN_DB_READY;

// Message slot of the "Communications lost with cross-linked unit" caution.
// The link counts as lost when no correct frame came for this long.
constexpr uint32_t kHrzLinkQuietMs = 5000;

// Two-unit time stamp of a UTC date and time: seconds with every month taken as 31 days.
uint32_t HrzComStampOf(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second);

void HrzComProcCreate();
[[noreturn]] void HrzComProcMain();
// Power-on state of the process record and its data.
void HrzComProcReset();
// The state (HrzComState) and the time stamps, for the console and tests.
int HrzComProcState();
// The other unit's user waypoints are coming, or may come: the unit takes them, or negotiates
// still without the other unit's stamps.
bool HrzComWptsDue();
uint32_t HrzComOwnWptStamp();
uint32_t HrzComOwnPlanStamp();

}  // namespace avionics
