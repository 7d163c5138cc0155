#pragma once
// Loads ddraw.dll and opens DirectDraw on every monitor it reports.
#include <string>

#include "Util/WinHandle.h"
#include "deskgrab/ddraw/IDDrawMonitor.h"

namespace deskgrab {

class DDrawMonitorSource : public IDDrawMonitorSource {
 public:
  // `dll` is the file name in the system folder ("ddraw.dll").
  explicit DDrawMonitorSource(std::string dll = "ddraw.dll") : dll_(std::move(dll)) {}
  ~DDrawMonitorSource() override { Close(); }

  int Open(std::vector<std::unique_ptr<IDDrawMonitor>>* monitors) override;
  void Close() override { module_.reset(); }

 private:
  std::string dll_;
  zarn::UniqueModule module_;
};

}  // namespace deskgrab
