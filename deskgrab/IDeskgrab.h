#pragma once
// The capture interface of deskgrab_dxgi.dll and deskgrab_ddraw.dll.
//
// Each library exports one C function with no arguments that returns a new
// object; the caller destroys it through slot 0, so the library that allocated
// it also frees it. Slot order (destructor, Init, Uninit, SetWindowName,
// Capture, CaptureRect) is fixed and laid out as the Windows compiler does:
// callers built against this header, by either compiler, use the table
// directly. That compiler gives the virtual destructor one slot, called with a
// flag word (bit 0: free the memory too), where mingw would make two; built by
// mingw, slot 0 is declared for what it is and DeskgrabDelete calls it.
//
// Output pictures are 32 bits per pixel as the desktop delivers them (normally
// B, G, R, A bytes), rows of width * 4 bytes with no gap, top row first, or
// bottom row first when `bottom_up` is set.
//
// Results: 0 means done, and that includes "nothing to capture this time"
// (no target window, a minimised one, a target on no monitor, no desktop
// picture yet): then nothing is written. The code cannot tell the two apart,
// so a caller must not take an unchanged buffer for a new picture (the screen
// recorder marks its buffer before each capture and looks). Any other code is
// a failure from the tables below: a caller drops the back-end and falls back
// to the next one. A buffer larger than the picture takes the picture in its
// first width * height * 4 bytes, rows of the picture's width.
#include <cstdint>

// Slot 0's flag word: free the memory after destroying.
constexpr unsigned kDeskgrabFree = 1;

// Done: a picture was written, or there was nothing to capture.
constexpr int kDeskgrabOk = 0;

// Codes of deskgrab_dxgi.
namespace deskgrab_dxgi_result {
constexpr int kBufferTooSmall = 1;     // Capture/CaptureRect: buffer null or too small
constexpr int kNotInitialised = 2;     // Capture/CaptureRect before a successful Init
constexpr int kUnsupportedFormat = 7;  // desktop picture is not 32 bits per pixel
constexpr int kOutOfMemory = 8;        // work buffers could not be allocated
constexpr int kCopyFailed = 12;        // no CPU-readable copy of the frame could be made
constexpr int kReadFailed = 13;        // the copy could not be mapped or is smaller than the output
constexpr int kAcquireFailed = 14;     // next frame failed (for example access lost)
constexpr int kNoFactory = 15;         // Init: no DXGI factory
constexpr int kNoOutput = 16;          // Init: no output could be duplicated
}  // namespace deskgrab_dxgi_result

// Codes of deskgrab_ddraw.
namespace deskgrab_ddraw_result {
constexpr int kNoDDraw = 1;         // Init: ddraw.dll or one of its functions missing
constexpr int kNotInitialised = 2;  // Capture/CaptureRect before a successful Init
constexpr int kCreateFailed = 3;    // Init: DirectDraw object creation failed
constexpr int kCooperativeLevelFailed = 4;
constexpr int kSurfaceFailed = 5;      // Init: primary or off-screen surface creation failed
constexpr int kDescriptionFailed = 6;  // Init: primary surface description unreadable
constexpr int kUnsupportedFormat = 7;  // Init: desktop is not 32 bits per pixel
constexpr int kOutOfMemory = 8;
constexpr int kBufferTooSmall = 11;  // Capture/CaptureRect: buffer null or too small
constexpr int kBlitFailed = 12;
constexpr int kLockFailed = 13;
}  // namespace deskgrab_ddraw_result

class IDeskgrab_DXGI {
 public:
#ifdef _MSC_VER
  virtual ~IDeskgrab_DXGI() = default;
#else
  virtual void* ScalarDeletingDestructor(unsigned flags) = 0;  // destroys; frees too when flags & kDeskgrabFree
#endif
  virtual int Init() = 0;
  virtual void Uninit() = 0;
  // Targets the top-level window with exactly this title; empty keeps the target.
  virtual void SetWindowName(const char* title) = 0;
  virtual int Capture(uint8_t* buffer, int length, bool bottom_up) = 0;
  // A desktop rectangle in logical pixels, independent of the target window.
  virtual int CaptureRect(int left, int top, int right, int bottom, uint8_t* buffer, int length, double scale_x,
                          double scale_y, bool bottom_up) = 0;

#ifndef _MSC_VER
 protected:
  ~IDeskgrab_DXGI() = default;  // only through slot 0
#endif
};

class IDeskgrab_DDraw {
 public:
#ifdef _MSC_VER
  virtual ~IDeskgrab_DDraw() = default;
#else
  virtual void* ScalarDeletingDestructor(unsigned flags) = 0;  // destroys; frees too when flags & kDeskgrabFree
#endif
  virtual int Init() = 0;
  virtual void Uninit() = 0;
  virtual void SetWindowName(const char* title) = 0;
  virtual int Capture(uint8_t* buffer, int length, bool bottom_up) = 0;
  // A desktop rectangle, copied without scaling.
  virtual int CaptureRect(int left, int top, int right, int bottom, uint8_t* buffer, int length, bool bottom_up) = 0;

#ifndef _MSC_VER
 protected:
  ~IDeskgrab_DDraw() = default;  // only through slot 0
#endif
};

#ifndef _MSC_VER
// Ends an object as `delete` does in a caller built by the Windows compiler:
// slot 0 with the free flag. For std::unique_ptr<IDeskgrab_..., DeskgrabDelete>.
struct DeskgrabDelete {
  void operator()(IDeskgrab_DXGI* grab) const { grab->ScalarDeletingDestructor(kDeskgrabFree); }
  void operator()(IDeskgrab_DDraw* grab) const { grab->ScalarDeletingDestructor(kDeskgrabFree); }
};
#endif

// Factory types for GetProcAddress(module, "CreateDeskgrabDxgi") and
// GetProcAddress(module, "CreateDeskgrabDDraw").
extern "C" {
typedef IDeskgrab_DXGI* (*CreateDeskgrabDxgiFn)();
typedef IDeskgrab_DDraw* (*CreateDeskgrabDDrawFn)();
}
