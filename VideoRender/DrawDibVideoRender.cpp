/*
 * Keeps a 24-bit DIB section the size of the window's client area selected into a memory DC. Draw
 * stretches frames into it through per-pane DrawDib handles, and Present copies it to the window
 * with a separate handle. ResetBackBuffer rebuilds all of this when a destination shows the client
 * size changed, so every handle is prepared again for the new size.
 */
#include "VideoRender/DrawDibVideoRender.h"

namespace zarn {
namespace {

BITMAPINFOHEADER Header(int width, int height, int bits_per_pixel) {
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits_per_pixel);
  h.biCompression = BI_RGB;
  return h;
}

bool Empty(const RECT* r) { return !r || r->right == r->left || r->bottom == r->top; }

}  // namespace

CDrawDibVideoRender::CDrawDibVideoRender(HWND window) : window_(window) { ResetBackBuffer(); }

CDrawDibVideoRender::~CDrawDibVideoRender() = default;

void CDrawDibVideoRender::ResetBackBuffer() {
  // Dropping the selection first takes the DIB out of the memory DC before the DC and the bitmap
  // are deleted.
  selected_.reset();
  memory_dc_.reset();
  dib_.reset();
  drawdib_.reset(DrawDibOpen());
  // Clearing the panes makes HandleFor open fresh handles for the new size.
  for (PaneHandle& pane : panes_) {
    pane.corner = {-1, -1};
    pane.handle.reset();
  }
  RECT client = {};
  GetClientRect(window_, &client);
  width_ = client.right - client.left;
  height_ = client.bottom - client.top;
  // A minimized or zero-size window leaves no buffer. Draw then fails and Present does nothing.
  if (width_ <= 0 || height_ <= 0) return;
  WindowDc dc(window_);
  if (!dc) return;
  BITMAPINFO info = {};
  info.bmiHeader = Header(width_, height_, 24);
  void* bits = nullptr;
  dib_.reset(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  memory_dc_.reset(CreateCompatibleDC(dc.get()));
  if (dib_ && memory_dc_) selected_ = std::make_unique<ScopedSelectObject>(memory_dc_.get(), dib_.get());
}

bool CDrawDibVideoRender::Draw(const VideoFrame* frame, const RECT* source, const RECT* destination) {
  if (!frame || frame->width == 0 || frame->height == 0 || !frame->data) return false;
  if (Empty(source) || Empty(destination)) return false;
  // Example: with a 640x480 buffer, a destination whose right edge is 800 rebuilds the buffer
  // before drawing.
  if (destination->right != width_ || destination->bottom != height_) ResetBackBuffer();
  HDRAWDIB handle = HandleFor(*destination);
  if (!memory_dc_ || !handle) return false;
  BITMAPINFOHEADER header = Header(frame->width, frame->height, frame->bitsPerPixel);
  return DrawDibDraw(handle, memory_dc_.get(), destination->left, destination->top,
                     destination->right - destination->left, destination->bottom - destination->top, &header,
                     frame->data.get(), source->left, source->top, source->right - source->left,
                     source->bottom - source->top, DDF_BACKGROUNDPAL) != FALSE;
}

// Reuses the handle whose corner matches the destination's top-left. Otherwise the two slots are
// replaced in turn: with corners A and B held, a third corner C takes A's slot.
HDRAWDIB CDrawDibVideoRender::HandleFor(const RECT& destination) {
  for (PaneHandle& pane : panes_)
    if (pane.handle && pane.corner.x == destination.left && pane.corner.y == destination.top) return pane.handle.get();
  PaneHandle& pane = panes_[next_pane_];
  next_pane_ = (next_pane_ + 1) % 2;
  pane.corner = {destination.left, destination.top};
  pane.handle.reset(DrawDibOpen());
  return pane.handle.get();
}

void CDrawDibVideoRender::Present() {
  if (!dib_ || !drawdib_) return;
  GdiFlush();  // the back buffer's bits are read directly
  DIBSECTION section = {};
  // Only a DIB section fills the whole DIBSECTION. Its header is bottom-up, as built by Header.
  if (GetObjectA(dib_.get(), sizeof(section), &section) != sizeof(section) || !section.dsBm.bmBits) return;
  WindowDc dc(window_);
  if (!dc) return;
  DrawDibDraw(drawdib_.get(), dc.get(), 0, 0, width_, height_, &section.dsBmih, section.dsBm.bmBits, 0, 0, width_,
              height_, DDF_BACKGROUNDPAL);
}

}  // namespace zarn
