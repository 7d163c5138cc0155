/*
 * Derives the program's log, snapshot and database paths from the host link's directory helpers,
 * widening the first two from the ANSI code page.
 */
#include "system-detect/detection_tool/DetectFolders.h"

#include "ServiceUtil/MessageHandling.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {

std::wstring LogsFolder() { return utils::AnsiToWide(CMessageHandling::GetInstance().GetDir("logs\\", true)); }

std::wstring SnapshotFolder() {
  return utils::AnsiToWide(CMessageHandling::GetInstance().GetDir("toolshelper", false));
}

std::string DetectDbPath() { return CMessageHandling::GetInstance().GetPath("dbFile\\") + "localstore.db"; }

}  // namespace zarn::detect
