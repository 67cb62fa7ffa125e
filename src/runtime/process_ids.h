// The firmware's process ids: one name per process, the process type (1..40) in the upper half
// word and instance 0 below. A signal goes to one of these, plus an instance where the process has
// several. Every process and test names a process by this table; app/process_table.cpp creates
// the processes in this order.
#pragma once

#include <cstdint>

namespace rt {

using ProcessId = uint32_t;

constexpr ProcessId kStartupProcess = 0x010000;  // "startu": start-up pages
constexpr ProcessId kUiMainProcess = 0x020000;   // "ui_mai": UI main process
constexpr ProcessId kKeyProcess = 0x030000;      // "key"
constexpr ProcessId kNavmapProcess = 0x040000;   // "navmap": map page
constexpr ProcessId kPanProcess = 0x050000;      // "pan": map pan page
constexpr ProcessId kPartrkProcess = 0x060000;   // "partrk": parallel-track page
constexpr ProcessId kSuaProcess = 0x070000;      // "sua": airspace alerts
constexpr ProcessId kTrafProcess = 0x080000;     // "traf": traffic page
constexpr ProcessId kCdiProcess = 0x090000;      // "cdi"
constexpr ProcessId kVorProcess = 0x0A0000;      // "vor": NAV page
constexpr ProcessId kXpdrProcess = 0x0B0000;     // "xpdr": transponder page
constexpr ProcessId kComProcess = 0x0C0000;      // "com": COM page
constexpr ProcessId kNrstProcess = 0x0D0000;     // "nrst": nearest pages
constexpr ProcessId kProcProcess = 0x0E0000;     // "proc": procedures page
constexpr ProcessId kPlanProcess = 0x0F0000;     // "plan": flight plan page
constexpr ProcessId kUserwpProcess = 0x100000;   // "userwp": user waypoint page
constexpr ProcessId kInfoProcess = 0x110000;     // "info": information page
constexpr ProcessId kDirectProcess = 0x120000;   // "direct": Direct-To page
constexpr ProcessId kMsgProcess = 0x130000;      // "msg": messages
constexpr ProcessId kTimersProcess = 0x140000;   // "timers": timers page
constexpr ProcessId kSysProcess = 0x150000;      // "sys": system pages
constexpr ProcessId kChklstProcess = 0x160000;   // "chklst": checklists page
constexpr ProcessId kNavexeProcess = 0x170000;   // "navexe": navigation executive
constexpr ProcessId kNavguiProcess = 0x180000;   // "navgui": guidance
constexpr ProcessId kWatchdProcess = 0x190000;   // "watchd": watchdog
constexpr ProcessId kCrcProcess = 0x1A0000;      // "crc": database check
constexpr ProcessId kNavzrProcess = 0x1B0000;    // "navzr": map output
constexpr ProcessId kAudioProcess = 0x1C0000;    // "audio"
constexpr ProcessId kMapcomProcess = 0x1D0000;   // "mapcom": map output
constexpr ProcessId kGamaefProcess = 0x1E0000;   // "gamaef"
constexpr ProcessId kAdcProcess = 0x1F0000;      // "adc": air data
constexpr ProcessId kArincProcess = 0x200000;    // "arinc": ARINC 429 receive
constexpr ProcessId kHrzcomProcess = 0x210000;   // "hrzcom": cross-link
constexpr ProcessId kFuelProcess = 0x220000;     // "fuel"
constexpr ProcessId kObiProcess = 0x230000;      // "obi"
constexpr ProcessId kAudiomProcess = 0x240000;   // "audiom"
constexpr ProcessId kA743Process = 0x250000;     // "a743": ARINC 743 receiver
constexpr ProcessId kTcasProcess = 0x260000;     // "tcas"
constexpr ProcessId kPositiProcess = 0x270000;   // "positi": position
constexpr ProcessId kAltituProcess = 0x280000;   // "altitu": altitude

constexpr int kProcessTypes = 40;

}  // namespace rt
