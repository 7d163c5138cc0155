#include "VideoEngine/Agora/AgoraEngine.h"
#include "VideoEngine/IVideoEngine.h"

namespace zarn {

IVideoEngine* CreateVideoEngine(int type, HWND window) {
  switch (type) {
    case kEngineAgora: return new CAgoraEngine(window);
    // Each further engine adds its case as it lands.
    default: return nullptr;
  }
}

}  // namespace zarn
