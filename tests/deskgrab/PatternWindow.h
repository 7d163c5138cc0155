#pragma once
// A topmost borderless window that shows a known picture, for capturing.
//
// Threads: the window lives on a thread of its own that runs its message
// loop (so it repaints while the test thread waits on a capture or a child
// process). The PatternWindow object owns that thread: the constructor starts
// it and waits until the screen shows the picture, the destructor closes the
// window and joins it.
//
// Under Wine a window's pixels reach the screen some time after it was
// painted or moved: right after a move its new place can still be black. So
// the window is ready when the screen (read through GDI) shows its picture.
#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Util/WinHandle.h"

namespace deskgrab::test {

class PatternWindow {
 public:
  PatternWindow(int x, int y, int width, int height);
  ~PatternWindow();
  PatternWindow(const PatternWindow&) = delete;
  PatternWindow& operator=(const PatternWindow&) = delete;

  const std::string& title() const { return title_; }
  HWND hwnd() const { return hwnd_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The window exists and the screen shows its picture.
  bool ok() const { return hwnd_ != nullptr && shown_; }

  // Blue, green, red of picture pixel (x, y) as 0x00RRGGBB.
  static uint32_t Expected(int x, int y);

  // Moves the window; true once the screen shows it at its new place (the
  // part on the screen).
  bool MoveTo(int x, int y);
  // True once the window is minimised.
  bool Minimise();

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Run(int x, int y);
  void Paint(HDC dc);
  // Waits until the part of the window on the screen shows the picture;
  // false when it does not within 20 s.
  bool WaitUntilShown() const;
  bool ScreenShowsPicture() const;

  std::string title_;
  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
  HWND hwnd_ = nullptr;
  bool shown_ = false;
  zarn::UniqueHandle ready_;
  std::thread thread_;
};

}  // namespace deskgrab::test
