#include "dova-addon/app/LogPurge.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Util/WinHandle.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::dova {

namespace {
constexpr const char* kNamePrefix = "dova-";
constexpr size_t kNamePrefixLength = 5;
constexpr size_t kShortestStamped = 13;  // what follows the prefix in a stamped name

struct FindTraits {
  static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE h) noexcept { return h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { ::FindClose(h); }
};
using UniqueFind = UniqueResource<HANDLE, FindTraits>;
}  // namespace

void DeleteLogFile(const std::string& path) {
  if (DeleteFileA(path.c_str()))
    ZLOG(Info) << "appinfo    delete log file " << path << " success!";
  else
    ZLOG(Info) << "appinfo    delete log file " << path << " failed!|error:" << GetLastError();
}

void PurgeOldLogFiles(const std::string& folder) {
  const std::string now = utils::FormatNowForFileName();
  if (now.empty()) return;
  PurgeOldLogFiles(folder, std::strtoll(now.c_str(), nullptr, 10));
}

void PurgeOldLogFiles(const std::string& folder, int64_t now_ms) {
  WIN32_FIND_DATAA found;
  UniqueFind find(FindFirstFileA((folder + "*.*").c_str(), &found));
  if (!find) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string name = found.cFileName;
    // Only the program's own files: the folder is shared with nothing else, but a stranger's file stays.
    if (name.compare(0, kNamePrefixLength, kNamePrefix) != 0) continue;
    const std::string rest = name.substr(kNamePrefixLength);
    if (rest.size() < kShortestStamped) {
      DeleteLogFile(folder + name);
      continue;
    }
    errno = 0;
    char* end = nullptr;
    const long long stamp = std::strtoll(rest.c_str(), &end, 10);
    if (end == rest.c_str() || errno == ERANGE) continue;  // no stamp: left alone
    if (now_ms - stamp > kLogKeepMs) DeleteLogFile(folder + name);
  } while (FindNextFileA(find.get(), &found));
}

}  // namespace zarn::dova
