#pragma once
// Log and dump file names that carry the user's and the lesson's ids. The ids
// come from the host; they must never steer the file into another folder or
// break a quoted path, so path characters and quotes in them become '_'.
#include <cstdint>
#include <string>

namespace zarn {

// The id with \ / : * ? " ' < > | and control characters replaced by '_'.
std::string FileNamePart(const std::string& id);

// <logs dir>video-win-<user>-<lesson>-<ms>-videoPlugin-<version>-log
std::string VideoLogPath(const std::string& logs_dir, const std::string& user_id, const std::string& lesson_id,
                         int64_t start_ms, const std::string& version);

// Name parts for CMinidump::SetDumpPath:
// prefix <logs dir>dump-win-<user>-<lesson>-, suffix -videoPlugin-<version>-dmp.
struct DumpNameParts {
  std::string prefix;
  std::string suffix;
};
DumpNameParts VideoDumpNameParts(const std::string& logs_dir, const std::string& user_id, const std::string& lesson_id,
                                 const std::string& version);

}  // namespace zarn
