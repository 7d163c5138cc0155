#pragma once
// Window capture through DXGI desktop duplication (Windows 8 and later).
//
// Init duplicates every output attached to the desktop; Capture takes the
// newest picture of each output under the target window, without waiting,
// and writes the window's part of it into the caller's buffer at the
// window's size divided by its monitor's DPI scale. With nothing new on the
// desktop an output's previous picture is written again. A buffer smaller
// than that picture is refused as too small; a larger one takes the picture
// in its first bytes.
//
// No thread of its own: one caller thread at a time per object.
#include <memory>
#include <vector>

#include "deskgrab/IDeskgrab.h"
#include "deskgrab/common/IScreenFacts.h"
#include "deskgrab/common/OutputPicture.h"
#include "deskgrab/common/TargetWindow.h"
#include "deskgrab/dxgi/IDuplicatedOutput.h"
#include "deskgrab/dxgi/ScaledCopier.h"

namespace deskgrab {

class deskgrab_dxgi final : public IDeskgrab_DXGI {
 public:
  // Windows' own screen facts and DXGI duplication.
  deskgrab_dxgi();
  deskgrab_dxgi(std::unique_ptr<IScreenFacts> facts, std::unique_ptr<IDuplicationSource> source);
  ~deskgrab_dxgi();

  // Slot 0: what `delete` through the interface runs in a caller built by the Windows compiler.
  void* ScalarDeletingDestructor(unsigned flags) override {
    if (flags & kDeskgrabFree)
      delete this;
    else
      this->~deskgrab_dxgi();
    return this;
  }

  int Init() override;
  void Uninit() override;
  void SetWindowName(const char* title) override;
  int Capture(uint8_t* buffer, int length, bool bottom_up) override;
  int CaptureRect(int left, int top, int right, int bottom, uint8_t* buffer, int length, double scale_x, double scale_y,
                  bool bottom_up) override;

 private:
  struct Entry {
    std::unique_ptr<IDuplicatedOutput> output;
    RECT source{};
    RECT destination{};
  };

  int CaptureTarget(uint8_t* buffer, int length, bool bottom_up);
  int CaptureDesktopRect(const RECT& rect, uint8_t* buffer, int length, double scale_x, double scale_y, bool bottom_up);
  // Writes one output's source block to its destination: 0 (*landed says
  // whether any pixel reached the picture), else a failure code.
  int CopyEntry(Entry& entry, const OutputPicture& output, bool* landed);

  TargetWindow target_;
  std::unique_ptr<IDuplicationSource> source_;
  std::vector<Entry> entries_;
  bool initialised_ = false;
  ScaledCopier scaler_;
};

}  // namespace deskgrab
