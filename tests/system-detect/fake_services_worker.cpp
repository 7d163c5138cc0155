// zarn-system-detect with known devices and figures: two speakers (one with
// quotes and Chinese in its name), a microphone and a camera; a report with
// fixed figures (and the real logs archive); one process.
#include <windows.h>

#include "system-detect/apps/DetectProgram.h"
#include "system-detect/detection_tool/DetectServices.h"
#include "system-detect/detection_tool/DeviceListJson.h"
#include "system-detect/detection_tool/InterimDetectMeasures.h"
#include "zarn-utils-tool-win-c/Minidump.h"

namespace zarn::test {
namespace {

using namespace detect;

class FakeMeasures : public InterimDetectMeasures {
 public:
  bool Detect(bool student, DetectReport& report) override {
    // The base Detect runs first, so the logs archive it produces is real; the assignments after
    // it overwrite its figures. Its return value is ignored, and this override always reports
    // success.
    InterimDetectMeasures::Detect(student, report);  // the logs archive is real
    report.cpu_now = 12.5;
    report.down_now = 1536;
    // 3.5 × 1024³ gives 3758096384 bytes.
    report.memory_bytes = 3.5 * 1024 * 1024 * 1024;
    report.processors = 4;
    // Two displays: the first flagged true at 1920×1080, the second flagged false at 1280×1024.
    report.displays = {{true, "D1", 1920, 1080}, {false, "D2", 1280, 1024}};
    report.os = "Windows 10 Professional X64";
    return true;
  }
  std::vector<ProcessRecord> ListProcesses() override { return {{"host.exe", 42, "C:\\p\\host.exe", 0, 3}}; }
};

// Serves fixed device lists without touching hardware. Starting a test always succeeds, and
// stopping one, DPI scale and preview rect do nothing.
class FakeDeviceTester : public IDeviceTester {
 public:
  FakeDeviceTester() {
    // This name holds double quotes, single quotes and multibyte UTF-8 bytes, so any code that
    // writes names out meets all three.
    lists_.speakers = {{"{S-1}", "Speaker \"Quote\" 'One' \xe6\x89\xac\xe5\xa3\xb0\xe5\x99\xa8", 2},
                       {"{S-2}", "Speaker Two", 3}};
    lists_.microphones = {{"{M-1}", "Mic", 0}};
    lists_.cameras = {{"@device:pnp:cam", "Cam", 0}};
  }
  bool Operate(const DeviceRequest& request, nlohmann::json& result) override {
    // The list is built by the real BuildDeviceList from the fixed lists, so its output is the one
    // the program would produce for those devices.
    result = BuildDeviceList(request, lists_, 0, false);
    return true;
  }
  // Matches on each entry's index field, not its position in the list. For example, (kSpeaker, 3)
  // gives "Speaker Two". An unknown type or index gives a default-constructed DeviceEntry.
  DeviceEntry FindDevice(int type, int index) override {
    const std::vector<DeviceEntry>* list = type == kSpeaker      ? &lists_.speakers
                                           : type == kMicrophone ? &lists_.microphones
                                           : type == kCamera     ? &lists_.cameras
                                                                 : nullptr;
    if (list)
      for (const DeviceEntry& d : *list)
        if (d.index == index) return d;
    return DeviceEntry();
  }
  bool StartTest(int, int) override { return true; }
  void StopTest(int) override {}
  void SetDpiScale(bool, double, double) override {}
  // The window is only stored, so PreviewWindow returns whatever was last set.
  void SetPreviewWindow(HWND window) override { preview_ = window; }
  HWND PreviewWindow() const override { return preview_; }
  void SetPreviewRect(const RECT&) override {}

 private:
  DeviceLists lists_;
  HWND preview_ = nullptr;
};

}  // namespace
}  // namespace zarn::test

static zarn::utils::CMinidump g_minidump;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The fakes are installed before RunDetectProgram starts, so the program's measures and device
  // tester are these classes.
  zarn::detect::DetectServices::Install(std::make_unique<zarn::test::FakeMeasures>(),
                                        std::make_unique<zarn::test::FakeDeviceTester>());
  return zarn::detect::RunDetectProgram(instance);
}
