/*
 * Passes the map lock's calls on to one task lock that all callers share.
 */
#include "map/map_lock.h"

#include "runtime/task_lock.h"

namespace map {

namespace {
rt::TaskLock gMapLock;
}  // namespace

bool MapLock() { return gMapLock.take(); }
bool MapUnlock() { return gMapLock.give(); }
bool MapLockHeld() { return gMapLock.heldByCaller(); }
void MapLockReset() { gMapLock.reset(); }

}  // namespace map
