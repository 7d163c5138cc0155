#include "Util/StoreEvents.h"

namespace zarn {

StoreEvents& StoreEvents::Instance() {
  static StoreEvents events;
  return events;
}

StoreEvents::StoreEvents()
    : use_device_changed_(CreateEventA(nullptr, FALSE, FALSE, kUseDeviceChanged)),
      use_mic_feature_(CreateEventA(nullptr, TRUE, FALSE, kUseMicChangedFeature)),
      use_speaker_feature_(CreateEventA(nullptr, TRUE, FALSE, kUseSpeakerChangedFeature)) {}

}  // namespace zarn
