// RobotUsbWrapper.dll as the pen vendor builds it (clang in MSVC mode, no C++
// runtime). The SDK object's table and the callbacks' positions are the
// probe's own, not our SDK header: a program built from a header whose order
// drifted from the SDK's calls the wrong entries here, and its receiver gets
// the wrong callbacks. One pen of model 77, 2000 x 1500 units.
//
// Every call into the SDK object is logged as a line "<position> <arguments>"
// to RobotUsbWrapper.log beside the DLL ("unused <position>" for a position the
// program must not call), and "DestroyInstance" at the end. After the
// first Open, a thread of its own reports: device information (position 5,
// firmware 2 1 20 0), state (4: 0 80 3 50), key 10 (19), board modes 0 (39)
// and 1 (45), error 7 (10), upgrade progress 40 (12) and a device arrival (2).
#include "ProbeKernel32.h"
#include "ProbeObjects.h"
#include "ProbeRuntime.h"

namespace {

constexpr int kModel = 77;
constexpr int kWidth = 2000;
constexpr int kHeight = 1500;
constexpr int kDescriptionSize = 524;
constexpr int kExtraSize = 264;
constexpr int kModelOffsetInExtra = 260;
constexpr int kInfoSize = 15;
constexpr int kStateSize = 6;

// Callback positions of the receiver.
constexpr int kOnDeviceChanged = 2;     // (change, value)
constexpr int kOnDeviceState = 4;       // (state record)
constexpr int kOnDeviceInfo = 5;        // (information block)
constexpr int kOnDeviceError = 10;      // (code)
constexpr int kOnUpgradeProgress = 12;  // (percent)
constexpr int kOnKeyEvent = 19;         // (key)
constexpr int kOnDeviceMode = 39;       // (mode)
constexpr int kOnDeviceModeAlt = 45;    // (mode)

probe::LineLog g_log;

void Log(probe::Line& line) { g_log.Write(line.text()); }

// The SDK object: its table first, as the Windows compiler lays an object out.
struct ProbePen {
  void* const* table;
  void* handler;
  void* thread;
  bool connected;
};

unsigned long __stdcall Report(void* self) {
  void* h = static_cast<ProbePen*>(self)->handler;
  if (!h) return 0;
  const uint8_t firmware[kInfoSize] = {2, 1, 20, 0};
  const uint8_t state[kStateSize] = {0, 80, 3, 50};
  probe::CallSlot(h, kOnDeviceInfo, firmware);
  probe::CallSlot(h, kOnDeviceState, state);
  probe::CallSlot(h, kOnKeyEvent, 10);
  probe::CallSlot(h, kOnDeviceMode, 0);
  probe::CallSlot(h, kOnDeviceModeAlt, 1);
  probe::CallSlot(h, kOnDeviceError, 7);
  probe::CallSlot(h, kOnUpgradeProgress, 40);
  probe::CallSlot(h, kOnDeviceChanged, 0, 0);
  return 0;
}

// The object's operations, `this` first (a member call on i686).
void PROBE_MEMBER_CALL SetEventHandler(ProbePen* self, int model, void* handler) {
  probe::Line line;
  Log(line << 0 << model << (handler ? 1 : 0));
  self->handler = handler;
}
int PROBE_MEMBER_CALL Open(ProbePen* self) {
  probe::Line line;
  Log(line << 2);
  self->connected = true;
  if (!self->thread) self->thread = CreateThread(nullptr, 0, &Report, self, 0, nullptr);
  return 0;
}
void PROBE_MEMBER_CALL Close(ProbePen* self) {
  probe::Line line;
  Log(line << 3);
  self->connected = false;
}
bool PROBE_MEMBER_CALL IsConnected(ProbePen* self) {
  probe::Line line;
  Log(line << 4);
  return self->connected;
}
void PROBE_MEMBER_CALL SendCommand(ProbePen*, int code) {
  probe::Line line;
  Log(line << 5 << code);
}
bool PROBE_MEMBER_CALL Upgrade(ProbePen*, const char* mcu_file, const char* ble_file, int model) {
  probe::Line line;
  Log(line << 6 << mcu_file << ble_file << model);
  return true;
}
int PROBE_MEMBER_CALL GetDeviceCount(ProbePen*) {
  probe::Line line;
  Log(line << 8);
  return 1;
}
bool PROBE_MEMBER_CALL GetDeviceExtra(ProbePen*, int index, uint8_t* extra) {
  probe::Line line;
  Log(line << 10 << index);
  for (int i = 0; i < kExtraSize; ++i) extra[i] = 0;
  extra[kModelOffsetInExtra] = kModel;
  return index == 0;
}
bool PROBE_MEMBER_CALL GetDeviceDescription(ProbePen*, int index, uint8_t* description) {
  probe::Line line;
  Log(line << 11 << index);
  for (int i = 0; i < kDescriptionSize; ++i) description[i] = static_cast<uint8_t>(i);
  return index == 0;
}
void PROBE_MEMBER_CALL SetReportFlag(ProbePen*, int flag) {
  probe::Line line;
  Log(line << 18 << flag);
}
int PROBE_MEMBER_CALL GetDeviceWidth(ProbePen*) {
  probe::Line line;
  Log(line << 19);
  return kWidth;
}
int PROBE_MEMBER_CALL GetDeviceHeight(ProbePen*) {
  probe::Line line;
  Log(line << 20);
  return kHeight;
}
void PROBE_MEMBER_CALL SetScale(ProbePen*, float scale) {
  probe::Line line;
  Log(line << 23 << static_cast<int>(scale * 1000));
}
void PROBE_MEMBER_CALL SetDrawArea(ProbePen*, int width, int height) {
  probe::Line line;
  Log(line << 24 << width << height);
}
void PROBE_MEMBER_CALL SetOption26(ProbePen*, int value) {
  probe::Line line;
  Log(line << 26 << value);
}
void PROBE_MEMBER_CALL SetOption27(ProbePen*, int value) {
  probe::Line line;
  Log(line << 27 << value);
}
void PROBE_MEMBER_CALL SetDeviceMode(ProbePen*, int mode) {
  probe::Line line;
  Log(line << 44 << mode);
}
void PROBE_MEMBER_CALL EnableAltMode(ProbePen*, int enable) {
  probe::Line line;
  Log(line << 45 << enable);
}
template <int Position>
void PROBE_MEMBER_CALL Unused(ProbePen*) {
  probe::Line line;
  Log(line << "unused" << Position);
}

// The SDK object's table, one entry per position (an address constant: no
// runtime runs initialisers here).
#define ENTRY(operation) reinterpret_cast<void*>(&operation)
void* const kTable[] = {
    ENTRY(SetEventHandler),       // 0
    ENTRY(Unused<1>),             // 1
    ENTRY(Open),                  // 2
    ENTRY(Close),                 // 3
    ENTRY(IsConnected),           // 4
    ENTRY(SendCommand),           // 5
    ENTRY(Upgrade),               // 6
    ENTRY(Unused<7>),             // 7
    ENTRY(GetDeviceCount),        // 8
    ENTRY(Unused<9>),             // 9
    ENTRY(GetDeviceExtra),        // 10
    ENTRY(GetDeviceDescription),  // 11
    ENTRY(Unused<12>),            // 12
    ENTRY(Unused<13>),            // 13
    ENTRY(Unused<14>),            // 14
    ENTRY(Unused<15>),            // 15
    ENTRY(Unused<16>),            // 16
    ENTRY(Unused<17>),            // 17
    ENTRY(SetReportFlag),         // 18
    ENTRY(GetDeviceWidth),        // 19
    ENTRY(GetDeviceHeight),       // 20
    ENTRY(Unused<21>),            // 21
    ENTRY(Unused<22>),            // 22
    ENTRY(SetScale),              // 23
    ENTRY(SetDrawArea),           // 24
    ENTRY(Unused<25>),            // 25
    ENTRY(SetOption26),           // 26
    ENTRY(SetOption27),           // 27
    ENTRY(Unused<28>),            // 28
    ENTRY(Unused<29>),            // 29
    ENTRY(Unused<30>),            // 30
    ENTRY(Unused<31>),            // 31
    ENTRY(Unused<32>),            // 32
    ENTRY(Unused<33>),            // 33
    ENTRY(Unused<34>),            // 34
    ENTRY(Unused<35>),            // 35
    ENTRY(Unused<36>),            // 36
    ENTRY(Unused<37>),            // 37
    ENTRY(Unused<38>),            // 38
    ENTRY(Unused<39>),            // 39
    ENTRY(Unused<40>),            // 40
    ENTRY(Unused<41>),            // 41
    ENTRY(Unused<42>),            // 42
    ENTRY(Unused<43>),            // 43
    ENTRY(SetDeviceMode),         // 44
    ENTRY(EnableAltMode),         // 45
};
#undef ENTRY

ProbePen g_object;
ProbePen* g_pen = nullptr;

}  // namespace

extern "C" __declspec(dllexport) void* __cdecl GetInstance() {
  if (!g_pen) {
    g_log.BesideThisDll("RobotUsbWrapper.log");
    g_object = ProbePen{kTable, nullptr, nullptr, false};
    g_pen = &g_object;
  }
  return g_pen;
}

// Ends the reporting thread.
extern "C" __declspec(dllexport) void __cdecl DestroyInstance() {
  if (!g_pen) return;
  if (g_pen->thread) {
    WaitForSingleObject(g_pen->thread, probe::kInfinite);
    CloseHandle(g_pen->thread);
  }
  g_log.Write("DestroyInstance");
  g_pen = nullptr;
}
