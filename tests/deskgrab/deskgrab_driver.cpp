// Test driver: loads a capture library by name, as the screen recorder does,
// targets a window by its title and captures it into a buffer.
//
//   deskgrab-driver [--msvc <probe.dll>] <library.dll> <window title> <pixels out file> [bottom-up]
//
// With --msvc every call on the object, its destruction included, is made by
// deskgrab_caller_probe.dll: a caller built by the Windows compiler.
// Prints one JSON line {"library","init","capture","width","height"} and
// writes the buffer (width x height x 4 bytes, filled with 0xCD before the
// capture) to the out file. The buffer has the window's size, which is the
// picture's size at 96 DPI.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "deskgrab/IDeskgrab.h"

namespace {

struct Result {
  int init = -100;
  int capture = -100;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

template <typename Grab>
void Run(Grab* grab, const char* title, bool bottom_up, Result* r) {
  r->init = grab->Init();
  grab->SetWindowName(title);
  HWND window = FindWindowA(nullptr, title);
  RECT rect{};
  if (window && GetWindowRect(window, &rect)) {
    r->width = rect.right - rect.left;
    r->height = rect.bottom - rect.top;
  }
  r->pixels.assign(static_cast<size_t>(r->width) * r->height * 4, 0xCD);
  // A first capture may come before the desktop has a picture to give.
  for (int attempt = 0; attempt < 40; ++attempt) {
    r->capture = grab->Capture(r->pixels.data(), static_cast<int>(r->pixels.size()), bottom_up);
    if (r->capture != kDeskgrabNoPicture) break;
    Sleep(50);
  }
  grab->Uninit();
}

// The object as a caller built by the Windows compiler uses it: each call
// goes through the probe's export for it.
class ViaProbe {
 public:
  explicit ViaProbe(HMODULE probe) : probe_(probe) {}
  template <typename Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(probe_, name)));
  }

 private:
  HMODULE probe_;
};

class ProbeDDraw final : public IDeskgrab_DDraw {
 public:
  ProbeDDraw(IDeskgrab_DDraw* real, const ViaProbe& p)
      : real_(real),
        init_(p.Get<int(__cdecl*)(IDeskgrab_DDraw*)>("ProbeDDrawInit")),
        uninit_(p.Get<void(__cdecl*)(IDeskgrab_DDraw*)>("ProbeDDrawUninit")),
        name_(p.Get<void(__cdecl*)(IDeskgrab_DDraw*, const char*)>("ProbeDDrawSetWindowName")),
        capture_(p.Get<int(__cdecl*)(IDeskgrab_DDraw*, uint8_t*, int, bool)>("ProbeDDrawCapture")),
        rect_(p.Get<int(__cdecl*)(IDeskgrab_DDraw*, int, int, int, int, uint8_t*, int, bool)>("ProbeDDrawCaptureRect")),
        delete_(p.Get<void(__cdecl*)(IDeskgrab_DDraw*)>("ProbeDDrawDelete")) {}
  void* ScalarDeletingDestructor(unsigned flags) override {
    delete_(real_);
    if (flags & kDeskgrabFree) delete this;
    return this;
  }
  int Init() override { return init_(real_); }
  void Uninit() override { uninit_(real_); }
  void SetWindowName(const char* title) override { name_(real_, title); }
  int Capture(uint8_t* buffer, int length, bool bottom_up) override {
    return capture_(real_, buffer, length, bottom_up);
  }
  int CaptureRect(int left, int top, int right, int bottom, uint8_t* buffer, int length, bool bottom_up) override {
    return rect_(real_, left, top, right, bottom, buffer, length, bottom_up);
  }

 private:
  IDeskgrab_DDraw* real_;
  int(__cdecl* init_)(IDeskgrab_DDraw*);
  void(__cdecl* uninit_)(IDeskgrab_DDraw*);
  void(__cdecl* name_)(IDeskgrab_DDraw*, const char*);
  int(__cdecl* capture_)(IDeskgrab_DDraw*, uint8_t*, int, bool);
  int(__cdecl* rect_)(IDeskgrab_DDraw*, int, int, int, int, uint8_t*, int, bool);
  void(__cdecl* delete_)(IDeskgrab_DDraw*);
};

class ProbeDxgi final : public IDeskgrab_DXGI {
 public:
  ProbeDxgi(IDeskgrab_DXGI* real, const ViaProbe& p)
      : real_(real),
        init_(p.Get<int(__cdecl*)(IDeskgrab_DXGI*)>("ProbeDxgiInit")),
        uninit_(p.Get<void(__cdecl*)(IDeskgrab_DXGI*)>("ProbeDxgiUninit")),
        name_(p.Get<void(__cdecl*)(IDeskgrab_DXGI*, const char*)>("ProbeDxgiSetWindowName")),
        capture_(p.Get<int(__cdecl*)(IDeskgrab_DXGI*, uint8_t*, int, bool)>("ProbeDxgiCapture")),
        rect_(p.Get<int(__cdecl*)(IDeskgrab_DXGI*, int, int, int, int, uint8_t*, int, double, double, bool)>(
            "ProbeDxgiCaptureRect")),
        delete_(p.Get<void(__cdecl*)(IDeskgrab_DXGI*)>("ProbeDxgiDelete")) {}
  void* ScalarDeletingDestructor(unsigned flags) override {
    delete_(real_);
    if (flags & kDeskgrabFree) delete this;
    return this;
  }
  int Init() override { return init_(real_); }
  void Uninit() override { uninit_(real_); }
  void SetWindowName(const char* title) override { name_(real_, title); }
  int Capture(uint8_t* buffer, int length, bool bottom_up) override {
    return capture_(real_, buffer, length, bottom_up);
  }
  int CaptureRect(int left, int top, int right, int bottom, uint8_t* buffer, int length, double scale_x, double scale_y,
                  bool bottom_up) override {
    return rect_(real_, left, top, right, bottom, buffer, length, scale_x, scale_y, bottom_up);
  }

 private:
  IDeskgrab_DXGI* real_;
  int(__cdecl* init_)(IDeskgrab_DXGI*);
  void(__cdecl* uninit_)(IDeskgrab_DXGI*);
  void(__cdecl* name_)(IDeskgrab_DXGI*, const char*);
  int(__cdecl* capture_)(IDeskgrab_DXGI*, uint8_t*, int, bool);
  int(__cdecl* rect_)(IDeskgrab_DXGI*, int, int, int, int, uint8_t*, int, double, double, bool);
  void(__cdecl* delete_)(IDeskgrab_DXGI*);
};

}  // namespace

int main(int argc, char** argv) {
  HMODULE probe = nullptr;
  if (argc > 2 && std::string(argv[1]) == "--msvc") {
    probe = LoadLibraryA(argv[2]);
    if (!probe) {
      std::printf("{\"error\":\"probe not loaded\"}\n");
      return 1;
    }
    argc -= 2;
    argv += 2;
  }
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: deskgrab-driver [--msvc <probe.dll>] <library.dll> <window title> <out file> [bottom-up]\n");
    return 2;
  }
  const ViaProbe via(probe);
  const char* library = argv[1];
  const char* title = argv[2];
  bool bottom_up = argc > 4 && std::string(argv[4]) == "bottom-up";

  HMODULE module = LoadLibraryA(library);
  if (!module) {
    std::printf("{\"library\":\"%s\",\"error\":\"not loaded\"}\n", library);
    return 1;
  }
  Result r;
  auto create_dxgi =
      reinterpret_cast<CreateDeskgrabDxgiFn>(reinterpret_cast<void*>(GetProcAddress(module, "CreateDeskgrabDxgi")));
  auto create_ddraw =
      reinterpret_cast<CreateDeskgrabDDrawFn>(reinterpret_cast<void*>(GetProcAddress(module, "CreateDeskgrabDDraw")));
  if (create_dxgi) {
    std::unique_ptr<IDeskgrab_DXGI, DeskgrabDelete> grab(create_dxgi());
    if (grab && probe) grab.reset(new ProbeDxgi(grab.release(), via));
    if (grab) Run(grab.get(), title, bottom_up, &r);
  } else if (create_ddraw) {
    std::unique_ptr<IDeskgrab_DDraw, DeskgrabDelete> grab(create_ddraw());
    if (grab && probe) grab.reset(new ProbeDDraw(grab.release(), via));
    if (grab) Run(grab.get(), title, bottom_up, &r);
  } else {
    std::printf("{\"library\":\"%s\",\"error\":\"no factory\"}\n", library);
    FreeLibrary(module);
    return 1;
  }
  // The objects are gone before their library is unloaded.
  FreeLibrary(module);

  if (FILE* f = std::fopen(argv[3], "wb")) {
    if (!r.pixels.empty()) std::fwrite(r.pixels.data(), 1, r.pixels.size(), f);
    std::fclose(f);
  }
  std::printf("{\"library\":\"%s\",\"init\":%d,\"capture\":%d,\"width\":%d,\"height\":%d}\n", library, r.init,
              r.capture, r.width, r.height);
  return 0;
}
