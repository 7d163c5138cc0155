#include "system-detect/detection_tool/CVolumeControl.h"

#include <windows.h>

#include <audioclient.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <mmsystem.h>

#include "Util/ComPtr.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::detect {
namespace {

constexpr CLSID kEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr IID kEnumeratorIid = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
constexpr IID kEndpointVolume = {0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};
constexpr IID kAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
constexpr DWORD kSpeakersDestination = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;

enum class Way { kEndpoint, kMixer, kNone };

// The default playback endpoint's volume; kMixer when there is no enumerator at all.
Way OpenEndpoint(ComPtr<IAudioEndpointVolume>& volume) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(kEnumerator, nullptr, CLSCTX_ALL, kEnumeratorIid, enumerator.PutVoid())))
    return Way::kMixer;
  ComPtr<IMMDevice> device;
  if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, device.Put()))) return Way::kNone;
  if (FAILED(device->Activate(kEndpointVolume, CLSCTX_ALL, nullptr, volume.PutVoid()))) return Way::kNone;
  // Only to prove that the device is active.
  ComPtr<IAudioClient> client;
  if (FAILED(device->Activate(kAudioClient, CLSCTX_ALL, nullptr, client.PutVoid()))) return Way::kNone;
  return Way::kEndpoint;
}

// One control of the speakers line of mixer device 0.
class MixerControl {
 public:
  explicit MixerControl(DWORD control_type) {
    if (mixerOpen(&mixer_, 0, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) {
      mixer_ = nullptr;
      return;
    }
    MIXERLINEA line = {sizeof(line)};
    line.dwComponentType = kSpeakersDestination;
    if (mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(mixer_), &line, MIXER_GETLINEINFOF_COMPONENTTYPE) !=
        MMSYSERR_NOERROR)
      return;
    MIXERLINECONTROLSA controls = {sizeof(controls)};
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = control_type;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof(control_);
    controls.pamxctrl = &control_;
    found_ = mixerGetLineControlsA(reinterpret_cast<HMIXEROBJ>(mixer_), &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
             MMSYSERR_NOERROR;
  }
  ~MixerControl() {
    if (mixer_) mixerClose(mixer_);
  }
  MixerControl(const MixerControl&) = delete;
  MixerControl& operator=(const MixerControl&) = delete;

  bool Read(DWORD& value) {
    if (!found_) return false;
    MIXERCONTROLDETAILS_UNSIGNED detail = {};
    MIXERCONTROLDETAILS details = Details(&detail);
    if (mixerGetControlDetailsA(reinterpret_cast<HMIXEROBJ>(mixer_), &details, MIXER_OBJECTF_HMIXER) !=
        MMSYSERR_NOERROR)
      return false;
    value = detail.dwValue;
    return true;
  }
  bool Write(DWORD value) {
    if (!found_) return false;
    MIXERCONTROLDETAILS_UNSIGNED detail = {value};
    MIXERCONTROLDETAILS details = Details(&detail);
    return mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer_), &details, MIXER_OBJECTF_HMIXER) ==
           MMSYSERR_NOERROR;
  }
  DWORD maximum() const { return control_.Bounds.dwMaximum; }

 private:
  MIXERCONTROLDETAILS Details(MIXERCONTROLDETAILS_UNSIGNED* detail) {
    MIXERCONTROLDETAILS details = {sizeof(details)};
    details.dwControlID = control_.dwControlID;
    details.cChannels = 1;
    details.cbDetails = sizeof(*detail);
    details.paDetails = detail;
    return details;
  }

  HMIXER mixer_ = nullptr;
  MIXERCONTROLA control_ = {sizeof(MIXERCONTROLA)};
  bool found_ = false;
};

}  // namespace

float CVolumeControl::GetMasterVolume() {
  ComPtr<IAudioEndpointVolume> volume;
  switch (OpenEndpoint(volume)) {
    case Way::kEndpoint: {
      float scalar = 0;
      return SUCCEEDED(volume->GetMasterVolumeLevelScalar(&scalar)) ? scalar : 0;
    }
    case Way::kMixer: {
      MixerControl control(MIXERCONTROL_CONTROLTYPE_VOLUME);
      DWORD value = 0;
      if (!control.Read(value) || control.maximum() == 0) return 0;
      return static_cast<float>(value * 100 / control.maximum()) / 100;
    }
    default: return 0;
  }
}

bool CVolumeControl::GetMute() {
  ComPtr<IAudioEndpointVolume> volume;
  switch (OpenEndpoint(volume)) {
    case Way::kEndpoint: {
      BOOL mute = FALSE;
      return SUCCEEDED(volume->GetMute(&mute)) && mute == TRUE;
    }
    case Way::kMixer: {
      MixerControl control(MIXERCONTROL_CONTROLTYPE_MUTE);
      DWORD value = 0;
      return control.Read(value) && value != 0;
    }
    default: return false;
  }
}

bool CVolumeControl::SetMasterVolume(int v) {
  ComPtr<IAudioEndpointVolume> volume;
  const Way way = OpenEndpoint(volume);
  if (v == -2 || v == -1) {
    if (way == Way::kEndpoint) volume->SetMute(v == -1, nullptr);
    if (way == Way::kMixer) MixerControl(MIXERCONTROL_CONTROLTYPE_MUTE).Write(v == -1 ? 1 : 0);
    return false;
  }
  if (v < 0 || v > 100) {
    ZLOG(Info) << "Invalid Arg";
    return false;
  }
  if (way == Way::kEndpoint) return SUCCEEDED(volume->SetMasterVolumeLevelScalar(v / 100.0f, nullptr));
  if (way == Way::kMixer) {
    MixerControl control(MIXERCONTROL_CONTROLTYPE_VOLUME);
    return control.Write(static_cast<DWORD>(v) * control.maximum() / 100);
  }
  return false;
}

bool CVolumeControl::SetMute(bool state) {
  ComPtr<IAudioEndpointVolume> volume;
  switch (OpenEndpoint(volume)) {
    case Way::kEndpoint: return SUCCEEDED(volume->SetMute(state ? TRUE : FALSE, nullptr));
    case Way::kMixer: return MixerControl(MIXERCONTROL_CONTROLTYPE_MUTE).Write(state ? 1 : 0);
    default: return false;
  }
}

}  // namespace zarn::detect
