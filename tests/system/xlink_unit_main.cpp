// xlink-unit: a whole unit on the virtual clock, kept at the wall's pace, whose cross-link channel
// "HRZCOM" is an open file descriptor (one end of a pseudo-terminal whose other end another unit
// holds), for the tests of two linked units. The unit's firmware is global, so the second unit
// runs in a process of its own, driven line by line from standard input:
//
//   xlink-unit --drive DIR --profile FILE --fd N [--xpdr-fd M]
//
// With --xpdr-fd the unit's TKR transponder channel "TKR33" is the open descriptor M (its receive
// task gets a thread).
//
//   wait MS     lets MS milliseconds of virtual time pass, answers "ok"
//   uwpts       the user waypoints' identifiers, blank-separated
//   uwpt-pos    the user waypoints as "IDENT@LAT,LON" words (degrees, three decimals), sorted
//   library     the library plans as "flight:crc" words
//   plans       the library plans as "ORIGIN>DESTINATION:COMMENT" words, sorted
//   state       the cross-link process's state
//   stamps      the stamps of the user waypoints and of the plans: "WPT PLAN"
//   active      the CRC-32 of the Active plan's record, eight hex digits
//   plan        the Active plan's origin, destination and leg count ("-" for a field not set)
//               (library, active and plan answer "plans not ready" until the unit's flight-plan
//               manager has read the plans, a few seconds after power-on)
//   key NAME    presses a key of the bezel, answers "ok"
//   make-active ORIGIN DESTINATION
//               the pilot makes a new Active plan (in the Modified plan, executed) and the
//               cross-link is told, the received plans held meanwhile, as the catalogue does;
//               "ok", or "no" when it cannot be built
//   store ORIGIN DESTINATION COMMENT
//               the pilot stores a library plan in the first free place, as the catalogue does;
//               "ok", or "no" when it cannot be stored
//   xpdr        the transponder's roles and record: "master owner switch squawk mode state"
//               (switch 1 when discrete 18 was last written 1)
//   quit        closes the unit down and ends
//
// Exit status 0 after "quit" or the end of the input, 2 for bad arguments, 3 when another running
// unit holds the drive (one line on standard error says so). SIGINT, SIGTERM or SIGHUP ends it
// before the end of its input (a wait within 10 ms): the unit is closed down as after "quit", one
// line on standard error says so, and the exit status is 128 + the signal's number (130, 143, 129).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "avionics/p_hrzcom.h"
#include "flightplan/fp.h"
#include "flightplan/hrzcom_hold.h"
#include "radios/p_xpdr.h"
#include "radios/xpdr_driver.h"
#include "runtime/cio.h"
#include "runtime/port/drive_lock.h"
#include "runtime/port/stop_signals.h"
#include "runtime/sdl.h"
#include "driver/sim_driver.h"
#include "runtime/process_ids.h"
#include "support/cross_link_frames.h"
#include "support/plan_builder.h"
#include "support/pty_device.h"

namespace {

void usage(std::FILE* out) {
  std::fputs(
      "usage: xlink-unit --drive DIR --profile FILE --fd N [--xpdr-fd M]\n"
      "A whole unit for the tests of two linked units: its cross-link channel HRZCOM is the open\n"
      "descriptor N (and with --xpdr-fd its TKR33 transponder channel M); it is driven by the lines\n"
      "of standard input: wait MS, uwpts, uwpt-pos, library, plans, stamps, state, active, plan, key NAME,\n"
      "make-active ORIGIN DESTINATION, store ORIGIN DESTINATION COMMENT, xpdr, quit\n"
      "(library, plans, active and plan answer \"plans not ready\" before the unit has read its plans).\n",
      out);
}

// A descriptor number, or -1.
int descriptor(const char* s) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  return end != s && *end == 0 && v >= 0 && v < 65536 ? static_cast<int>(v) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  sim::SimOptions o;
  int fd = -1, xpdrFd = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      usage(stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool known = a == "--drive" || a == "--profile" || a == "--fd" || a == "--xpdr-fd";
    if (!known || i + 1 >= argc) {
      std::fprintf(stderr, "xlink-unit: %s %s\n", known ? "a value is missing after" : "unknown argument",
                   a.c_str());
      usage(stderr);
      return 2;
    }
    const char* value = argv[++i];
    if (a == "--drive") o.drive = value;
    else if (a == "--profile") o.profile = value;
    else if (a == "--fd") fd = descriptor(value);
    else if ((xpdrFd = descriptor(value)) < 0) {
      usage(stderr);
      return 2;
    }
  }
  if (fd < 0 || o.drive.empty() || o.profile.empty()) {
    usage(stderr);
    return 2;
  }
  testsupport::PtyDevice line("HRZCOM", fd);
  std::unique_ptr<testsupport::PtyDevice> xpdr;
  if (xpdrFd >= 0) xpdr = std::make_unique<testsupport::PtyDevice>("TKR33", xpdrFd);
  o.registerDevices = [&] {
    line.registerDriver();
    if (xpdr) xpdr->registerDriver();
  };
  o.deviceTasks = {"hrzcom"};
  o.wallTimePeer = true;  // the other unit, in its own process
  if (xpdr) o.deviceTasks.push_back("xpdr");
  int status = 0, cutBy = 0;
  rt::catchStopSignals();
  o.stopOnSignal = true;
  std::unique_ptr<sim::SimDriver> unit;
  try {
    unit = std::make_unique<sim::SimDriver>(o);
  } catch (const rt::DriveInUse& e) {
    std::fprintf(stderr, "xlink-unit: %s\n", e.what());
    return 3;
  }
  {
    sim::SimDriver& d = *unit;
    rt::StopLineReader input(0);
    std::string command;
    bool quit = false;
    while (!quit && input.next(command)) try {
      std::string answer;
      if (command.rfind("wait ", 0) == 0) {
        d.wait(std::strtoull(command.c_str() + 5, nullptr, 10));
        answer = "ok";
      } else if (command.rfind("key ", 0) == 0) {
        d.key(command.substr(4));
        answer = "ok";
      } else if (command == "uwpts") {
        d.firmware().scheduler().runExclusive([&] {
          for (const auto& id : testsupport::userWptIdents()) answer += (answer.empty() ? "" : " ") + id;
        });
      } else if (command == "uwpt-pos") {
        d.firmware().scheduler().runExclusive([&] { answer = testsupport::userWptPositions(); });
      } else if (command.rfind("make-active ", 0) == 0) {
        const auto sp = command.find(' ', 12);
        const std::string origin = command.substr(12, sp - 12), dest = sp == std::string::npos ? "" : command.substr(sp + 1);
        d.firmware().scheduler().runExclusive([&] {
          answer = "no";
          if (!fp::FpInitialised) return;
          fp::HrzComHoldRx();
          if (!testsupport::MakeActivePlan(origin, {}, dest)) {
            fp::HrzComReleaseRx();
            return;
          }
          rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, fp::FP_ACT);
          answer = "ok";
        });
      } else if (command.rfind("store ", 0) == 0) {
        // store ORIGIN DEST COMMENT: the pilot stores a library plan, as the catalogue does.
        char origin[8] = {}, dest[8] = {}, comment[24] = {};
        d.firmware().scheduler().runExclusive([&] {
          answer = "no";
          if (!fp::FpInitialised || std::sscanf(command.c_str() + 6, "%7s %7s %23s", origin, dest, comment) != 3) return;
          const fp::FlightId f = fp::FpLibAlloc();
          if (f == fp::FP_NONE || !testsupport::BuildPlan(f, origin, {}, dest)) return;
          fp::FpLibSetComment(f, comment);
          fp::FpSaveLib(f);
          rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, f);
          answer = "ok";
        });
      } else if (command == "library" || command == "plans" || command == "active" || command == "plan") {
        d.firmware().scheduler().runExclusive([&] {
          if (!fp::FpInitialised) answer = "plans not ready";
          else if (command == "library") answer = testsupport::libraryCrcs();
          else if (command == "plans") answer = testsupport::libraryPlanFields();
          else if (command == "active") answer = testsupport::activeCrc();
          else answer = testsupport::activePlanFields();
        });
      } else if (command == "stamps") {
        // The stamps of the user waypoints and of the plans, as the link-up offers them.
        d.firmware().scheduler().runExclusive([&] {
          answer = std::to_string(avionics::HrzComOwnWptStamp()) + " " + std::to_string(avionics::HrzComOwnPlanStamp());
        });
      } else if (command == "state") {
        d.firmware().scheduler().runExclusive([&] { answer = std::to_string(avionics::HrzComProcState()); });
      } else if (command == "xpdr") {
        d.firmware().scheduler().runExclusive([&] {
          const radio::XpdrData& r = radio::XpdrRecord();
          answer = std::to_string(radio::XpdrPageState().master) + " " + std::to_string(radio::XpdrPortOwner()) + " " +
                   std::to_string(rt::DiscreteState(radio::kXpdrDiscrete) == 1) + " " +
                   std::to_string(rt::rdU16(r.b, radio::XpdrData::kSquawk)) + " " +
                   std::string(1, static_cast<char>(r.b[radio::XpdrData::kMode])) + " " +
                   std::to_string(radio::XpdrPageProc().state);
        });
      } else if (command == "quit") {
        quit = true;
        continue;
      } else {
        answer = "?";
      }
      std::cout << answer << std::endl;
    } catch (const sim::StopRequested&) {
      break;  // a wait or a key cut short, the unit idle
    }
    cutBy = quit ? 0 : rt::stopSignal();
    line.stop();
    if (xpdr) xpdr->stop();
    unit.reset();
  }
  if (cutBy != 0) {
    std::fprintf(stderr, "xlink-unit: stopped by %s before the end of its input; the unit closed down\n",
                 rt::stopSignalName(cutBy));
    status = rt::stopExitStatus(cutBy);
  }
  return status;
}
