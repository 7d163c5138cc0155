/*
 * Keeps one process-wide pair of implementations, the measuring side and the device tester, which
 * are built from the interim classes on first use. Install replaces either one, and Measures and
 * Devices return references to whatever is installed.
 */
#include "system-detect/detection_tool/DetectServices.h"

#include "system-detect/detection_tool/InterimDetectMeasures.h"
#include "system-detect/detection_tool/InterimDeviceTester.h"

namespace zarn::detect {
namespace {

struct Installed {
  std::unique_ptr<IDetectMeasures> measures = std::make_unique<InterimDetectMeasures>();
  std::unique_ptr<IDeviceTester> devices = std::make_unique<InterimDeviceTester>();
};

Installed& Services() {
  static Installed installed;
  return installed;
}

}  // namespace

void DetectServices::Install(std::unique_ptr<IDetectMeasures> measures, std::unique_ptr<IDeviceTester> devices) {
  // Replacing an implementation destroys the previous object, so no reference taken earlier from
  // Measures or Devices may still be in use.
  if (measures) Services().measures = std::move(measures);
  if (devices) Services().devices = std::move(devices);
}

IDetectMeasures& DetectServices::Measures() { return *Services().measures; }
IDeviceTester& DetectServices::Devices() { return *Services().devices; }

}  // namespace zarn::detect
