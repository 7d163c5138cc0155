/*
 * Builds the program's folder and file paths through the host link's singleton; GetDirOfPath works
 * on a path alone.
 */
#include "Util/AppFolders.h"

#include <stdlib.h>

#include "ServiceUtil/MessageHandling.h"

namespace zarn {

std::string GetLogsDir() { return CMessageHandling::GetInstance().GetDir("logs\\", true); }

std::string GetFaceAiDirFromLogs() { return GetLogsDir() + "..\\zarn-face-ai\\"; }

std::string GetLocalStoreDbPath() { return CMessageHandling::GetInstance().GetPath("dbFile\\") + "localstore.db"; }

std::string GetRecordStorageDir() { return CMessageHandling::GetInstance().GetDir("RecordStorage\\", false); }

std::string GetMp4Dir() { return CMessageHandling::GetInstance().GetDir("zarnmp4\\", false); }

std::string GetDirOfPath(const std::string& path) {
  char drive[_MAX_DRIVE] = {};
  char dir[_MAX_DIR] = {};
  // _splitpath_s fails on a path whose parts overflow the fixed buffers, giving an empty string;
  // for "a\b.txt" the drive is empty and the folder is "a\", giving "a\".
  if (_splitpath_s(path.c_str(), drive, sizeof(drive), dir, sizeof(dir), nullptr, 0, nullptr, 0) != 0)
    return std::string();
  return std::string(drive) + dir;
}

}  // namespace zarn
