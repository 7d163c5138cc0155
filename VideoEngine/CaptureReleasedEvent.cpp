/*
 * Made on first call and signalled, so the first wait returns immediately.
 */
#include "VideoEngine/CaptureReleasedEvent.h"

#include "Util/WinHandle.h"

namespace zarn {

HANDLE CaptureReleasedEvent() {
  static UniqueHandle event(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  return event.get();
}

}  // namespace zarn
