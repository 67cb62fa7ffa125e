// The host's serial ports, in the order that numbers them: port N (1, 2 ...) of the settings
// "MapCom" and "MapZr" is entry N - 1 of this list. The window's "Select Com Port" dialog and the
// map outputs both use it, so a number means the same port in both.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rt {

// The device paths /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM* (a name part followed by a number),
// in natural order ("ttyS2" before "ttyS10"). A ttyS port whose UART type the kernel reports as
// 0 (no chip behind the name) is left out. The directories can be given for tests.
std::vector<std::string> serialPortList(const std::filesystem::path& devDir = "/dev",
                                        const std::filesystem::path& sysTtyDir = "/sys/class/tty");

// Natural order of two names: runs of digits compare by their value.
bool naturalLess(const std::string& a, const std::string& b);

}  // namespace rt
