#pragma once
// Text, time and folder functions of the detection, audio and pen programs.
// A conversion that fails gives an empty result.
#include <string>

namespace zarn::utils {

std::wstring AnsiToWide(const std::string& ansi);
std::wstring AnsiToWide(const char* ansi);
std::string AnsiToUtf8(const std::string& ansi);
std::string AnsiToUtf8(const char* ansi);
std::string Utf8ToAnsi(const std::string& utf8);
std::string Utf8ToAnsi(const char* utf8);
std::wstring Utf8ToWide(const std::string& utf8);
std::wstring Utf8ToWide(const char* utf8);
std::string WideToUtf8(const std::wstring& wide);
std::string WideToUtf8(const wchar_t* wide);
std::string WideToOem(const std::wstring& wide);
std::string WideToOem(const wchar_t* wide);

// Milliseconds since 1970-01-01 00:00 UTC in decimal, e.g. "1577836800000".
std::string FormatNowForFileName();
// The program's folder in UTF-8, with a trailing backslash.
std::string ExePathA();

}  // namespace zarn::utils
