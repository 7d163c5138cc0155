#include "VideoEngine/Agora/AgoraEngine.h"
#include "VideoEngine/IVideoEngine.h"
#include "VideoEngine/Tern/TernEngine.h"

namespace zarn {

IVideoEngine* CreateVideoEngine(int type, HWND window) {
  switch (type) {
    case kEngineAgora: return new CAgoraEngine(window);
    case kEngineTern: return new TernEngine(window);
    // Each further engine adds its case as it lands.
    default: return nullptr;
  }
}

}  // namespace zarn
