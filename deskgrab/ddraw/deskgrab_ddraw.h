#pragma once
// Window capture through DirectDraw: each monitor's primary surface is
// blitted (stretched to the output scale) into an off-screen surface of the
// same size, which is then read back row by row. The picture has the window's
// size divided by its monitor's DPI scale; a buffer smaller than that is
// refused as too small, a larger one takes the picture in its first bytes.
//
// ddraw.dll is loaded at Init and freed at Uninit. No thread of its own: one
// caller thread at a time per object.
#include <memory>
#include <vector>

#include "deskgrab/IDeskgrab.h"
#include "deskgrab/common/IScreenFacts.h"
#include "deskgrab/common/TargetWindow.h"
#include "deskgrab/ddraw/IDDrawMonitor.h"

namespace deskgrab {

class deskgrab_ddraw final : public IDeskgrab_DDraw {
 public:
  // Windows' own screen facts and ddraw.dll.
  deskgrab_ddraw();
  deskgrab_ddraw(std::unique_ptr<IScreenFacts> facts, std::unique_ptr<IDDrawMonitorSource> source);
  ~deskgrab_ddraw();

  // Slot 0: what `delete` through the interface runs in a caller built by the Windows compiler.
  void* ScalarDeletingDestructor(unsigned flags) override {
    if (flags & kDeskgrabFree)
      delete this;
    else
      this->~deskgrab_ddraw();
    return this;
  }

  int Init() override;
  void Uninit() override;
  void SetWindowName(const char* title) override;
  int Capture(uint8_t* buffer, int length, bool bottom_up) override;
  int CaptureRect(int left, int top, int right, int bottom, uint8_t* buffer, int length, bool bottom_up) override;

 private:
  int CaptureTarget(uint8_t* buffer, int length, bool bottom_up);
  int CaptureDesktopRect(const RECT& rect, uint8_t* buffer, int length, bool bottom_up);

  TargetWindow target_;
  std::unique_ptr<IDDrawMonitorSource> source_;
  std::vector<std::unique_ptr<IDDrawMonitor>> monitors_;
  bool initialised_ = false;
};

}  // namespace deskgrab
