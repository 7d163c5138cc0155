/*
 * Finds a top-level host window by its exact title and class prefix, and turns on process DPI
 * awareness through whichever system API is available.
 */
#include "Util/HostWindow.h"

#include "Util/WinHandle.h"

namespace zarn {

bool IsHostWindowClass(HWND window) {
  wchar_t name[259] = {};
  if (GetClassNameW(window, name, 259) == 0) return false;
  // 16 is the length of "Chrome_WidgetWin", so any suffix after it matches.
  return wcsncmp(name, L"Chrome_WidgetWin", 16) == 0;
}

HWND FindHostWindow(const std::wstring& title) {
  HWND found = FindWindowW(nullptr, title.c_str());
  if (found && !GetParent(found) && IsHostWindowClass(found)) return found;
  // FindWindow stops at the first title match; another window may share the title.
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    wchar_t text[260] = {};
    if (GetWindowTextW(w, text, 260) <= 0) continue;
    if (title == text && IsHostWindowClass(w)) return w;
  }
  return nullptr;
}

bool EnableDpiAwareness() {
  using SetAwarenessFn = HRESULT(WINAPI*)(int);
  using SetAwareFn = BOOL(WINAPI*)();
  UniqueModule shcore(LoadLibraryA("Shcore.dll"));
  UniqueModule user32(LoadLibraryA("User32.dll"));
  auto set_awareness =
      shcore ? reinterpret_cast<SetAwarenessFn>(GetProcAddress(shcore.get(), "SetProcessDpiAwareness")) : nullptr;
  auto set_aware = user32 ? reinterpret_cast<SetAwareFn>(GetProcAddress(user32.get(), "SetProcessDPIAware")) : nullptr;
  // The newer API is tried first and the older one is the fallback; the libraries are released on
  // return, after the call has run.
  if (set_awareness) return set_awareness(1) == S_OK;  // 1: system DPI aware
  if (set_aware) return set_aware() != FALSE;
  return false;
}

}  // namespace zarn
