// The two exports of the stand-in RobotUsbWrapper.dll (see
// dova-addon/sdk/RobotUsbWrapper.def): the one SDK object and its release.
#include <mutex>

#define ROBOT_USB_API
#include "dova-addon/sdk/RobotUsbWrapper.h"
#include "standins/robot/RobotStandInPen.h"

namespace {
std::mutex g_lock;
zarn::standin::RobotStandInPen* g_pen = nullptr;
}  // namespace

extern "C" robot::IRobotUsb* __cdecl GetInstance() {
  std::lock_guard<std::mutex> hold(g_lock);
  try {
    if (!g_pen) g_pen = new zarn::standin::RobotStandInPen();
  } catch (...) {
    return nullptr;  // nothing crosses the DLL boundary
  }
  return g_pen;
}

extern "C" void __cdecl DestroyInstance() {
  zarn::standin::RobotStandInPen* pen;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    pen = g_pen;
    g_pen = nullptr;
  }
  delete pen;
}
