#include "standins/agora/AgoraStandInVideoDevices.h"

namespace zarn::standin {

void AgoraStandInVideoDevices::release() {
  engine_.ReleaseInterface("videoDeviceManager");
  delete this;
}

}  // namespace zarn::standin
