/*
 * Makes host-supplied ids fit inside a single file name, then assembles the video plugin's log
 * path and dump-name parts from them.
 */
#include "Util/FileNamePart.h"

#include <cstring>

namespace zarn {

std::string FileNamePart(const std::string& id) {
  std::string out = id;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    // The control-character check runs first and also catches '\0', which strchr would otherwise
    // match as its set's terminator; e.g. "a/b:c" becomes "a_b_c".
    if (u < 0x20 || std::strchr("\\/:*?\"'<>|", c)) c = '_';
  }
  return out;
}

std::string VideoLogPath(const std::string& logs_dir, const std::string& user_id, const std::string& lesson_id,
                         int64_t start_ms, const std::string& version) {
  // Only the ids are cleaned; logs_dir and version are used as given.
  return logs_dir + "video-win-" + FileNamePart(user_id) + "-" + FileNamePart(lesson_id) + "-" +
         std::to_string(start_ms) + "-videoPlugin-" + version + "-log";
}

DumpNameParts VideoDumpNameParts(const std::string& logs_dir, const std::string& user_id, const std::string& lesson_id,
                                 const std::string& version) {
  DumpNameParts parts;
  parts.prefix = logs_dir + "dump-win-" + FileNamePart(user_id) + "-" + FileNamePart(lesson_id) + "-";
  parts.suffix = "-videoPlugin-" + version + "-dmp";
  return parts;
}

}  // namespace zarn
