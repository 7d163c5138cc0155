// zarn-audio-recorder with test seams, for what this platform's sound stack
// does not do. Arguments:
//   --speaker-monitor  the speaker side records the capture endpoint
//                      "Monitor of <default playback device>", through the
//                      same capture code, instead of the loopback that this
//                      platform refuses
//   --no-wasapi-mic    the WASAPI microphone does not open, so the controller
//                      falls back to waveIn
//   --tick <label>     clicks that check box of the test panel once the window exists
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <thread>
#include <vector>

#include "ServiceUtil/TextConvert.h"
#include "Util/ComPtr.h"
#include "audio-recorder/AudioCapture/CAudioCapture.h"
#include "audio-recorder/apps/capture/CSystemCaptureDevices.h"
#include "audio-recorder/apps/capture/RecorderProgram.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/GlogLinkSink.h"
#include "zarn-utils-tool-win-c/Minidump.h"

namespace {

using namespace zarn;
using namespace zarn::audio;

struct ProgramObjects {
  utils::CMinidump minidump;
  utils::GlogLinkSink link_log;
  ProgramObjects() { SetLinkLogSink(&link_log); }
};
ProgramObjects g_program_objects;

class SeamDevices : public CSystemCaptureDevices {
 public:
  bool speaker_monitor = false;
  bool no_wasapi_mic = false;

  std::unique_ptr<AudioEndpointInfo> DefaultEndpoint(EDataFlow flow, ComPtr<IMMDevice>* device) override {
    if (flow != eRender || !speaker_monitor) return CSystemCaptureDevices::DefaultEndpoint(flow, device);
    std::unique_ptr<AudioEndpointInfo> render = CSystemCaptureDevices::DefaultEndpoint(eRender, nullptr);
    if (!render) return nullptr;
    const std::wstring wanted = L"Monitor of " + render->name;
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDeviceCollection> collection;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                enumerator.PutVoid())) ||
        FAILED(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.Put())))
      return nullptr;
    UINT count = 0;
    collection->GetCount(&count);
    for (UINT i = 0; i < count; ++i) {
      ComPtr<IMMDevice> item;
      if (FAILED(collection->Item(i, item.Put()))) continue;
      auto info = std::make_unique<AudioEndpointInfo>();
      CDeviceManager::FillEndpointInfo(info.get(), item.Get());
      if (info->name != wanted) continue;
      ZLOG(Info) << "seam: the speaker side records " << WideToUtf8(wanted);
      info->isDefault = true;
      speaker_id_ = info->id;
      if (device) *device = std::move(item);
      return info;
    }
    ZLOG(Warn) << "seam: no capture endpoint " << WideToUtf8(wanted);
    return nullptr;
  }

  std::unique_ptr<ISinkCapture> NewWasapiCapture(const AudioEndpointInfo& endpoint, ComPtr<IMMDevice> device) override {
    const bool is_mic = endpoint.flow == eCapture && endpoint.id != speaker_id_;
    if (no_wasapi_mic && is_mic) {
      ZLOG(Info) << "seam: the WASAPI microphone does not open";
      return std::make_unique<CAudioCapture>();  // no device: Init fails
    }
    return CSystemCaptureDevices::NewWasapiCapture(endpoint, std::move(device));
  }

 private:
  std::wstring speaker_id_;  // the monitor handed out as the speaker
};

// Clicks the panel's check boxes with these labels as soon as the window exists.
void ClickWhenReady(std::vector<std::wstring> labels) {
  HWND window = nullptr;
  for (int i = 0; i < 1000 && !window; ++i) {
    window = FindWindowA("RUK-APP", nullptr);
    if (!window) Sleep(10);
  }
  if (!window) return;
  for (const std::wstring& label : labels) {
    HWND box = FindWindowExW(window, nullptr, L"BUTTON", label.c_str());
    if (box) SendMessageW(box, BM_CLICK, 0, 0);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  auto devices = std::make_unique<SeamDevices>();
  std::vector<std::wstring> ticks;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--speaker-monitor") devices->speaker_monitor = true;
    else if (a == L"--no-wasapi-mic") devices->no_wasapi_mic = true;
    else if (a == L"--tick" && i + 1 < argc) ticks.push_back(argv[++i]);
  }
  if (argv) LocalFree(argv);
  std::thread clicker;
  if (!ticks.empty()) clicker = std::thread(ClickWhenReady, ticks);
  const int result = RunAudioRecorder(std::move(devices));
  if (clicker.joinable()) clicker.join();
  return result;
}
