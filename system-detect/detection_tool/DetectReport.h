#pragma once
// The computer's state as the "detect" and "detectSnap" answers report it.
// Speeds are bytes per second, loads percent; texts are UTF-8.
#include <cstdint>
#include <string>
#include <vector>

namespace zarn::detect {

struct DisplayInfo {
  bool primary = false;
  std::string device;
  int width = 0;
  int height = 0;
};

struct DetectReport {
  double cpu_now = 0;
  double cpu_average = 0;
  double down_now = 0;
  double down_average = 0;
  double up_now = 0;
  double up_average = 0;
  double memory_bytes = 0;
  double memory_now = 0;
  double memory_average = 0;
  double display_scale = 0;  // percent
  int32_t processors = 0;
  int32_t parent_free_gb = 0;
  std::string parent_version;
  std::vector<DisplayInfo> displays;
  std::string os;
  std::string cpu_name;
  std::string zip_path;  // the archive of the logs folder
};

struct ProcessRecord {
  std::string name;
  uint32_t pid = 0;
  std::string path;  // empty when unknown
  int32_t cpu = 0;
  int32_t memory = 0;  // percent of the physical memory
};

}  // namespace zarn::detect
