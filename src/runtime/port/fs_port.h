// The unit's file system as start-up sees it: the boot-mode marker files. The unit always boots
// in simulator mode on this host: "C:\SIM.TXT" opens and every other marker is absent.
#pragma once

#include <cstdint>

namespace rt {

// A handle (>= 0) or -1 when the file does not open.
int fsOpen(const char* name, int mode, int attributes);
int fsClose(int handle);
int fsRead(int handle, void* buffer, int length);
int fsOpenDisk();

}  // namespace rt
