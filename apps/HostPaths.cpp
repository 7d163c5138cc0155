/*
 * Vets names and paths from the host before they become folders or files. SafeSubfolder scans a
 * relative name part by part and rebuilds it with backslashes. FileInsideRoots resolves a path to
 * its full form and accepts it only when it lies strictly beneath one of the roots.
 */
#include "apps/HostPaths.h"

#include <windows.h>

#include <cstring>

#include "ServiceUtil/TextConvert.h"

namespace zarn {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::wstring FullPath(const std::wstring& path) {
  // The first call returns the needed length including the terminator; the second returns the
  // length without it, which resize keeps.
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::wstring();
  std::wstring out(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, &out[0], nullptr);
  out.resize(n);
  return out;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (prefix.empty() || text.size() < prefix.size()) return false;
  // Only prefix.size() characters of each side are compared, ordinally and with case ignored.
  return CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool SafeSubfolder(const std::string& name, std::string* normalized) {
  if (name.empty() || IsSeparator(name[0])) return false;
  std::string out;
  size_t start = 0;
  // The <= lets a final empty part after a trailing separator be seen: "a/" yields "a", while
  // "a//b" fails.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string part = name.substr(start, end - start);
    bool last = end >= name.size();
    if (part.empty()) {
      if (!last) return false;  // "a\\b" or a root
      break;                    // one trailing separator is fine
    }
    if (part == "." || part == ".." || part.back() == '.' || part.back() == ' ') return false;
    for (char c : part) {
      // Control characters below 0x20 and the listed punctuation fail; the colon also stops a
      // drive form such as "c:x".
      if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"|?*", c)) return false;
    }
    if (!out.empty()) out += '\\';
    out += part;
    if (last) break;
    start = end + 1;
  }
  if (out.empty()) return false;
  *normalized = out;
  return true;
}

bool FileInsideRoots(const std::string& path, const std::string& base, const std::vector<std::string>& roots,
                     std::string* full) {
  if (path.empty()) return false;
  std::wstring wide = MultiByteToWide(CP_ACP, path.data(), path.size());
  if (wide.empty()) return false;
  // Relative paths are appended to base as they are, with no separator added between them.
  bool absolute = IsSeparator(path[0]) || (path.size() >= 2 && path[1] == ':');
  if (!absolute) wide = MultiByteToWide(CP_ACP, base.data(), base.size()) + wide;
  // Resolving collapses ".." parts, so the prefix test sees where the path really ends up.
  std::wstring resolved = FullPath(wide);
  if (resolved.empty()) return false;
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    std::wstring r = FullPath(MultiByteToWide(CP_ACP, root.data(), root.size()));
    if (r.empty()) continue;
    // The trailing backslash stops the root C:\pics from matching C:\pics2\a.png.
    if (r.back() != L'\\') r += L'\\';
    // Something must follow the prefix, so the root folder itself is refused.
    if (StartsWithNoCase(resolved, r) && resolved.size() > r.size()) {
      *full = WideToMultiByte(CP_ACP, resolved.data(), resolved.size());
      return true;
    }
  }
  return false;
}

}  // namespace zarn
