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
  MSG_SIG_NAV_PHASE = 28,  // NavPhaseFlags from the executive's alerts: u32 approach phase, u32 approach legs
  MSG_SIG_POST = 42,  // MsgPost: [10] u8 slot, [11] u8 kind, [12] u8 action, three char[42] texts
};
constexpr uint32_t kMsgPostSize = 139;  // bytes of a MsgPost

// The CDI process (ui/p_cdi.h).
enum CdiInSignal : uint32_t {
  CDI_SIG_VTF = 26,              // u32 vectors to final on, from the executive
  CDI_SIG_SOURCE_REQUEST = 38,   // u8 requested source, u32 reason (2 ILS, 3 LOC), from the executive
  CDI_SIG_DRIVE = 40,            // the executive's CDI drive, once per navigation cycle
  CDI_SIG_SUSPEND = 44,          // u32 suspend word, from the executive
  CDI_SIG_DEAD_RECKONING = 45,   // u32 1 = dead reckoning, from the position process
  CDI_SIG_PTK = 149,             // u32 parallel track on, from the flight-plan manager
};

// ---------------------------------------------------------------- navigation
// The navigation executive (navigation/p_navexe.h).
enum NavexeInSignal : uint32_t {
  NAVEXE_SIG_DB_READY = 222,  // DbReadyMsg, no payload
  NAVEXE_SIG_FP_CHANGED = 223,  // u32 leg activated, from the flight-plan manager
};

// ---------------------------------------------------------------- planning
// The flight plan page (planning/plan_page.h).
enum PlanInSignal : uint32_t {
  PLS_FRM_TO_NXT = 22,       // the From/To/Next text record (51 bytes)
  PLS_XLINK_AVAILABLE = 33,  // [10] u32 1 a cross-link exists
  PLS_XLINK_ON = 34,         // [10] u8 X-Link on
  PLS_DB_READY = 187,        // DbReadyMsg
  PLS_RELIST = 188,          // from the cross-link: list the plans again
  PLS_REMOTE_EDIT = 189,     // from the cross-link: [10] u8 1 the linked unit edits a plan
  PLS_PLAN_CHANGED = 190,    // FpPlanChangedSignal: [10] i16 seconds until the Active plan is saved
};

// The direct-to page (planning/direct_page.h).
enum DirectInSignal : uint32_t {
  DTS_WAYPOINT = 66,  // [10..30] WptRec handed over, [31] u32
  DTS_DB_READY = 197,  // DbReadyMsg
  DTS_REMOTE_EDIT = 198,  // from the cross-link: [10] u8 1 while the linked unit edits its plan
};

// The procedure page (planning/proc_page.h).
enum ProcInSignal : uint32_t {
  PROC_SIG_TERMINAL = 23,       // from the executive: [10] u32 TerminalDestination
  PROC_SIG_DB_READY = 182,      // DbReadyMsg, no payload
  PROC_SIG_XLINK_REDRAW = 183,  // from the cross-link
  PROC_SIG_REMOTE_EDIT = 184,   // from the cross-link: [10] u8 1 the linked unit edits the flight plan
};

// ---------------------------------------------------------------- map
// The map page (map/p_navmap.h).
enum NavmapInSignal : uint32_t {
  NM_LOI_LABEL = 24,       // from the executive: [10] u32
  NM_ALT_LABEL = 25,       // from the executive's alerts: [10] u32
  NM_NAV_TEXT = 27,        // from the executive's alerts: [10] char[42]
  NM_CDI_SOURCE = 39,      // from the CDI process: [10] u8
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

// The parallel-track page (map/p_partrk.h).
enum PartrkInSignal : uint32_t {
  PT_STATE = 140,       // from the flight-plan manager: [10] u32 active
  PT_REMOTE_ON = 141,   // from the cross-link: [10] u8 side, [11] u8 distance
  PT_REMOTE_OFF = 142,  // from the cross-link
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
  NVS_FREQ_FROM_NAV = 5,  // from the executive's alerts: the approach's frequency
  NVS_SOURCE = 39,        // from the CDI process: [10] u8 CDI source
  NVS_FLIP_FLOP = 71,    // from the message process: flip the standby frequency
  NVS_TUNE = 72,         // from the nearest and information pages: [10] char[42] frequency, [52] u32 active
  NVS_V42_REQUEST = 86,  // from the key process
  NVS_G21 = 95,          // from the CDI process: the 30-byte record shown
};

// The COM page (radios/p_com.h).
enum ComInSignal : uint32_t {
  COMS_TUNE = 72,  // from the nearest and information pages: [10] char[42] frequency, [52] u32 active
};

// The transponder page (radios/p_xpdr.h).
enum XpdrInSignal : uint32_t {
  XPS_TRIGGER = 81,  // trigger speed, from the timers page
};

// ---------------------------------------------------------------- avionics
// The cross-link process (avionics/p_hrzcom.h).
enum HrzComInSignal : uint32_t {
  HRZ_IN_PTK = 10,         // [10] on, [11] [12] the parallel-track bytes
  HRZ_IN_VTF = 11,         // vectors to final activated (no payload)
  HRZ_IN_FLIGHT = 12,      // [10] u8 FlightId changed or stored (0 the Active plan)
  HRZ_IN_COMMENT = 13,     // [10] u8 flight, [11] char[42]
  HRZ_IN_LINK = 14,        // start the link (the flight plan page is ready)
  HRZ_IN_DELETED = 15,     // [10] u8 FlightId deleted (0: Active cleared)
  HRZ_IN_PAGE_FLAG = 16,   // [10] u8 1 local plan editing begins, 0 it ends
  HRZ_IN_STATUS = 34,      // [10] u8 cross-link status (X-Link on)
  HRZ_IN_BARO_SEND = 37,   // [10] u32 from the altitude process: 1 own baro stands, 0 adopted
  HRZ_IN_CDI = 44,         // [10] u32
  HRZ_IN_DB_READY = 264,   // DbReadyMsg, no payload
  HRZ_IN_UWPT = 271,       // UwptSync: [10] u32 operation, [14] entry
};

// The ARINC 743 receiver process (avionics/p_a743.h).
enum A743InSignal : uint32_t {
  A743_SIG_GPS_UPDATED = 32,  // GpsUpdatedSignal, no payload
};

// The guidance output process (avionics/p_gamaef.h).
enum GamaefInSignal : uint32_t {
  kGamaefGuidanceDiscrete = 6,  // from the leg advisories: [10] u8 waypoint alert state
};

// The map output process (avionics/p_navzr.h).
enum NavzrInSignal : uint32_t {
  kNavzrRangeSignal = 35,  // from the map page: [10] u8 range index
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
// The audio monitor (rt::kAudiomProcess).
enum AudiomInSignal : uint32_t {
  AUDIOM_SIG_LOC_ALIGNED = 18,  // from the executive's alerts: u32 on the localizer's course
};

// The audio process (rt::kAudioProcess).
enum AudioInSignal : uint32_t {
  AUDIO_SIG_TONE = 19,  // MsgToneRequest: [10] u8, [11] u8 the tone
};

}  // namespace rt
