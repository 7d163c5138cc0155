/*
 * Converts text between the ANSI, UTF-8, wide and OEM code pages, and formats the current time.
 * Narrow-to-narrow conversions go through a wide string: ToWide decodes from a code page, FromWide
 * encodes into one. A null pointer gives an empty result.
 */
#include "zarn-utils-tool-win-c/TextTools.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "ServiceUtil/ClockAndFolders.h"
#include "ServiceUtil/TextConvert.h"

namespace zarn::utils {
namespace {

// The texts are taken up to their first zero, like the C strings they come from.
std::wstring ToWide(UINT code_page, const char* text) {
  // The length comes from strlen, so a std::string with an embedded zero is cut at that zero.
  return text ? zarn::MultiByteToWide(code_page, text, std::strlen(text)) : std::wstring();
}

std::string FromWide(UINT code_page, const wchar_t* text) {
  return text ? zarn::WideToMultiByte(code_page, text, std::wcslen(text)) : std::string();
}

}  // namespace

std::wstring AnsiToWide(const std::string& ansi) { return ToWide(CP_ACP, ansi.c_str()); }
std::wstring AnsiToWide(const char* ansi) { return ToWide(CP_ACP, ansi); }
std::string AnsiToUtf8(const std::string& ansi) { return AnsiToUtf8(ansi.c_str()); }
// The temporary wide string lives until the full expression ends, so its c_str stays valid during
// the FromWide call.
std::string AnsiToUtf8(const char* ansi) { return FromWide(CP_UTF8, ToWide(CP_ACP, ansi).c_str()); }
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
  // Joins the two 32-bit halves into one count of 100-nanosecond ticks since 1601.
  int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  // Subtracts the 1601-to-1970 offset in ticks, then divides by 10000 to get milliseconds. For
  // example, offset plus 10000 ticks gives "1".
  return std::to_string((ticks - 116444736000000000LL) / 10000);
}

std::string ExePathA() { return zarn::GetExeDirUtf8(); }

}  // namespace zarn::utils
