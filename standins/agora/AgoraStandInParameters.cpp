#include "standins/agora/AgoraStandInParameters.h"

namespace zarn::standin {

void AgoraStandInParameters::release() {
  engine_.ReleaseInterface("parameters");
  delete this;
}

}  // namespace zarn::standin
