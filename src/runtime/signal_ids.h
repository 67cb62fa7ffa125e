// Signals that a process takes from senders in a lower folder, or in a folder beside its own, which
// cannot include the receiver's header. A signal number means something only to its receiver: each
// receiver names the signals it takes in its own header, and those that cross layers are named here
// once, under the receiver's names, which the receiver's header takes from this table. Senders use
// these names and declare none again.
#pragma once

#include <cstdint>

namespace rt {

// Every process takes this signal first: its creation sends it.
constexpr uint32_t kStartSignal = 1;

// A "DbReadyMsg" goes to each of its takers once the database start-up has checked the database;
// those that take a payload find a u32 "database valid" at byte 10.

// ---------------------------------------------------------------- ui
// The start-up process (ui/p_startu.h).
enum StartuInSignal : uint32_t {
  STARTU_SIG_DB_READY = 103,  // DbReadyMsg
};

// The message process (ui/p_msg.h).
enum MsgInSignal : uint32_t {
  MSG_SIG_POST = 42,  // MsgPost: [10] u8 slot, [11] u8 kind, [12] u8 action, three char[42] texts
};
constexpr uint32_t kMsgPostSize = 139;  // bytes of a MsgPost

// The CDI process (ui/p_cdi.h).
enum CdiInSignal : uint32_t {
  CDI_SIG_DRIVE = 40,  // the executive's CDI drive, once per navigation cycle
};

// ---------------------------------------------------------------- navigation
// The navigation executive (navigation/p_navexe.h).
enum NavexeInSignal : uint32_t {
  NAVEXE_SIG_DB_READY = 222,  // DbReadyMsg, no payload
};

// ---------------------------------------------------------------- planning
// The flight plan page (planning/plan_page.h).
enum PlanInSignal : uint32_t {
  PLS_FRM_TO_NXT = 22,       // the From/To/Next text record (51 bytes)
  PLS_XLINK_AVAILABLE = 33,  // [10] u32 1 a cross-link exists
  PLS_XLINK_ON = 34,         // [10] u8 X-Link on
  PLS_DB_READY = 187,        // DbReadyMsg
};

// The direct-to page (planning/direct_page.h).
enum DirectInSignal : uint32_t {
  DTS_WAYPOINT = 66,  // [10..30] WptRec handed over, [31] u32
  DTS_DB_READY = 197,  // DbReadyMsg
};

// The procedure page (planning/proc_page.h).
enum ProcInSignal : uint32_t {
  PROC_SIG_DB_READY = 182,  // DbReadyMsg, no payload
};

// ---------------------------------------------------------------- map
// The map page (map/p_navmap.h).
enum NavmapInSignal : uint32_t {
  NM_ASSIST_REQUEST = 77,  // [10] u32 context, [14] WptRec, [35] u8 range index, [36] u8 flag
  NM_ASSIST_KEY = 78,      // [10] u8 key
  NM_XPDR_WINDOW = 89,     // [10] u32 1 shown, 0 gone
  NM_TIMER_EVENT = 90,
  NM_DATA_BOX = 98,        // [10] u32 0 show / other hide, [14] u32 selector
  NM_DB_READY = 128,       // DbReadyMsg
};

// The pan page (map/p_pan.h).
enum PanInSignal : uint32_t {
  PAN_DB_READY = 138,  // DbReadyMsg
};

// The traffic page (map/p_traf.h).
enum TrafInSignal : uint32_t {
  TR_WINDOW = 76,  // from the UI main process: [10] u32 window over the map shown
  TR_XPDR = 145,   // from the transponder: 80-byte traffic record from [10]
};

// ---------------------------------------------------------------- pages
// The information page (pages/p_info.h).
enum InfoInSignal : uint32_t {
  IFS_RAIM_RESULT = 4,    // from the GPS receiver link: the 29-byte prediction answer
  IFS_WAYPOINT = 66,      // [10..30] WptRec, [31] u32
  IFS_ETA = 67,           // [10..17] RtcDateTime: estimated arrival at the waypoint
  IFS_APPR_AIRPORT = 68,  // [10] u32 DbKey of the airport whose approach the waypoint belongs to
  IFS_INSET_RANGE = 79,   // from the map page: [10] u8 range index of the small map
};

// The system pages (pages/p_sys.h).
enum SysInSignal : uint32_t {
  SYS_SIG_BARO_ALT = 36,      // from the altitude process: f32 inHg
  SYS_SIG_BARO_MSG = 93,      // from the message page: f32 inHg
  SYS_SIG_DB_MSG_FLAG = 207,  // DbReadyMsg: the database message flag
  SYS_SIG_DB_VALID = 208,     // DbReadyMsg
};

// The user waypoint page (pages/p_userwp.h).
enum UserwpInSignal : uint32_t {
  UWS_PAN_POSITION = 88,  // from the pan page: [10] i32 latitude, [14] i32 longitude
  UWS_DB_READY = 195,     // DbReadyMsg, no payload
};

// The timers page (pages/p_timers.h).
enum TimersInSignal : uint32_t {
  TMS_POWER_DOWN = 74,      // from the key process: [10] u8 seconds left (taken and dropped)
  TMS_POWER_DOWN_END = 75,  // from the key process (taken and dropped)
  TMS_TRIGGER = 81,         // trigger speed, from the transponder
};

// ---------------------------------------------------------------- radios
// The NAV page (radios/p_nav.h).
enum NavPageInSignal : uint32_t {
  NVS_FLIP_FLOP = 71,    // from the message process: flip the standby frequency
  NVS_V42_REQUEST = 86,  // from the key process
  NVS_G21 = 95,          // from the CDI process: the 30-byte record shown
};

// The transponder page (radios/p_xpdr.h).
enum XpdrInSignal : uint32_t {
  XPS_TRIGGER = 81,  // trigger speed, from the timers page
};

// ---------------------------------------------------------------- avionics
// The cross-link process (avionics/p_hrzcom.h).
enum HrzComInSignal : uint32_t {
  HRZ_IN_PTK = 10,         // [10] on, [11] [12] the parallel-track bytes
  HRZ_IN_COMMENT = 13,     // [10] u8 flight, [11] char[42]
  HRZ_IN_CDI = 44,         // [10] u32
  HRZ_IN_DB_READY = 264,   // DbReadyMsg, no payload
  HRZ_IN_UWPT = 271,       // UwptSync: [10] u32 operation, [14] entry
};

// The ARINC 743 receiver process (avionics/p_a743.h).
enum A743InSignal : uint32_t {
  A743_SIG_GPS_UPDATED = 32,  // GpsUpdatedSignal, no payload
};

// The fuel process (avionics/p_fuel.h).
enum FuelInSignal : uint32_t {
  FUEL_SIG_INITIAL = 31,  // [10] f32 fuel on board, US gallons (14 bytes)
};

// The ARINC 429 receive process (avionics/p_arinc.h).
enum ArincInSignal : uint32_t {
  ARINC_SIG_SUBSCRIBE = 231,  // [10] char[42] channel name: its words go to the sender
};

// The map output process (avionics/p_mapcom.h).
enum MapcomInSignal : uint32_t {
  MAPCOM_SIG_ANSWER = 244,  // the distance-and-speed radio's answer
};

// ---------------------------------------------------------------- stand-ins
// The audio process.
enum AudioInSignal : uint32_t {
  AUDIO_SIG_TONE = 19,  // MsgToneRequest: [10] u8, [11] u8 the tone
};

}  // namespace rt
