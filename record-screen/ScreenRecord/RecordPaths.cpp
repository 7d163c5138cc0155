#include "record-screen/ScreenRecord/RecordPaths.h"

#include <windows.h>

namespace zarn::recscreen {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool IsNameInsideFolder(const std::string& name) {
  if (name.empty()) return true;
  if (IsSeparator(name[0]) || name.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string part = name.substr(start, end - start);
    // Windows ignores trailing dots and blanks: ".. " is "..".
    size_t last = part.find_last_not_of(". ");
    if (!part.empty() && last == std::string::npos && part.find("..") != std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

void CreateSubFolders(const std::string& folder, const std::string& name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsSeparator(name[i])) CreateDirectoryA((folder + name.substr(0, i)).c_str(), nullptr);
  }
}

}  // namespace zarn::recscreen
