/*
 * Turns a measured DetectReport into the JSON objects sent back for the detect and snapshot
 * commands, with helpers that render percentages, speeds and memory sizes as text. The three
 * report entry points differ only in whether the archive's folder and file name are added.
 */
#include "system-detect/detection_tool/DetectAnswers.h"

#include <cstdio>

#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {
namespace {

// Splits a path at its last backslash into (folder, name).
bool SplitPath(const std::string& path, std::string& folder, std::string& name) {
  size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos) {
    folder = utils::ExePathA();
    name = path;
    return true;
  }
  if (slash + 1 == path.size()) {
    folder.clear();
    name.clear();
    return false;
  }
  folder = path.substr(0, slash);
  name = path.substr(slash + 1);
  return true;
}

nlohmann::json Report(const DetectReport& r, int64_t time, bool with_archive) {
  // Displays are joined in report order as width*height, e.g. 1920*1080,1280*720. A report with no
  // displays leaves the text empty.
  std::string resolution;
  for (const DisplayInfo& d : r.displays) {
    if (!resolution.empty()) resolution += ",";
    resolution += std::to_string(d.width) + "*" + std::to_string(d.height);
  }
  nlohmann::json j = {
      {"time", time},
      {"cpuRate", FormatFixed(r.cpu_now, 2) + "%"},
      {"downCurrentSpeed", FormatSpeed(r.down_now, 2, true)},
      {"downAverageSpeed", FormatSpeed(r.down_average, 2, true)},
      {"upCurrentSpeed", FormatSpeed(r.up_now, 2, true)},
      {"upAverageSpeed", FormatSpeed(r.up_average, 2, true)},
      {"cpu", r.cpu_name},
      {"cpuNume", r.processors},
      {"memoryRate", FormatFixed(r.memory_now, 2) + "%"},
      {"layout", FormatFixed(r.display_scale, 0) + "%"},
      {"memory", FormatMemory(r.memory_bytes)},
      {"parentdist", FormatFixed(r.parent_free_gb, 0) + "GB"},
      {"parentversion", r.parent_version},
      {"resolution", resolution},
      {"osAndVersion", r.os},
  };
  // On an empty or unsplittable zip path only a log line is written. The keys are still added,
  // holding empty texts.
  if (with_archive) {
    std::string folder, name;
    if (r.zip_path.empty()) {
      ZLOG(Info) << "zip file path exist error";
    } else if (!SplitPath(r.zip_path, folder, name)) {
      ZLOG(Info) << "zip file path exist error";
    }
    j["zip_path"] = folder;
    j["zip_name"] = name;
  }
  return j;
}

}  // namespace

std::string FormatFixed(double value, int decimals) {
  // Builds a printf format from decimals: 2 gives %.2f, so 37.126 prints as 37.13.
  char format[16];
  std::snprintf(format, sizeof(format), "%%.%df", decimals);
  char text[512];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

std::string FormatSpeed(double value, int unit_limit, bool fixed) {
  static const char* const kFormats[] = {"%.02f B/s",  "%.02f B/s",  "%.02f KB/s",
                                         "%.02f MB/s", "%.02f GB/s", "%.02f TB/s"};
  // Example, not fixed, with unit_limit 5: 3000000 is divided to 2929.69, then 2.86, then 0.0028.
  // The last is not above 1, so the kept 2.86 is printed with unit 3 as 2.86 MB/s. Values of 1 or
  // less stay in B/s. Fixed with unit_limit 2 divides once, so 2048 prints as 2.00 KB/s.
  int unit = 0;
  if (fixed) {
    for (int i = 0; i < unit_limit - 1; ++i) value /= 1024;
    unit = unit_limit;
  } else {
    double kept = value;
    for (;;) {
      if (!(value > 1)) {
        value = kept;
        break;
      }
      ++unit;
      // Reaching unit_limit stops after unit_limit - 1 divisions, so a very large value prints in
      // the top unit: 2^50 with limit 5 gives 1024.00 TB/s.
      if (unit == unit_limit) break;
      kept = value;
      value /= 1024;
    }
  }
  // The clamp keeps the index inside the six formats even when unit_limit is above 5.
  if (unit < 0) unit = 0;
  if (unit > 5) unit = 5;
  char text[512];
  std::snprintf(text, sizeof(text), kFormats[unit], value);
  return text;
}

std::string FormatMemory(double bytes) {
  double gib = bytes / 1024 / 1024 / 1024;
  // Totals from 3 to 4 GiB report as 4.00GB. Otherwise the not-fixed speed text has its "/s" cut,
  // so 8 GiB gives 8.00 GB.
  if (gib >= 3.0 && gib <= 4.0) return "4.00GB";
  std::string text = FormatSpeed(bytes, 5, false);
  return text.substr(0, text.size() - 2);
}

// The web-app and snapshot forms build the same object; only the master form leaves out zip_path
// and zip_name.
nlohmann::json DetectReportForWebApp(const DetectReport& report, int64_t time) { return Report(report, time, true); }
nlohmann::json DetectReportForSnap(const DetectReport& report, int64_t time) { return Report(report, time, true); }
nlohmann::json DetectReportForMaster(const DetectReport& report, int64_t time) { return Report(report, time, false); }

nlohmann::json BuildSnapAnswer(const std::string& path) {
  std::string folder, name;
  // A failed split only writes a log line, and the answer then carries the empty texts.
  if (!SplitPath(path, folder, name)) ZLOG(Info) << "Snap file path Exist error";
  return {{"snap_path", folder}, {"name", name}};
}

}  // namespace zarn::detect
