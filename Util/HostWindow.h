#pragma once
// Finding the host's windows (Chromium windows of class "Chrome_WidgetWin_...")
// and making the process DPI aware.
#include <windows.h>

#include <string>

namespace zarn {

// The window's class name begins with "Chrome_WidgetWin".
bool IsHostWindowClass(HWND window);
// A top-level host window with exactly this title, or null.
HWND FindHostWindow(const std::wstring& title);
// Shcore's SetProcessDpiAwareness(system aware), else User32's SetProcessDPIAware;
// true when the process became DPI aware.
bool EnableDpiAwareness();

}  // namespace zarn
