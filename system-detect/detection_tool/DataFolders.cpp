/*
 * Builds the list of allowed data roots and tests whether a path falls inside one of them. Both
 * sides go through the same absolute, backslash-only form, so relative paths and forward slashes
 * compare alike.
 */
#include "system-detect/detection_tool/DataFolders.h"

#include <windows.h>

#include <cwchar>

#include "ServiceUtil/MessageHandling.h"
#include "system-detect/detection_tool/DetectFolders.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {
namespace {

// Calls GetFullPathNameW twice: first with no buffer to get the size including the terminator,
// then to fill the text. The second count excludes the terminator, so the resize trims it. Empty
// input or a failed first call gives an empty text.
std::wstring Absolute(const std::wstring& path) {
  if (path.empty()) return path;
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::wstring();
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
  full.resize(n);
  for (wchar_t& c : full)
    if (c == L'/') c = L'\\';
  return full;
}

void AddRoot(std::vector<std::wstring>& roots, const std::wstring& folder) {
  std::wstring full = Absolute(folder);
  if (full.empty()) return;
  if (full.back() != L'\\') full += L'\\';
  roots.push_back(full);
}

}  // namespace

std::vector<std::wstring> DataFolders::Roots() {
  std::vector<std::wstring> roots;
  const std::string& temp = CMessageHandling::GetInstance().settings().temp_dir;
  if (!temp.empty()) AddRoot(roots, utils::AnsiToWide(temp));
  AddRoot(roots, LogsFolder());
  AddRoot(roots, SnapshotFolder());
  return roots;
}

bool DataFolders::Contains(const std::wstring& path, const std::vector<std::wstring>& roots) {
  std::wstring full = Absolute(path);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  for (const std::wstring& root : roots) {
    if (full.size() > root.size() && _wcsnicmp(full.c_str(), root.c_str(), root.size()) == 0) return true;
  }
  return false;
}

}  // namespace zarn::detect
