#pragma once
// The folders of the program's own data: its logs folder, the host's temp
// folder and the snapshot folder. Folders the host asks to zip or delete must
// lie inside one of them, so a request cannot reach the user's other files.
#include <string>
#include <vector>

namespace zarn::detect {

class DataFolders {
 public:
  // Full paths, each ending with a backslash.
  static std::vector<std::wstring> Roots();
  // True when path (made absolute, "." and ".." resolved) lies strictly inside one of the roots.
  static bool Contains(const std::wstring& path, const std::vector<std::wstring>& roots);
  static bool Contains(const std::wstring& path) { return Contains(path, Roots()); }
};

}  // namespace zarn::detect
