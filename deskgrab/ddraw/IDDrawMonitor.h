#pragma once
// One monitor's DirectDraw surfaces as the DirectDraw back-end uses them: a
// primary surface showing the monitor and an off-screen surface of the same
// size to copy it into. DDrawMonitor is the real one; tests feed their own to
// cover layouts this machine does not have (several monitors, failing blits).
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace deskgrab {

struct LockedPixels {
  const uint8_t* pixels = nullptr;  // first pixel of the locked rectangle
  size_t pitch = 0;
};

class IDDrawMonitor {
 public:
  virtual ~IDDrawMonitor() = default;
  // The monitor's rectangle on the desktop.
  virtual RECT MonitorRect() const = 0;
  // Size of the off-screen surface.
  virtual SIZE SurfaceSize() const = 0;
  // Copies `source` of the primary into `destination` of the off-screen
  // surface, stretching when the sizes differ.
  virtual bool Blit(const RECT& source, const RECT& destination) = 0;
  // Copies `source` of the primary to the same place of the off-screen surface.
  virtual bool BlitFast(const RECT& source) = 0;
  // Locks a rectangle of the off-screen surface for reading; Unlock after
  // every successful Lock.
  virtual bool Lock(const RECT& rect, LockedPixels* locked) = 0;
  virtual void Unlock() = 0;
};

// Opens DirectDraw on every monitor.
class IDDrawMonitorSource {
 public:
  virtual ~IDDrawMonitorSource() = default;
  // 0 (possibly with no monitor at all) or the Init failure code; on failure
  // nothing is left open.
  virtual int Open(std::vector<std::unique_ptr<IDDrawMonitor>>* monitors) = 0;
  // Ends what Open started; the monitors are already gone.
  virtual void Close() = 0;
};

}  // namespace deskgrab
