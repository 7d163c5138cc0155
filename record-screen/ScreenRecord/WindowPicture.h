#pragma once
// One picture of the target window through a capture back-end, delivered at
// the task's picture size whatever size the window has now. The back-ends
// write the window's current size divided by its monitor's DPI scale, so that
// size is re-taken before every capture (with the back-ends' own geometry),
// the back-end fills a buffer of exactly that size, and a picture of another
// size than the task's is scaled to it. A window that changes size while the
// back-end captures gives no picture this time (with a log line), never one
// whose rows are cut at the wrong width. A back-end answers 0 also when it had
// nothing to capture: the buffer is marked before each capture, and one left
// unwritten is no picture; parts left unwritten are black.
//
// Threads: the capture thread alone; SetTarget comes from the task's command
// path while the capture thread does not capture (the owner's lock).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deskgrab/common/IScreenFacts.h"
#include "deskgrab/common/TargetWindow.h"

namespace zarn::recscreen {

class WindowPicture {
 public:
  enum class Result {
    kPicture,    // the picture is in the caller's buffer
    kNoPicture,  // nothing this time (the buffer was left unwritten); the back-end is sound
    kFailed,     // the back-end failed; its code says why
  };
  // A back-end's Capture: a bottom-up picture into buffer; its result code.
  using CaptureFn = std::function<int(uint8_t* buffer, int length)>;

  WindowPicture();  // Windows' own screen facts
  explicit WindowPicture(std::unique_ptr<deskgrab::IScreenFacts> facts);

  // The window of that exact title, delivered at width x height.
  void SetTarget(const std::string& title, int width, int height);
  // Fills out (width * height * 4 bytes, bottom row first) through capture.
  // On kFailed, *code holds the back-end's result.
  Result Take(const CaptureFn& capture, uint8_t* out, int* code);

 private:
  deskgrab::TargetWindow target_;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> staging_;  // the window's own size, when it differs
  int last_width_ = 0;            // the window picture's size at the last capture
  int last_height_ = 0;
};

}  // namespace zarn::recscreen
