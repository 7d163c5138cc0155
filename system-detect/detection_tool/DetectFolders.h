#pragma once
// The detection program's folders, made through the host link (created when missing).
#include <string>

namespace zarn::detect {

// <temp>\logs\zarn-system-detect\ : logs and crash dumps.
std::wstring LogsFolder();
// <temp>\zarn-system-detect\toolshelper : snapshots and log archives (no trailing backslash).
std::wstring SnapshotFolder();
// The store database: <temp>dbFile\localstore.db, in the ANSI code page (as the store classes take it).
std::string DetectDbPath();

}  // namespace zarn::detect
