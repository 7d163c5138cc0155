#include "deskgrab/ddraw/DDrawMonitorSource.h"

#include <ddraw.h>

#include "deskgrab/IDeskgrab.h"
#include "deskgrab/common/WinScreenFacts.h"
#include "deskgrab/ddraw/DDrawMonitor.h"

namespace deskgrab {

namespace {

struct FoundDevice {
  GUID guid;
  RECT monitor;
};

BOOL CALLBACK OnDevice(GUID* guid, LPSTR, LPSTR, LPVOID context, HMONITOR monitor) {
  // The first entry is the primary display driver with neither; each monitor
  // follows with its own device.
  if (!guid || !monitor) return TRUE;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoA(monitor, &info)) return TRUE;
  try {
    static_cast<std::vector<FoundDevice>*>(context)->push_back(FoundDevice{*guid, info.rcMonitor});
  } catch (...) {
  }
  return TRUE;
}

}  // namespace

int DDrawMonitorSource::Open(std::vector<std::unique_ptr<IDDrawMonitor>>* monitors) {
  namespace code = deskgrab_ddraw_result;
  module_.reset(LoadSystemLibrary(dll_.c_str()));
  if (!module_) return code::kNoDDraw;
  auto enumerate = reinterpret_cast<LPDIRECTDRAWENUMERATEEXA>(
      reinterpret_cast<void*>(GetProcAddress(module_.get(), "DirectDrawEnumerateExA")));
  auto create =
      reinterpret_cast<DirectDrawCreateFn>(reinterpret_cast<void*>(GetProcAddress(module_.get(), "DirectDrawCreate")));
  if (!enumerate || !create) {
    Close();
    return code::kNoDDraw;
  }

  std::vector<FoundDevice> found;
  enumerate(OnDevice, &found, DDENUM_ATTACHEDSECONDARYDEVICES);
  for (const FoundDevice& d : found) {
    std::unique_ptr<DDrawMonitor> m;
    int rc = DDrawMonitor::Create(create, d.guid, d.monitor, &m);
    if (rc != 0) {
      monitors->clear();
      Close();
      return rc;
    }
    monitors->push_back(std::move(m));
  }
  return 0;
}

}  // namespace deskgrab
