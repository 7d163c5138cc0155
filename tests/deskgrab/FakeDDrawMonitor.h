/*
 * An in-memory DirectDraw monitor for tests: a test Picture acts as the screen, and a separate
 * buffer acts as the offscreen surface, with each row kRowPadding pixels longer than the picture.
 * Blit copies from the screen into the offscreen surface, and Lock hands out a pointer into that
 * surface, so a lock reads what the last blit wrote. Public flags force blit or lock failures, and
 * counters record the calls. The source gives its monitors away on the first successful Open and
 * counts Close calls through an int owned by the caller.
 */
#pragma once
// A DirectDraw monitor in memory: the "primary" shows a test picture, blits
// and locks behave like DirectDraw's (rectangles outside a surface fail).
#include <memory>
#include <vector>

#include "deskgrab/ddraw/IDDrawMonitor.h"
#include "tests/deskgrab/TestPictures.h"

namespace deskgrab::test {

class FakeDDrawMonitor : public IDDrawMonitor {
 public:
  FakeDDrawMonitor(const RECT& monitor, int id)
      : monitor_(monitor),
        screen_(Picture::Make(id, monitor.right - monitor.left, monitor.bottom - monitor.top)),
        offscreen_(static_cast<size_t>(screen_.width + kRowPadding) * screen_.height, kPadding) {}

  bool blit_fails = false;
  bool lock_fails = false;
  int blits = 0;
  int locks = 0;
  int unlocks = 0;

  RECT MonitorRect() const override { return monitor_; }
  SIZE SurfaceSize() const override { return SIZE{screen_.width, screen_.height}; }

  bool Blit(const RECT& s, const RECT& d) override {
    ++blits;
    // Blits are counted before the failure checks, whereas locks are counted only when they
    // succeed.
    if (blit_fails || !Inside(s) || !Inside(d)) return false;
    int sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) Off(d.left + x, d.top + y) = screen_.At(s.left + x * sw / dw, s.top + y * sh / dh);
    return true;
  }
  bool BlitFast(const RECT& s) override { return Blit(s, s); }
  bool Lock(const RECT& r, LockedPixels* locked) override {
    if (lock_fails || !Inside(r)) return false;
    ++locks;
    // The pointer aims into offscreen_ and stays valid only as long as that vector is not
    // reallocated.
    locked->pixels = reinterpret_cast<const uint8_t*>(&Off(r.left, r.top));
    // Surface rows are longer than the picture, as real ones are.
    locked->pitch = static_cast<size_t>(screen_.width + kRowPadding) * 4;
    return true;
  }
  void Unlock() override { ++unlocks; }

 private:
  // right and bottom are exclusive, and empty or inverted rectangles count as outside.
  bool Inside(const RECT& r) const {
    return r.left >= 0 && r.top >= 0 && r.right <= screen_.width && r.bottom <= screen_.height && r.left < r.right &&
           r.top < r.bottom;
  }
  uint32_t& Off(int x, int y) { return offscreen_[static_cast<size_t>(y) * (screen_.width + kRowPadding) + x]; }

  RECT monitor_;
  Picture screen_;
  std::vector<uint32_t> offscreen_;
};

class FakeDDrawMonitorSource : public IDDrawMonitorSource {
 public:
  FakeDDrawMonitorSource(int code, std::vector<std::unique_ptr<IDDrawMonitor>> monitors, int* closes)
      : code_(code), monitors_(std::move(monitors)), closes_(closes) {}
  int Open(std::vector<std::unique_ptr<IDDrawMonitor>>* monitors) override {
    if (code_ != 0) return code_;
    // The monitors are moved out, so a second Open returns 0 and adds nothing.
    for (auto& m : monitors_) monitors->push_back(std::move(m));
    monitors_.clear();
    return 0;
  }
  void Close() override { ++*closes_; }

 private:
  int code_;
  std::vector<std::unique_ptr<IDDrawMonitor>> monitors_;
  int* closes_;
};

}  // namespace deskgrab::test
