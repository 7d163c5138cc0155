/*
 * Releasing the audio device manager journals it, then frees it.
 */
#include "standins/agora/AgoraStandInAudioDevices.h"

namespace zarn::standin {

void AgoraStandInAudioDevices::release() {
  engine_.ReleaseInterface("audioDeviceManager");
  delete this;
}

}  // namespace zarn::standin
