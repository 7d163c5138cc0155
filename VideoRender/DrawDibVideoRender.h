#pragma once
// Paints pictures into a window through DrawDib: each Draw stretches one
// picture into a 24-bit back buffer the size of the window's client area, and
// Present copies the whole back buffer to the window, so a pane drawn over
// another never flickers on screen.
//
// Threads: constructed by the view's owner; Draw and Present run on the
// view's paint thread, under the view's paint lock.
#include <windows.h>

#include <vfw.h>

#include <memory>

#include "Records/VideoFrame.h"
#include "Util/WinHandle.h"

namespace zarn {

class CDrawDibVideoRender {
 public:
  explicit CDrawDibVideoRender(HWND window);
  virtual ~CDrawDibVideoRender();
  CDrawDibVideoRender(const CDrawDibVideoRender&) = delete;
  CDrawDibVideoRender& operator=(const CDrawDibVideoRender&) = delete;

  // Stretches the source rectangle of the frame into the destination
  // rectangle of the back buffer. False for an empty frame or rectangle, or
  // when DrawDib fails. A destination that does not end at the back buffer's
  // bottom-right corner means the window changed size: the buffer follows.
  virtual bool Draw(const VideoFrame* frame, const RECT* source, const RECT* destination);
  // Copies the back buffer to the window.
  virtual void Present();

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  struct DrawDibTraits {
    static HDRAWDIB Invalid() noexcept { return nullptr; }
    static bool IsValid(HDRAWDIB h) noexcept { return h != nullptr; }
    static void Close(HDRAWDIB h) noexcept { DrawDibClose(h); }
  };

  using DrawDibHandle = UniqueResource<HDRAWDIB, DrawDibTraits>;
  // DrawDib prepares itself for one source, destination size and DC; a change
  // of any of them costs a new preparation. So each pane (told by its
  // destination's corner) and the copy to the window keep their own handle.
  struct PaneHandle {
    POINT corner = {-1, -1};
    DrawDibHandle handle;
  };

  void ResetBackBuffer();
  HDRAWDIB HandleFor(const RECT& destination);

  HWND window_;
  PaneHandle panes_[2];
  size_t next_pane_ = 0;
  DrawDibHandle drawdib_;  // the copy to the window
  UniqueBitmap dib_;
  UniqueMemoryDc memory_dc_;
  std::unique_ptr<ScopedSelectObject> selected_;  // the DIB in the memory DC; released first
  int width_ = 0;
  int height_ = 0;
};

}  // namespace zarn
