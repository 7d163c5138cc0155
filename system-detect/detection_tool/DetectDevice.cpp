/*
 * Implements the device tester behind the device commands. Operate dispatches one request to
 * listing, starting or stopping a test, or reading or setting the master volume, and answers with
 * the current lists and the last volume state. Audio tests go to the wave capture and playback
 * singletons, whose level callbacks post JSON reports through the command engine. The camera test
 * goes through the preview window.
 */
#include "system-detect/detection_tool/DetectDevice.h"

#include <mmsystem.h>

#include "system-detect/detection_tool/AudioLevel.h"
#include "system-detect/detection_tool/CAudioCaptureWaveIn.h"
#include "system-detect/detection_tool/CAudioPlayWaveOut.h"
#include "system-detect/detection_tool/DirectSoundDevices.h"
#include "system-detect/detection_tool/ParseEngine.h"
#include "system-detect/detection_tool/PreviewMessages.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::detect {
namespace {

// Capture format handed to the microphone singleton: PCM at 8000 Hz, 16 bits, one channel.
constexpr WORD kPcm = WAVE_FORMAT_PCM;
constexpr DWORD kRate = 8000;
constexpr WORD kBits = 16;
constexpr WORD kMono = 1;

// Any negative index, such as the -1 held before a speaker is chosen, selects WAVE_MAPPER, the
// system's default device.
UINT WaveId(int index) { return index < 0 ? WAVE_MAPPER : static_cast<UINT>(index); }

}  // namespace

DetectDevice::DetectDevice() : camera_(std::make_unique<VideoCapture_DShow>()) {
  // The capture singleton gets its format once, when the tester is made, before any microphone
  // test can start.
  CAudioCaptureWaveIn::GetInstance().Init(kPcm, kRate, kBits, kMono);
}

// The wave singletons end their tests themselves at exit.
DetectDevice::~DetectDevice() = default;

std::string DetectDevice::LevelReport(const char* active, int level) {
  nlohmann::json report = {{"type", "callback"}, {"data", {{"active", active}, {"volumn", LevelToVolumn(level)}}}};
  return report.dump();
}

// Called with each microphone level; the report leaves through PostRawCommand rather than being
// answered here.
void DetectDevice::OnMicLevel(int level) { ParseEngine::GetInstance().PostRawCommand(LevelReport("micVolumn", level)); }

void DetectDevice::OnSpeakerLevel(int level) {
  ParseEngine::GetInstance().PostRawCommand(LevelReport("speakerVolumn", level));
}

void DetectDevice::SetDpiScale(bool scaled, double horizontal, double vertical) {
  scaled_ = scaled;
  scale_x_ = horizontal;
  scale_y_ = vertical;
}

// ok stays true for listing, stopping and volume requests, so only a test start can fail. The
// result is built from lists_ and the last read volume whatever the operation did, so a set-volume
// answer shows the values from the previous read.
bool DetectDevice::Operate(const DeviceRequest& request, nlohmann::json& result) {
  bool ok = true;
  switch (request.operation) {
    case kList: ListDevices(request.device_type); break;
    case kStartTest:
      if (request.device_type == kCamera) {
        // The preview belongs to the GUI thread; its answer says whether the camera opened.
        ok = preview_ && SendMessageW(preview_, kPreviewStartTest, reinterpret_cast<WPARAM>(&request), 0) != 0;
      } else {
        ok = StartTest(request.device_type, request.device_index);
      }
      break;
    case kStopTest: StopTest(request.device_type); break;
    case kReadVolume:
      // The scalar volume is scaled and truncated, e.g. 0.755 becomes 75.
      last_volume_ = static_cast<int>(volume_.GetMasterVolume() * 100.0f);
      last_mute_ = volume_.GetMute();
      break;
    case kSetVolume:
      volume_.SetMasterVolume(request.volume);
      volume_.SetMute(request.state);
      break;
    default: break;
  }
  result = BuildDeviceList(request, lists_, last_volume_, last_mute_);
  return ok;
}

void DetectDevice::ListDevices(int type) {
  // Any type other than the three known ones refreshes all three lists.
  const bool all = type != kSpeaker && type != kMicrophone && type != kCamera;
  if (all || type == kMicrophone) lists_.microphones = DirectSoundDevices::Microphones();
  if (all || type == kSpeaker) lists_.speakers = DirectSoundDevices::Speakers();
  if (all || type == kCamera) {
    lists_.cameras.clear();
    camera_->EnumDevices();
    // Cameras are numbered 0, 1, 2 in enumeration order, so after a relisting an index can name a
    // different camera.
    int k = 0;
    for (const auto& [name, moniker] : camera_->cameras()) lists_.cameras.push_back({moniker, name, k++});
  }
}

bool DetectDevice::StartTest(int type, int index) {
  switch (type) {
    case kSpeaker: {
      // The player serves one test at a time: a running microphone test ends first.
      CAudioCaptureWaveIn& microphone = CAudioCaptureWaveIn::GetInstance();
      if (microphone.running()) microphone.StopTest();
      CAudioPlayWaveOut& player = CAudioPlayWaveOut::GetInstance();
      player.SetSource(CAudioPlayWaveOut::kResourceSound, kTestSound);
      // A negative index plays on the default device, and OnSpeakerLevel receives the levels.
      return player.Start(WaveId(index), OnSpeakerLevel);
    }
    case kMicrophone:
      // The microphone plays back on the speaker last chosen through FindDevice, or on the default
      // device while none has been chosen.
      return CAudioCaptureWaveIn::GetInstance().StartTest(WaveId(index), WaveId(playback_speaker_), OnMicLevel);
    case kCamera: {
      // The show message is waited for before Open is given the window. On failure the hide is
      // only posted.
      if (preview_) SendMessageW(preview_, kPreviewShow, 0, 0);
      if (camera_->Open(index, preview_)) return true;
      if (preview_) PostMessageW(preview_, kPreviewHide, 0, 0);
      return false;
    }
    default: ZLOG(Info) << "Detect No def Name Driver!"; return false;
  }
}

void DetectDevice::StopTest(int type) {
  switch (type) {
    case kSpeaker: CAudioPlayWaveOut::GetInstance().Stop(); break;
    case kMicrophone: CAudioCaptureWaveIn::GetInstance().StopTest(); break;
    case kCamera:
      // The camera is stopped before it is closed, and the window is hidden last.
      camera_->Stop();
      camera_->Close();
      if (preview_) PostMessageW(preview_, kPreviewHide, 0, 0);
      break;
    default: ZLOG(Info) << "Stop No def Name Driver!"; break;
  }
}

DeviceEntry DetectDevice::FindDevice(int type, int index) {
  // Speakers and cameras keep the last entry with the index, microphones the first. Finding a
  // speaker also makes it the playback device for later microphone tests. An unknown index leaves
  // that choice unchanged and returns a default DeviceEntry.
  const DeviceEntry* found = nullptr;
  switch (type) {
    case kSpeaker:
      for (const DeviceEntry& d : lists_.speakers)
        if (d.index == index) found = &d;
      if (found) playback_speaker_ = index;
      break;
    case kMicrophone:
      for (const DeviceEntry& d : lists_.microphones)
        if (d.index == index) {
          found = &d;
          break;
        }
      break;
    case kCamera:
      for (const DeviceEntry& d : lists_.cameras)
        if (d.index == index) found = &d;
      break;
    default: break;
  }
  return found ? *found : DeviceEntry();
}

}  // namespace zarn::detect
