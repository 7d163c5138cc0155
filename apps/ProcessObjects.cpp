#include "apps/ProcessObjects.h"

#include "FaceAi/FaceAi.h"
#include "ServiceUtil/LinkLog.h"
#include "Util/StoreEvents.h"
#include "Util/StoreLock.h"
#include "apps/CaptureReleasedEvent.h"

namespace zarn {

ProcessObjects::ProcessObjects() {
  StoreEvents::Instance();
  StoreLock::MutexHandle();
  CaptureReleasedEvent();
  FaceAi::Statics();
  SetLinkLogSink(&link_log_);
}

}  // namespace zarn
