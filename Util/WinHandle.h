#pragma once
// Small RAII layer over Win32 handles, modules, GDI objects and mutex handles.
// Every owner of a kernel or GDI object holds it in one of these, so no path
// (early return, exception inside a component) leaks it.
#include <windows.h>

#include <utility>

namespace zarn {

template <typename T, typename Traits>
class UniqueResource {
 public:
  UniqueResource() noexcept = default;
  explicit UniqueResource(T value) noexcept : value_(value) {}
  ~UniqueResource() { reset(); }

  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  T get() const noexcept { return value_; }
  bool valid() const noexcept { return Traits::IsValid(value_); }
  explicit operator bool() const noexcept { return valid(); }

  // Closes the held value (if any) and takes ownership of a new one.
  void reset(T value = Traits::Invalid()) noexcept {
    if (Traits::IsValid(value_)) Traits::Close(value_);
    value_ = value;
  }
  T release() noexcept { return std::exchange(value_, Traits::Invalid()); }
  // For out-parameters: closes the current value first.
  T* put() noexcept {
    reset();
    return &value_;
  }

 private:
  T value_ = Traits::Invalid();
};

// Kernel handles: both NULL and INVALID_HANDLE_VALUE mean "none", since Win32
// functions disagree on which one they return on failure.
struct KernelHandleTraits {
  static HANDLE Invalid() noexcept { return nullptr; }
  static bool IsValid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { ::CloseHandle(h); }
};
using UniqueHandle = UniqueResource<HANDLE, KernelHandleTraits>;

struct ModuleTraits {
  static HMODULE Invalid() noexcept { return nullptr; }
  static bool IsValid(HMODULE h) noexcept { return h != nullptr; }
  static void Close(HMODULE h) noexcept { ::FreeLibrary(h); }
};
using UniqueModule = UniqueResource<HMODULE, ModuleTraits>;

struct RegKeyTraits {
  static HKEY Invalid() noexcept { return nullptr; }
  static bool IsValid(HKEY h) noexcept { return h != nullptr; }
  static void Close(HKEY h) noexcept { ::RegCloseKey(h); }
};
using UniqueRegKey = UniqueResource<HKEY, RegKeyTraits>;

template <typename G>
struct GdiObjectTraits {
  static G Invalid() noexcept { return nullptr; }
  static bool IsValid(G h) noexcept { return h != nullptr; }
  static void Close(G h) noexcept { ::DeleteObject(h); }
};
using UniqueBitmap = UniqueResource<HBITMAP, GdiObjectTraits<HBITMAP>>;
using UniqueBrush = UniqueResource<HBRUSH, GdiObjectTraits<HBRUSH>>;
using UniqueFont = UniqueResource<HFONT, GdiObjectTraits<HFONT>>;

struct MemoryDcTraits {
  static HDC Invalid() noexcept { return nullptr; }
  static bool IsValid(HDC h) noexcept { return h != nullptr; }
  static void Close(HDC h) noexcept { ::DeleteDC(h); }
};
using UniqueMemoryDc = UniqueResource<HDC, MemoryDcTraits>;

// A DC from GetDC/GetWindowDC, released to its window.
class WindowDc {
 public:
  explicit WindowDc(HWND hwnd, bool whole_window = false) noexcept
      : hwnd_(hwnd), dc_(whole_window ? ::GetWindowDC(hwnd) : ::GetDC(hwnd)) {}
  ~WindowDc() {
    if (dc_) ::ReleaseDC(hwnd_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const noexcept { return dc_; }
  explicit operator bool() const noexcept { return dc_ != nullptr; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// Selects a GDI object into a DC for one scope.
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC dc, HGDIOBJ obj) noexcept : dc_(dc), old_(::SelectObject(dc, obj)) {}
  ~ScopedSelectObject() {
    if (old_ && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
  }
  ScopedSelectObject(const ScopedSelectObject&) = delete;
  ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// Holds a Win32 mutex handle (named mutexes shared between processes) for one scope.
class ScopedMutexWait {
 public:
  explicit ScopedMutexWait(HANDLE mutex, DWORD timeout_ms = INFINITE) noexcept : mutex_(mutex) {
    if (mutex_) {
      DWORD r = ::WaitForSingleObject(mutex_, timeout_ms);
      owned_ = (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED);
    }
  }
  ~ScopedMutexWait() {
    if (owned_) ::ReleaseMutex(mutex_);
  }
  ScopedMutexWait(const ScopedMutexWait&) = delete;
  ScopedMutexWait& operator=(const ScopedMutexWait&) = delete;
  bool owned() const noexcept { return owned_; }

 private:
  HANDLE mutex_;
  bool owned_ = false;
};

}  // namespace zarn
