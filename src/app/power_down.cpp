#include "app/power_down.h"

#include "map/map_menu.h"
#include "pages/p_chklst.h"
#include "pages/p_sys.h"
#include "planning/plan_page.h"
#include "radios/p_xpdr.h"
#include "runtime/file_store.h"
#include "runtime/port/fs_port.h"

namespace app {

// The transponder's code taken last is stored as well (it is stored twice a second otherwise).
// Pages whose edits are written as they are made keep nothing for the power-down: the timers
// (the trip each second), the user waypoint page and the COM and NAV user lists (each stored or
// deleted entry), the nearest page's runway limits and the map's data fields. What they drop on
// leaving (a waypoint, an entry or limits not yet taken with ENTER, a trigger speed still being
// set) they drop at power-down too.
void PowerDownPages() {
  pages::ChklstPowerDown();
  map::MapMenuPowerDown();
  pages::SysPagePowerDown();
  radio::XpdrPowerDown();
  planning::PlanPagePowerDown();
  // The saves that failed (a full or read-only drive) are tried once more.
  // What still fails is lost with the power: the pilot is told which kinds.
  if (rt::FileWritePending() > 0) rt::FileTellUnsaved();
  // What waits for its flush to the disk is flushed now (the settings' own waiting flush is made
  // when the store goes, after the settings are saved).
  rt::fsSyncPending();
}

}  // namespace app
