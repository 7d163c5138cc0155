// RobotUsbWrapper.dll as the pen vendor builds it (clang in MSVC mode, no C++
// runtime), from our SDK header: the SDK object is laid out by the Windows
// compiler, and it calls the program's receiver by the callback interface's
// positions. One pen of model 77, 2000 x 1500 units.
//
// Every call into the SDK object is logged as a line "<position> <arguments>"
// to RobotUsbWrapper.log beside the DLL ("unused <position>" for a position the
// program must not call), and "DestroyInstance" at the end. After the
// first Open, a thread of its own reports: device information (position 5,
// firmware 2 1 20 0), state (4: 0 80 3 50), key 10 (19), board modes 0 (39)
// and 1 (45), error 7 (10), upgrade progress 40 (12) and a device arrival (2).
#define ROBOT_USB_API __declspec(dllexport)
#include "ProbeKernel32.h"
#include "ProbeObjects.h"
#include "ProbeRuntime.h"
#include "dova-addon/sdk/RobotUsbWrapper.h"

namespace {

using robot::IRobotEventHandler;

constexpr int kModel = 77;
constexpr int kWidth = 2000;
constexpr int kHeight = 1500;

probe::LineLog g_log;

void Log(probe::Line& line) { g_log.Write(line.text()); }

class ProbePen final : public robot::IRobotUsb {
 public:
  void SetEventHandler(int model, IRobotEventHandler* handler) override {
    probe::Line line;
    Log(line << 0 << model << (handler ? 1 : 0));
    handler_ = handler;
  }
  void Unused1() override { Unused(1); }
  int Open() override {
    probe::Line line;
    Log(line << 2);
    connected_ = true;
    if (!thread_) thread_ = CreateThread(nullptr, 0, &ProbePen::Report, this, 0, nullptr);
    return 0;
  }
  void Close() override {
    probe::Line line;
    Log(line << 3);
    connected_ = false;
  }
  bool IsConnected() override {
    probe::Line line;
    Log(line << 4);
    return connected_;
  }
  void SendCommand(int code) override {
    probe::Line line;
    Log(line << 5 << code);
  }
  bool Upgrade(const char* mcu_file, const char* ble_file, int model) override {
    probe::Line line;
    Log(line << 6 << mcu_file << ble_file << model);
    return true;
  }
  void Unused7() override { Unused(7); }
  int GetDeviceCount() override {
    probe::Line line;
    Log(line << 8);
    return 1;
  }
  void Unused9() override { Unused(9); }
  bool GetDeviceExtra(int index, uint8_t* extra) override {
    probe::Line line;
    Log(line << 10 << index);
    for (int i = 0; i < robot::kDeviceExtraSize; ++i) extra[i] = 0;
    extra[robot::kModelOffsetInExtra] = kModel;
    return index == 0;
  }
  bool GetDeviceDescription(int index, uint8_t* description) override {
    probe::Line line;
    Log(line << 11 << index);
    for (int i = 0; i < robot::kDeviceDescriptionSize; ++i) description[i] = static_cast<uint8_t>(i);
    return index == 0;
  }
  void Unused12() override { Unused(12); }
  void Unused13() override { Unused(13); }
  void Unused14() override { Unused(14); }
  void Unused15() override { Unused(15); }
  void Unused16() override { Unused(16); }
  void Unused17() override { Unused(17); }
  void SetReportFlag(int flag) override {
    probe::Line line;
    Log(line << 18 << flag);
  }
  int GetDeviceWidth() override {
    probe::Line line;
    Log(line << 19);
    return kWidth;
  }
  int GetDeviceHeight() override {
    probe::Line line;
    Log(line << 20);
    return kHeight;
  }
  void Unused21() override { Unused(21); }
  void Unused22() override { Unused(22); }
  void SetScale(float scale) override {
    probe::Line line;
    Log(line << 23 << static_cast<int>(scale * 1000));
  }
  void SetDrawArea(int width, int height) override {
    probe::Line line;
    Log(line << 24 << width << height);
  }
  void Unused25() override { Unused(25); }
  void SetOption26(int value) override {
    probe::Line line;
    Log(line << 26 << value);
  }
  void SetOption27(int value) override {
    probe::Line line;
    Log(line << 27 << value);
  }
  void Unused28() override { Unused(28); }
  void Unused29() override { Unused(29); }
  void Unused30() override { Unused(30); }
  void Unused31() override { Unused(31); }
  void Unused32() override { Unused(32); }
  void Unused33() override { Unused(33); }
  void Unused34() override { Unused(34); }
  void Unused35() override { Unused(35); }
  void Unused36() override { Unused(36); }
  void Unused37() override { Unused(37); }
  void Unused38() override { Unused(38); }
  void Unused39() override { Unused(39); }
  void Unused40() override { Unused(40); }
  void Unused41() override { Unused(41); }
  void Unused42() override { Unused(42); }
  void Unused43() override { Unused(43); }
  void SetDeviceMode(int mode) override {
    probe::Line line;
    Log(line << 44 << mode);
  }
  void EnableAltMode(int enable) override {
    probe::Line line;
    Log(line << 45 << enable);
  }

  // Ends the reporting thread.
  void Stop() {
    if (thread_) WaitForSingleObject(thread_, probe::kInfinite);
    if (thread_) CloseHandle(thread_);
    thread_ = nullptr;
    handler_ = nullptr;
  }

 private:
  void Unused(int position) {
    probe::Line line;
    Log(line << "unused" << position);
  }

  static unsigned long __stdcall Report(void* self) {
    IRobotEventHandler* h = static_cast<ProbePen*>(self)->handler_;
    if (!h) return 0;
    const uint8_t firmware[robot::kDeviceInfoSize] = {2, 1, 20, 0};
    const uint8_t state[robot::kDeviceStateSize] = {0, 80, 3, 50};
    h->OnDeviceInfo(firmware);
    h->OnDeviceState(state);
    h->OnKeyEvent(10);
    h->OnDeviceMode(0);
    h->OnDeviceModeAlt(1);
    h->OnDeviceError(7);
    h->OnUpgradeProgress(40);
    h->OnDeviceChanged(0, 0);
    return 0;
  }

  IRobotEventHandler* handler_ = nullptr;
  void* thread_ = nullptr;
  bool connected_ = false;
};

probe::Storage<ProbePen> g_storage;
ProbePen* g_pen = nullptr;

}  // namespace

extern "C" robot::IRobotUsb* __cdecl GetInstance() {
  if (!g_pen) {
    g_log.BesideThisDll("RobotUsbWrapper.log");
    g_pen = g_storage.Make();
  }
  return g_pen;
}

extern "C" void __cdecl DestroyInstance() {
  if (!g_pen) return;
  g_pen->Stop();
  g_log.Write("DestroyInstance");
  g_pen = nullptr;
}
