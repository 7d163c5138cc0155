#pragma once
// The program's folders under the host's temp folder, made through the host
// link. Folder texts are in the ANSI code page and end with a backslash.
#include <string>

namespace zarn {

// <temp>logs\<own name>\ (created).
std::string GetLogsDir();
// The face-recognition plug-in's log folder beside ours: <logs dir>..\zarn-face-ai\ .
std::string GetFaceAiDirFromLogs();
// <temp>dbFile\localstore.db (the folder created).
std::string GetLocalStoreDbPath();
// <temp><own name>\RecordStorage\ (created): pictures.
std::string GetRecordStorageDir();
// <temp><own name>\zarnmp4\ (created): highlight clips.
std::string GetMp4Dir();
// Drive and folder of a path, e.g. "C:\dir\" of "C:\dir\file.dll".
std::string GetDirOfPath(const std::string& path);

}  // namespace zarn
