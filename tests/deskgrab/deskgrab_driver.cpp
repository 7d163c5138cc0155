// Test driver: loads a capture library by name, as the screen recorder does,
// targets a window by its title and captures it into a buffer.
//
//   deskgrab-driver <library.dll> <window title> <pixels out file> [bottom-up]
//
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: deskgrab-driver <library.dll> <window title> <out file> [bottom-up]\n");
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
    std::unique_ptr<IDeskgrab_DXGI> grab(create_dxgi());
    if (grab) Run(grab.get(), title, bottom_up, &r);
  } else if (create_ddraw) {
    std::unique_ptr<IDeskgrab_DDraw> grab(create_ddraw());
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
