/*
 * Deletes the program's old log and dump files from one folder. It lists the folder with a find
 * handle and keeps only non-directory names that hold a dot and start with the prefix. It then
 * deletes each file whose creation time, converted to Unix milliseconds, is at least the age limit
 * before now.
 */
#include "system-detect/apps/CleanOldLogs.h"

#include <windows.h>

#include <cwchar>

#include "Util/WinHandle.h"

namespace zarn::detect {
namespace {

int64_t FileTimeToUnixMs(const FILETIME& ft) {
  int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  // FILETIME counts 100 ns ticks from 1601; subtracting the 1601-to-1970 offset and dividing by
  // 10000 gives Unix milliseconds.
  return (ticks - 116444736000000000LL) / 10000;
}

}  // namespace

void CleanOldLogs(const std::wstring& folder, int64_t now_ms) {
  if (folder.empty()) return;
  DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  // A trailing backslash is not doubled when the search pattern and the file paths are built.
  bool slash = folder.back() == L'\\';
  WIN32_FIND_DATAW fd;
  UniqueFindHandle find(FindFirstFileW((folder + (slash ? L"*.*" : L"\\*.*")).c_str(), &fd));
  if (!find) return;
  const std::wstring prefix(kLogPrefix, kLogPrefix + std::char_traits<char>::length(kLogPrefix));
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::wstring name = fd.cFileName;
    if (name.find(L'.') == std::wstring::npos) continue;
    // Only the program's own files: its log and dump names begin with the prefix.
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (FileTimeToUnixMs(fd.ftCreationTime) <= now_ms - kOldLogAgeMs)
      DeleteFileW((folder + (slash ? L"" : L"\\") + name).c_str());
  } while (FindNextFileW(find.get(), &fd));
}

}  // namespace zarn::detect
