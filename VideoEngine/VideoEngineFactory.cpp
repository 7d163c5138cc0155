#include "VideoEngine/Agora/AgoraEngine.h"
#include "VideoEngine/AnyChat/AnyChatVideoEngine.h"
#include "VideoEngine/IVideoEngine.h"

namespace zarn {

IVideoEngine* CreateVideoEngine(int type, HWND window) {
  switch (type) {
    case kEngineAgora: return new CAgoraEngine(window);
    case kEngineAnyChat: return new CAnyChatVideoEngine(window);
    // Each further engine adds its case as it lands.
    default: return nullptr;
  }
}

}  // namespace zarn
