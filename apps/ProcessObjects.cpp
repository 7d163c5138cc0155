#include "apps/ProcessObjects.h"

#include "FaceAi/FaceAi.h"
#include "ServiceUtil/LinkLog.h"
#include "Util/LogWriter.h"
#include "Util/StoreEvents.h"
#include "Util/StoreLock.h"
#include "VideoEngine/CaptureReleasedEvent.h"

namespace zarn {

ProcessObjects::ProcessObjects() {
  // Made before the host link, so it is destroyed after it: the link logs while it stops.
  CLogWriter::GetInstance();
  StoreEvents::Instance();
  StoreLock::MutexHandle();
  CaptureReleasedEvent();
  FaceAi::Statics();
  SetLinkLogSink(&link_log_);
}

}  // namespace zarn
