// The message process's slots, one name each: a MsgPost names its slot here (byte 10), and the
// message process keys its templates (ui/msg_texts.cpp) and its own handling by the same names.
// Posters in every layer use these names and declare no slot number of their own.
#pragma once

#include <cstdint>

namespace rt {

enum MsgSlot : uint8_t {
  // Ten slots of free texts, one per airspace alert: SLOT_AIRSPACE_FIRST + alert 0..9.
  SLOT_AIRSPACE_FIRST = 0,
  SLOT_APPR_NOT_RNAV = 10,       // "For Loaded Approach" "Do NOT Use GPS" ...
  ADV_SLOT_PTK_END = 11,         // "PTK end%s%s"
  SLOT_GPS_RECEIVER_FAULT = 12,  // "WARNING" "GPS Fault", code and address
  SLOT_LOW_BATTERY = 13,         // "Low Battery Voltage:" "Unit Needs Service", receiver status bits
  SLOT_ARRIVAL = 14,             // "Parallel Track" "ending%s": the executive's arrival alert
  SLOT_XLINK_LOST = 15,          // "Communications lost" "with cross-linked" "unit"
  SLOT_COM_LOST = 16,            // "Communications lost" "with Com Radio"
  SLOT_STUCK_MIC = 17,           // "Stuck Microphone"
  SLOT_NAV_LOST = 18,            // "Communications lost" "with Nav Radio"
  SLOT_ALTITUDE_RANGE = 19,      // "Altitude" "Out of Range"
  SLOT_ENCODER_LOST = 20,        // "Altitude Encoder" "Communications" "Failure"
  SLOT_AIR_DATA_LOST = 21,       // "Fuel / Air Data" "Communications" "Failure"
  SLOT_LIBRARY_LOSS = 22,        // "Library Flight Plan" "Memory Loss"
  SLOT_LOW_FUEL = 23,            // "WARNING" "Low Fuel"
  SLOT_TIMER1_EXPIRED = 24,      // "Countdown" "Timer 1" "Expired"
  SLOT_TIMER2_EXPIRED = 25,      // "Countdown" "Timer 2" "Expired"
  SLOT_DB_INTEGRITY = 26,        // "Database Invalid:" "Integrity Check" "Failed"
  SLOT_MANUAL_MAGVAR = 27,       // "Using Manual" "Mag Var: %s"
  SLOT_NAV_RADIO_MEMORY = 28,    // "NAV Radio" "Memory Error"
  SLOT_NAV_RADIO_RESOLVER = 29,  // "NAV Radio" "Resolver Error"
  SLOT_XPDR_FAILURE = 30,        // "Transponder" "Failure"
  SLOT_XPDR_UNABLE = 31,         // "Unable To Command" "Transponder"
  SLOT_ACTIVE_PLAN_LOSS = 32,    // "Active Flight Plan" "Memory Loss"
  SLOT_AUTO_TRACK = 33,          // "Initiating Auto" "Track Mode"
  SLOT_MANUAL_TRACK = 34,        // "Initiating Manual" "Track Mode"
  ADV_SLOT_TURN = 35,            // free texts: the turn advisory
  ADV_SLOT_ARRIVAL = 36,         // "Arrival%s%s"
  ADV_SLOT_PILOT_NAV = 37,       // "Pilot Nav%s%s"
  ADV_SLOT_DISCO_AHEAD = 38,     // "DISCO Ahead%s%s"
  ADV_SLOT_DISCONTINUITY = 39,   // "DISCONTINUITY"
  ADV_SLOT_HOLD = 40,            // "Hold %s %s"
  SLOT_EXCESSIVE_HEAT = 41,      // "Excessive Heat," "Possible loss" "of cooling"
  SLOT_INTEGRITY_LOST = 42,      // "WARNING" "Loss of Integrity"
  SLOT_INTEGRITY_RESTORED = 43,  // "Integrity Restored"
  SLOT_GPS_STATUS = 44,          // "WARNING" "Loss of Navigation", two texts
  SLOT_CONFIG_FAILURE = 45,      // "Config Failure:"
  SLOT_CONFIG_CORRUPT = 46,      // "Config Corrupt:"
  SLOT_CONFIG_ERROR = 47,        // "Config Error:"
  SLOT_VLOC_REMINDER = 48,       // "CDI Selection" "Should Be Set" "To %s"
  SLOT_APPR_FREQ = 49,           // "Standby VOR" ... "ENTER: Flip to Active"
  SLOT_DB_OUTDATED = 50,         // "Database Invalid:" "Database needs" "updating"
  SLOT_SOFTWARE_OUTDATED = 51,   // "Database Invalid:" "Software needs" "updating"
  SLOT_DB_NOT_CURRENT = 52,      // "Database not Current" "Starts %s" "Ends  %s"
  SLOT_ACTIVE_PLAN_MEMORY = 53,  // "Active" "Flight Plan" "Memory Loss"
  SLOT_BARO_DEVICE_SILENT = 54,  // "Altimeter" "correction failed," ...
  SLOT_PLAN_DB_MISMATCH = 55,    // "Flight Plan" "Mismatch with" "Database," ...
  SLOT_BARO_CORRECTION = 56,     // "Baro Correction": the altimeter entry
  SLOT_NO_OBS = 57,              // "No valid OBS" "input detected."
  SLOT_CO_ALARM = 58,            // "WARNING" "CO Level Alarm"
  SLOT_APPR_DOWNGRADE = 59,      // "Approach" "downgraded."
  SLOT_APPR_WARNING = 60,        // "Loss of Navigation" "ABORT Approach", acknowledged to its poster
  SLOT_KEY_INOP = 61,            // "KEY INOP", a notice line
  SLOT_CDI_SWITCH = 62,          // "Switching CDI to %s", a notice line
  SLOT_MODIFIED_PLAN = 63,       // "Modified Flight Plan" "Has Not Been" "Executed"
  SLOT_TRAFFIC_FAIL = 64,        // "Traffic Source Data" "Failure"
  SLOT_XPDR_TRAFFIC_FAIL = 65,   // "Transponder" "Failure," "Traffic" "Failure"
  SLOT_WPT_NOTICE = 66,          // "Non WGS84" "waypoint navigation"
};

}  // namespace rt
