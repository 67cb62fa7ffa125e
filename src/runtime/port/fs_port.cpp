#include "runtime/port/fs_port.h"

#include <cstring>

namespace rt {

namespace {
constexpr int kSimMarkerHandle = 3;
}

int fsOpen(const char* name, int, int) {
  if (name && std::strcmp(name, "C:\\SIM.TXT") == 0) return kSimMarkerHandle;
  return -1;
}

int fsClose(int) { return 0; }

int fsRead(int, void*, int) { return 0; }

int fsOpenDisk() { return 1; }

}  // namespace rt
