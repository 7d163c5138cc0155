#include "tests/deskgrab/PatternWindow.h"

namespace deskgrab::test {

namespace {

const char kClassName[] = "zarn-deskgrab-pattern";

void RegisterOnce(WNDPROC proc) {
  static bool done = [proc] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClassName;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    return RegisterClassA(&wc) != 0;
  }();
  (void)done;
}

// A 32-bit picture of w x h pixels, top row first.
BITMAPINFO TopDown32(int w, int h) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

}  // namespace

uint32_t PatternWindow::Expected(int x, int y) {
  uint32_t b = static_cast<uint32_t>(x * 4) & 0xFF;
  uint32_t g = static_cast<uint32_t>(y * 5) & 0xFF;
  uint32_t r = static_cast<uint32_t>(x + 2 * y + 17) & 0xFF;
  return (r << 16) | (g << 8) | b;
}

PatternWindow::PatternWindow(int x, int y, int width, int height) : width_(width), height_(height) {
  static int counter = 0;
  title_ = "deskgrab-pattern-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
  pixels_.resize(static_cast<size_t>(width) * height);
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px) pixels_[static_cast<size_t>(py) * width + px] = Expected(px, py);
  ready_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  thread_ = std::thread([this, x, y] { Run(x, y); });
  WaitForSingleObject(ready_.get(), 10000);
  shown_ = hwnd_ && WaitUntilShown();
}

PatternWindow::~PatternWindow() {
  if (hwnd_) PostMessageA(hwnd_, WM_CLOSE, 0, 0);
  if (thread_.joinable()) thread_.join();
}

void PatternWindow::Run(int x, int y) {
  RegisterOnce(&PatternWindow::WndProc);
  HWND hwnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, title_.c_str(), WS_POPUP, x, y, width_,
                              height_, nullptr, nullptr, GetModuleHandleA(nullptr), this);
  if (!hwnd) {
    SetEvent(ready_.get());
    return;
  }
  hwnd_ = hwnd;
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  UpdateWindow(hwnd);
  SetEvent(ready_.get());
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

LRESULT CALLBACK PatternWindow::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<PatternWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (self) self->Paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

void PatternWindow::Paint(HDC dc) {
  BITMAPINFO bi = TopDown32(width_, height_);
  SetDIBitsToDevice(dc, 0, 0, width_, height_, 0, 0, 0, height_, pixels_.data(), &bi, DIB_RGB_COLORS);
  GdiFlush();
}

bool PatternWindow::MoveTo(int x, int y) {
  SetWindowPos(hwnd_, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  return WaitUntilShown();
}

bool PatternWindow::Minimise() {
  // Sent to the window's thread and done when it returns.
  ShowWindow(hwnd_, SW_MINIMIZE);
  return IsIconic(hwnd_) != FALSE;
}

bool PatternWindow::WaitUntilShown() const {
  const ULONGLONG deadline = GetTickCount64() + 20000;
  while (!ScreenShowsPicture()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(20);
  }
  return true;
}

bool PatternWindow::ScreenShowsPicture() const {
  RECT window;
  if (!GetWindowRect(hwnd_, &window)) return false;
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT part;
  if (!IntersectRect(&part, &window, &screen)) return false;
  const int w = part.right - part.left, h = part.bottom - part.top;
  BITMAPINFO bi = TopDown32(w, h);
  zarn::WindowDc screen_dc(nullptr);
  if (!screen_dc) return false;
  zarn::UniqueMemoryDc memory(CreateCompatibleDC(screen_dc.get()));
  void* bits = nullptr;
  zarn::UniqueBitmap dib(CreateDIBSection(screen_dc.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!memory || !dib || !bits) return false;
  {
    zarn::ScopedSelectObject select(memory.get(), dib.get());
    if (!BitBlt(memory.get(), 0, 0, w, h, screen_dc.get(), part.left, part.top, SRCCOPY)) return false;
  }
  GdiFlush();
  const uint32_t* pixels = static_cast<const uint32_t*>(bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFF) !=
          Expected(part.left - window.left + x, part.top - window.top + y))
        return false;
  return true;
}

}  // namespace deskgrab::test
