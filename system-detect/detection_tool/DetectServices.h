#pragma once
// The device tester and the measuring side the commands use. The program
// installs its implementations before the command engine starts; until then
// (and in programs that install none) the interim ones answer.
#include <memory>

#include "system-detect/detection_tool/IDetectMeasures.h"
#include "system-detect/detection_tool/IDeviceTester.h"

namespace zarn::detect {

class DetectServices {
 public:
  // Call once, before ParseEngine::Start; null keeps the current one.
  static void Install(std::unique_ptr<IDetectMeasures> measures, std::unique_ptr<IDeviceTester> devices);
  static IDetectMeasures& Measures();
  static IDeviceTester& Devices();
};

}  // namespace zarn::detect
