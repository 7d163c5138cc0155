/*
 * Fills the detect report with default values except for the logs archive path, and reports zero
 * averages from the performance check.
 */
#include "system-detect/detection_tool/InterimDetectMeasures.h"

#include "system-detect/detection_tool/LogArchive.h"

namespace zarn::detect {

bool InterimDetectMeasures::Detect(bool, DetectReport& report) {
  report = DetectReport();
  report.zip_path = ZipLogs();
  return true;
}

void InterimDetectMeasures::StopPerfCheck(double& cpu_average, double& memory_average) {
  cpu_average = 0;
  memory_average = 0;
}

}  // namespace zarn::detect
