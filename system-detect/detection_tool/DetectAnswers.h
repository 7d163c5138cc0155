#pragma once
// The "data" texts of the detect and snapshot answers. Texts are UTF-8.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "system-detect/detection_tool/DetectReport.h"

namespace zarn::detect {

// value in fixed notation with that many decimals.
std::string FormatFixed(double value, int decimals);
// value with a unit "B/s" to "TB/s" and two decimals. fixed: divided by 1024
// (unit_limit - 1) times; otherwise the largest unit (at most unit_limit) in
// which the value stays above 1.
std::string FormatSpeed(double value, int unit_limit, bool fixed);
// "4.00GB" for 3 to 4 GiB, else e.g. "8.00 GB".
std::string FormatMemory(double bytes);

// The report for the web-app (and inside "detectSnap"), with "zip_path" and "zip_name".
nlohmann::json DetectReportForWebApp(const DetectReport& report, int64_t time);
nlohmann::json DetectReportForSnap(const DetectReport& report, int64_t time);
// The same without the archive.
nlohmann::json DetectReportForMaster(const DetectReport& report, int64_t time);

// {"snap_path": folder, "name": file} of a snapshot path; a path without a
// backslash lies in the program's folder; one ending in a backslash gives two empty texts.
nlohmann::json BuildSnapAnswer(const std::string& path);

}  // namespace zarn::detect
