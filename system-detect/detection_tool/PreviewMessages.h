#pragma once
// Messages of the camera preview window (the shell's pop-up over the host window).
#include <windows.h>

namespace zarn::detect {

// wParam: the DeviceRequest of a camera start.
constexpr UINT kPreviewStartTest = WM_USER + 2;
// Follow the host window again (posted by the location hook).
constexpr UINT kPreviewFollow = WM_USER + 3;
// wParam: the host window's title (const wchar_t*); lParam: the target RECT in its
// client coordinates. Sent, so both stay valid for the call.
constexpr UINT kPreviewTarget = WM_USER + 4;
constexpr UINT kPreviewShow = WM_USER + 5;
constexpr UINT kPreviewHide = WM_USER + 6;

}  // namespace zarn::detect
