#include "zarn-utils-tool-win-c/TextTools.h"

#include <windows.h>

#include <memory>

namespace zarn::utils {
namespace {

// The texts are taken up to their first zero, like the C strings they come from.
std::wstring ToWide(UINT code_page, const char* text) {
  if (!text) return {};
  int n = MultiByteToWideChar(code_page, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::unique_ptr<wchar_t[]> buf(new wchar_t[static_cast<size_t>(n) + 1]());
  if (MultiByteToWideChar(code_page, 0, text, -1, buf.get(), n) == 0) return {};
  return buf.get();
}

std::string FromWide(UINT code_page, const wchar_t* text) {
  if (!text) return {};
  int n = WideCharToMultiByte(code_page, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::unique_ptr<char[]> buf(new char[static_cast<size_t>(n) + 1]());
  if (WideCharToMultiByte(code_page, 0, text, -1, buf.get(), n, nullptr, nullptr) == 0) return {};
  return buf.get();
}

}  // namespace

std::wstring AnsiToWide(const std::string& ansi) { return ToWide(CP_ACP, ansi.c_str()); }
std::wstring AnsiToWide(const char* ansi) { return ToWide(CP_ACP, ansi); }
std::string AnsiToUtf8(const std::string& ansi) { return AnsiToUtf8(ansi.c_str()); }
std::string AnsiToUtf8(const char* ansi) {
  std::wstring wide = ToWide(CP_ACP, ansi);
  return wide.empty() ? std::string() : FromWide(CP_UTF8, wide.c_str());
}
std::string Utf8ToAnsi(const std::string& utf8) { return Utf8ToAnsi(utf8.c_str()); }
std::string Utf8ToAnsi(const char* utf8) { return FromWide(CP_ACP, ToWide(CP_UTF8, utf8).c_str()); }
std::wstring Utf8ToWide(const std::string& utf8) { return ToWide(CP_UTF8, utf8.c_str()); }
std::wstring Utf8ToWide(const char* utf8) { return ToWide(CP_UTF8, utf8); }
std::string WideToUtf8(const std::wstring& wide) { return FromWide(CP_UTF8, wide.c_str()); }
std::string WideToUtf8(const wchar_t* wide) { return FromWide(CP_UTF8, wide); }
std::string WideToOem(const std::wstring& wide) { return FromWide(CP_OEMCP, wide.c_str()); }
std::string WideToOem(const wchar_t* wide) { return FromWide(CP_OEMCP, wide); }

std::string FormatNowForFileName() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return std::to_string((ticks - 116444736000000000LL) / 10000);
}

std::string ExePathA() {
  wchar_t path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  size_t slash = p.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::string() : WideToUtf8(p.substr(0, slash + 1));
}

}  // namespace zarn::utils
