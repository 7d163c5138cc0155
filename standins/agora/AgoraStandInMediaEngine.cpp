/*
 * Releasing the media engine journals it, then frees it.
 */
#include "standins/agora/AgoraStandInMediaEngine.h"

namespace zarn::standin {

void AgoraStandInMediaEngine::release() {
  engine_.ReleaseInterface("mediaEngine");
  delete this;
}

}  // namespace zarn::standin
