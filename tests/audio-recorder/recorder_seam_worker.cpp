// zarn-audio-recorder with test seams, for what this platform's sound stack
// does not do. Arguments:
//   --speaker-monitor <name>  the speaker side records the capture endpoint
//                      "Monitor of <name>" (the playback device), through the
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
  std::wstring speaker_monitor;  // the playback device whose monitor stands for loopback
  bool no_wasapi_mic = false;

  std::unique_ptr<AudioEndpointInfo> DefaultEndpoint(EDataFlow flow, ComPtr<IMMDevice>* device) override {
    if (flow != eRender || speaker_monitor.empty()) return CSystemCaptureDevices::DefaultEndpoint(flow, device);
    const std::wstring wanted = L"Monitor of " + speaker_monitor;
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

// This process's main window (other recorders may run at the same time).
HWND FindOwnWindow() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND hwnd, LPARAM out) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        char name[32] = {};
        GetClassNameA(hwnd, name, sizeof(name));
        if (pid != GetCurrentProcessId() || std::string(name) != "RUK-APP") return TRUE;
        *reinterpret_cast<HWND*>(out) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Clicks the panel's check boxes with these labels as soon as the window exists.
void ClickWhenReady(std::vector<std::wstring> labels) {
  HWND window = nullptr;
  for (int i = 0; i < 1000 && !window; ++i) {
    window = FindOwnWindow();
    if (!window) Sleep(10);
  }
  if (!window) return;
  for (const std::wstring& label : labels) {
    HWND box = nullptr;
    for (int i = 0; i < 500 && !box; ++i) {  // the panel is made while the window is created
      box = FindWindowExW(window, nullptr, L"BUTTON", label.c_str());
      if (!box) Sleep(10);
    }
    if (box) SendMessageW(box, BM_CLICK, 0, 0);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::wstring speaker_monitor;
  bool no_wasapi_mic = false;
  std::vector<std::wstring> ticks;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--speaker-monitor" && i + 1 < argc)
      speaker_monitor = argv[++i];
    else if (a == L"--no-wasapi-mic")
      no_wasapi_mic = true;
    else if (a == L"--tick" && i + 1 < argc)
      ticks.push_back(argv[++i]);
  }
  if (argv) LocalFree(argv);
  std::thread clicker;
  if (!ticks.empty()) clicker = std::thread(ClickWhenReady, ticks);
  const int result = RunAudioRecorder([=]() -> std::unique_ptr<ICaptureDevices> {
    auto devices = std::make_unique<SeamDevices>();
    devices->speaker_monitor = speaker_monitor;
    devices->no_wasapi_mic = no_wasapi_mic;
    return devices;
  });
  if (clicker.joinable()) clicker.join();
  return result;
}
