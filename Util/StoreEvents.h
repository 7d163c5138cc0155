#pragma once
// Named events around the chosen devices, for other programs to watch:
// "UseDeviceChangedEvent" (auto reset) is set when a microphone or speaker
// choice is saved; "UseMicChangedFeature" / "UseSpeakerChangedFeature" (manual
// reset) say whether the microphone / speaker is being watched.
// The video call program creates them before its entry point runs:
//   static zarn::StoreEvents& g_store_events = zarn::StoreEvents::Instance();
#include <windows.h>

#include "Util/WinHandle.h"

namespace zarn {

class StoreEvents {
 public:
  static StoreEvents& Instance();

  static constexpr const char* kUseDeviceChanged = "UseDeviceChangedEvent";
  static constexpr const char* kUseMicChangedFeature = "UseMicChangedFeature";
  static constexpr const char* kUseSpeakerChangedFeature = "UseSpeakerChangedFeature";

  HANDLE UseDeviceChanged() const { return use_device_changed_.get(); }
  HANDLE UseMicChangedFeature() const { return use_mic_feature_.get(); }
  HANDLE UseSpeakerChangedFeature() const { return use_speaker_feature_.get(); }

 private:
  StoreEvents();
  UniqueHandle use_device_changed_;
  UniqueHandle use_mic_feature_;
  UniqueHandle use_speaker_feature_;
};

}  // namespace zarn
