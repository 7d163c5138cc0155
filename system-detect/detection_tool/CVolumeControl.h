#pragma once
// Master volume and mute of the default playback device, through its
// endpoint volume, or through the mixer of device 0 where there is no
// device enumerator. Keeps no state between calls.
//
// Threads: the caller's, which has COM initialised.
namespace zarn::detect {

class CVolumeControl {
 public:
  virtual ~CVolumeControl() = default;
  // 0.0..1.0; 0 on any failure.
  float GetMasterVolume();
  bool GetMute();
  // -2 unmutes and -1 mutes (both answer false); 0..100 sets the volume.
  bool SetMasterVolume(int volume);
  bool SetMute(bool state);
};

}  // namespace zarn::detect
