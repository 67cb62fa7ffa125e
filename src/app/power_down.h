// The orderly power-down (the window closed, the console's input ended, a headless restart): the
// pages that hold a pilot's edit in memory until they are left write it, as leaving them would,
// before the settings are flushed and the tasks stop. A kill or a cut supply skips this; each
// page's own writes still leave the files whole.
#pragma once

namespace app {

// Every page's power-down write. Runs in a task of its own, so that a lock another task holds is
// waited for.
void PowerDownPages();

}  // namespace app
