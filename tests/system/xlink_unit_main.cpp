// xlink-unit: a whole unit on the virtual clock whose cross-link channel "HRZCOM" is an open file
// descriptor (one end of a pseudo-terminal whose other end another unit holds), for the tests of
// two linked units. The unit's firmware is global, so the second unit runs in a process of its
// own, driven line by line from standard input:
//
//   xlink-unit --drive DIR --profile FILE --fd N
//
//   wait MS     lets MS milliseconds of virtual time pass, answers "ok"
//   uwpts       the user waypoints' identifiers, blank-separated
//   library     the library plans as "flight:crc" words
//   state       the cross-link process's state
//   quit        closes the unit down and ends
//
// Exit status 0 after "quit" or the end of the input, 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "support/cross_link_frames.h"
#include "support/pty_device.h"

int main(int argc, char** argv) {
  sim::SimOptions o;
  int fd = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--drive") o.drive = argv[i + 1];
    else if (a == "--profile") o.profile = argv[i + 1];
    else if (a == "--fd") fd = std::atoi(argv[i + 1]);
  }
  if (fd < 0 || o.drive.empty() || o.profile.empty()) {
    std::fputs("usage: xlink-unit --drive DIR --profile FILE --fd N\n", stderr);
    return 2;
  }
  testsupport::PtyDevice line("HRZCOM", fd);
  o.registerDevices = [&] { line.registerDriver(); };
  o.deviceTasks = {"hrzcom"};
  int status = 0;
  {
    sim::SimDriver d(o);
    std::string command;
    while (std::getline(std::cin, command)) {
      std::string answer;
      if (command.rfind("wait ", 0) == 0) {
        d.wait(std::strtoull(command.c_str() + 5, nullptr, 10));
        answer = "ok";
      } else if (command == "uwpts") {
        d.firmware().scheduler().runExclusive([&] {
          for (const auto& id : testsupport::userWptIdents()) answer += (answer.empty() ? "" : " ") + id;
        });
      } else if (command == "library") {
        d.firmware().scheduler().runExclusive([&] { answer = testsupport::libraryCrcs(); });
      } else if (command == "state") {
        d.firmware().scheduler().runExclusive([&] { answer = std::to_string(avionics::HrzComProcState()); });
      } else if (command == "quit") {
        break;
      } else {
        answer = "?";
      }
      std::cout << answer << std::endl;
    }
    line.stop();
  }
  return status;
}
