#pragma once
// Start-up clean-up of the pen bridge's old log files. Its files are named
// "dova-<milliseconds since 1970>-<version>-log..." and lie in the logs folder.
#include <cstdint>
#include <string>

namespace zarn::dova {

constexpr int64_t kLogKeepMs = 2592000000LL;  // 30 days

// Deletes the "dova-" files of folder (with a trailing '\') whose stamp is
// older than 30 days before now_ms, and those too short to carry a stamp.
void PurgeOldLogFiles(const std::string& folder, int64_t now_ms);
void PurgeOldLogFiles(const std::string& folder);
// DeleteFileA and one log line about the outcome.
void DeleteLogFile(const std::string& path);

}  // namespace zarn::dova
