// Test driver: loads a capture library by name, as the screen recorder does,
// targets a window by its title and captures it into a buffer.
//
//   deskgrab-driver [--msvc <probe.dll>] <library.dll> <window title> <pixels out file> [bottom-up]
//
// With --msvc every call on the object, its destruction included, is made by
// deskgrab_caller_probe.dll: a caller built by the Windows compiler, calling
// by the slot table's positions.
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
#include "tests/deskgrab/TestPictures.h"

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
  r->pixels = deskgrab::test::SentinelBuffer(static_cast<size_t>(r->width) * r->height * 4);
  // A first capture may come before the desktop has a picture: 0 with
  // nothing written.
  for (int attempt = 0; attempt < 40; ++attempt) {
    r->capture = grab->Capture(r->pixels.data(), static_cast<int>(r->pixels.size()), bottom_up);
    if (r->capture != kDeskgrabOk || !deskgrab::test::AllSentinel(r->pixels)) break;
    Sleep(50);
  }
  grab->Uninit();
}

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// An object of either library as a caller built by the Windows compiler uses
// it: each call, the destruction too, goes through the probe's export for its
// slot.
class ViaProbe {
 public:
  ViaProbe(void* object, HMODULE probe)
      : object_(object),
        init_(Export<decltype(init_)>(probe, "ProbeInit")),
        uninit_(Export<decltype(uninit_)>(probe, "ProbeUninit")),
        name_(Export<decltype(name_)>(probe, "ProbeSetWindowName")),
        capture_(Export<decltype(capture_)>(probe, "ProbeCapture")),
        delete_(Export<decltype(delete_)>(probe, "ProbeDelete")) {}
  ~ViaProbe() { delete_(object_); }
  ViaProbe(const ViaProbe&) = delete;
  ViaProbe& operator=(const ViaProbe&) = delete;

  int Init() { return init_(object_); }
  void Uninit() { uninit_(object_); }
  void SetWindowName(const char* title) { name_(object_, title); }
  int Capture(uint8_t* buffer, int length, bool bottom_up) { return capture_(object_, buffer, length, bottom_up); }

 private:
  void* object_;
  int(__cdecl* init_)(void*);
  void(__cdecl* uninit_)(void*);
  void(__cdecl* name_)(void*, const char*);
  int(__cdecl* capture_)(void*, uint8_t*, int, bool);
  void*(__cdecl* delete_)(void*);
};

template <typename Interface>
void RunObject(Interface* object, HMODULE probe, const char* title, bool bottom_up, Result* r) {
  if (!object) return;
  if (probe) {
    ViaProbe grab(object, probe);
    Run(&grab, title, bottom_up, r);
    return;
  }
  std::unique_ptr<Interface, DeskgrabDelete> grab(object);
  Run(grab.get(), title, bottom_up, r);
}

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
    RunObject(create_dxgi(), probe, title, bottom_up, &r);
  } else if (create_ddraw) {
    RunObject(create_ddraw(), probe, title, bottom_up, &r);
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
