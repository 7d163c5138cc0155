#include "VideoEngine/IVideoEngine.h"

namespace zarn {

IVideoEngine* CreateVideoEngine(int type, HWND /*window*/) {
  switch (type) {
    // Each engine adds its case as it lands.
    default:
      return nullptr;
  }
}

}  // namespace zarn
