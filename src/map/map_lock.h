// The map lock. Every process that draws a map picture (the map page, the pan page, the
// Direct-To page's map, the information page's assist map) shares one projection state
// (MapView) and the airspace module's scan caches, and a picture's drawing contains switch
// points (the scan-list request sends a message to the airspace task). So each picture takes
// this lock before it sets its viewport, scale and centre and gives it back when the picture is
// drawn; a second drawer waits on the scheduler until then. The lock is re-entrant, so a drawing
// routine that takes it inside a held picture does no harm.
#pragma once

namespace map {

// Takes the map lock (waiting while another task draws); false only for a caller that is not a
// task and finds the lock held by one.
bool MapLock();
// Gives one hold back; false when the caller does not hold it.
bool MapUnlock();
bool MapLockHeld();
// Free again, as at power-on.
void MapLockReset();

// Holds the map lock for a scope: one picture's set-up and drawing.
class MapLockGuard {
 public:
  MapLockGuard() : held_(MapLock()) {}
  ~MapLockGuard() {
    if (held_) MapUnlock();
  }
  MapLockGuard(const MapLockGuard&) = delete;
  MapLockGuard& operator=(const MapLockGuard&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

}  // namespace map
