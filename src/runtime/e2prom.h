// The unit's settings, as numbered elements copied in and out whole.
#pragma once

#include <cstdint>

namespace rt {

class Profile;

constexpr int kE2Elements = 67;

enum E2Element : int {
  BOOT_MODE = 0,
  NON_AIRBORNE_BOOT_MODE = 1,
  ARINC_PORTS = 16,
  SERIAL_PORTS = 17,
  ARINC_INPUT_SDI = 21,
  XPDR_SQUAWK = 42,
  XPDR_AUTO = 43,
};

// Loads the elements (from `profile` when it is set).
int E2PromInit(Profile* profile);
// Copies an element out / in. 0 on success; non-zero when the element cannot be read or written
// (the buffer is then left unchanged).
int E2PromRead(void* buffer, int element);
int E2PromWrite(const void* buffer, int element);
// Copies an element's stored copy out.
int e2ElementLoad(int element, void* buffer);
// Size of an element in bytes (0 for an unknown element).
int E2PromSize(int element);
// The end of start-up.
void E2PromStartupComplete();
// Stores every changed element.
void E2PromFlush();

}  // namespace rt
