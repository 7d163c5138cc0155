/*
 * Finds the test program's folder, makes and removes scratch folders, and reads and writes whole
 * files in binary mode. MakeTempDir joins the tag, process id, a per-process counter and the tick
 * count, so parallel programs and repeated calls get distinct folders. RemoveTree deletes files,
 * recurses into subfolders and then removes the folder itself, ignoring failures.
 */
#include "tests/support/TestPaths.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "tools/testhost/TestHost.h"

namespace zarn::test {

std::wstring BinDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  // Keeps everything up to and including the last separator: C:\b\t.exe gives C:\b\.
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

std::wstring MakeTempDir(const std::wstring& tag) {
  static std::atomic<int> counter{0};
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring dir = std::wstring(tmp) + L"zarn-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(++counter) + L"-" + std::to_wstring(GetTickCount64());
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + L"\\";
}

void RemoveTree(const std::wstring& dir) {
  std::wstring base = dir;
  // Dropping a trailing separator avoids a doubled one in base\* and base\name.
  if (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((base + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring full = base + L"\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(full);
      else
        DeleteFileW(full.c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(base.c_str());
}

std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << bytes;
  // False when the file could not be opened or the write failed.
  return static_cast<bool>(out);
}

std::string Narrow(const std::wstring& w) { return testhost::Narrow(w); }
std::wstring Widen(const std::string& s) { return testhost::Widen(s); }

}  // namespace zarn::test
