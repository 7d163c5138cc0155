/*
 * Maps an engine type number to a new engine built for the given window. The caller owns the
 * returned object. Any type without a case yields nullptr.
 */
#include "VideoEngine/Agora/AgoraEngine.h"
#include "VideoEngine/AnyChat/AnyChatVideoEngine.h"
#include "VideoEngine/IVideoEngine.h"
#include "VideoEngine/Tern/TernEngine.h"
#include "VideoEngine/Zego/ZegoEngine.h"

namespace zarn {

IVideoEngine* CreateVideoEngine(int type, HWND window) {
  switch (type) {
    case kEngineAgora: return new CAgoraEngine(window);
    case kEngineZego: return new CZegoEngine(window);
    case kEngineTern: return new TernEngine(window);
    case kEngineAnyChat: return new CAnyChatVideoEngine(window);
    // Each further engine adds its case as it lands.
    default: return nullptr;
  }
}

}  // namespace zarn
