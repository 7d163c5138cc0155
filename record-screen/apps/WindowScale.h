#pragma once
// Window geometry of the screen recorder: the window's capture rectangle and
// its size at the monitor's DPI scale.
#include <windows.h>

namespace zarn::recscreen {

bool IsWindows81OrLater();
// Minimised: empty; maximised: the window clipped to its monitor's display mode; else GetWindowRect.
void GetCaptureWindowRect(HWND window, RECT* rect);
// The monitor's DPI / 96 (Windows 8.1 and later), else the "LogPixels" setting / 96; 1 when unreadable.
void GetWindowMonitorScale(HWND window, double* scale_x, double* scale_y);
// The capture rectangle's size divided by the scale, rounded.
void GetWindowSizeUnscaled(HWND window, int* width, int* height);

}  // namespace zarn::recscreen
