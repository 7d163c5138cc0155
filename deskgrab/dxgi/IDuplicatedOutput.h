#pragma once
// One duplicated desktop output as the DXGI back-end uses it: the newest
// desktop picture, kept in a CPU-readable copy. DxgiDuplicatedOutput is the
// real one; tests feed their own, since Wine cannot duplicate outputs.
#include <windows.h>

#include <dxgiformat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace deskgrab {

enum class FrameUpdate {
  kNewPicture,    // the copy now holds a new desktop picture
  kUnchanged,     // nothing new; the copy still holds the previous picture
  kNoPictureYet,  // nothing new and no picture was ever copied
  kCopyFailed,    // a new frame came but could not be copied
  kAcquireFailed  // the duplication failed (for example access lost)
};

struct MappedPicture {
  const uint8_t* pixels = nullptr;
  size_t pitch = 0;
  int width = 0;
  int height = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
};

class IDuplicatedOutput {
 public:
  virtual ~IDuplicatedOutput() = default;
  // The output's rectangle on the desktop.
  virtual RECT DesktopRect() const = 0;
  // Takes the next desktop picture, without waiting.
  virtual FrameUpdate Update() = 0;
  // Maps the kept copy for reading; Unmap after every successful Map.
  virtual bool Map(MappedPicture* picture) = 0;
  virtual void Unmap() = 0;
};

// Duplicates every output attached to the desktop.
class IDuplicationSource {
 public:
  virtual ~IDuplicationSource() = default;
  // 0 with at least one output, else the Init code (no factory, no output).
  virtual int Open(std::vector<std::unique_ptr<IDuplicatedOutput>>* outputs) = 0;
};

}  // namespace deskgrab
