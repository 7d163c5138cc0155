#pragma once
// Start-up removal of the program's own old log and dump files.
#include <cstdint>
#include <string>

namespace zarn::detect {

constexpr const char* kLogPrefix = "detect-";
constexpr int64_t kOldLogAgeMs = 604800000;  // 7 days

// Deletes the files of folder whose name begins with "detect-" and that were
// created at least 7 days before now_ms (ms since 1970). Files without a "."
// in their name and every other file stay; failures are ignored.
void CleanOldLogs(const std::wstring& folder, int64_t now_ms);

}  // namespace zarn::detect
