/*
 * Converts text between the ANSI code page, UTF-8 and UTF-16 through two Win32 helpers, each
 * called twice: first with no buffer to learn the output length, then to fill a buffer of exactly
 * that size. ANSI and UTF-8 never convert directly; both go through wide text, so a failure in
 * either step yields an empty string. The String and Ptr variants only supply a length, and a null
 * pointer gives an empty result. The Alloc variants pass -1 instead, so the terminator is
 * converted too.
 */
#include "ServiceUtil/TextConvert.h"

#include <climits>
#include <cstring>
#include <cwchar>

namespace zarn {

std::wstring MultiByteToWide(UINT code_page, const char* text, size_t length) {
  // The Win32 calls take an int length, so longer input is refused rather than cut short by the
  // cast; empty input also returns empty, and callers cannot tell it from a failure.
  if (!text || length == 0 || length > INT_MAX) return {};
  int n = MultiByteToWideChar(code_page, 0, text, static_cast<int>(length), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  // A second count that differs from the first means the buffer was not filled as sized, so the
  // partial text is dropped.
  if (MultiByteToWideChar(code_page, 0, text, static_cast<int>(length), out.data(), n) != n) return {};
  return out;
}

std::string WideToMultiByte(UINT code_page, const wchar_t* text, size_t length) {
  if (!text || length == 0 || length > INT_MAX) return {};
  int n = WideCharToMultiByte(code_page, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  if (WideCharToMultiByte(code_page, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr) != n)
    return {};
  return out;
}

std::string AnsiToUtf8(const char* text, size_t length) {
  std::wstring w = MultiByteToWide(CP_ACP, text, length);
  return WideToMultiByte(CP_UTF8, w.data(), w.size());
}
std::string AnsiToUtf8String(const std::string& text) { return AnsiToUtf8(text.data(), text.size()); }
std::string AnsiToUtf8Ptr(const char* text) { return text ? AnsiToUtf8(text, std::strlen(text)) : std::string(); }

std::string Utf8ToAnsi(const char* text, size_t length) {
  std::wstring w = MultiByteToWide(CP_UTF8, text, length);
  return WideToMultiByte(CP_ACP, w.data(), w.size());
}
std::string Utf8ToAnsiString(const std::string& text) { return Utf8ToAnsi(text.data(), text.size()); }
std::string Utf8ToAnsiPtr(const char* text) { return text ? Utf8ToAnsi(text, std::strlen(text)) : std::string(); }

std::wstring Utf8ToWide(const std::string& text) { return MultiByteToWide(CP_UTF8, text.data(), text.size()); }
std::wstring Utf8ToWidePtr(const char* text) {
  return text ? MultiByteToWide(CP_UTF8, text, std::strlen(text)) : std::wstring();
}
std::string WideToUtf8(const std::wstring& text) { return WideToMultiByte(CP_UTF8, text.data(), text.size()); }

std::unique_ptr<wchar_t[]> MultiByteToWideAlloc(UINT code_page, const char* text) {
  if (!text) return nullptr;
  int n = MultiByteToWideChar(code_page, 0, text, -1, nullptr, 0);  // counts the terminator
  if (n <= 0) return nullptr;
  // n already includes the terminator, e.g. 4 for "abc"; the extra zeroed element adds one more
  // terminator beyond it.
  std::unique_ptr<wchar_t[]> out(new wchar_t[static_cast<size_t>(n) + 1]());
  if (MultiByteToWideChar(code_page, 0, text, -1, out.get(), n) == 0) return nullptr;
  return out;
}

std::unique_ptr<char[]> WideToMultiByteAlloc(UINT code_page, const wchar_t* text) {
  if (!text) return nullptr;
  int n = WideCharToMultiByte(code_page, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return nullptr;
  std::unique_ptr<char[]> out(new char[static_cast<size_t>(n) + 1]());
  if (WideCharToMultiByte(code_page, 0, text, -1, out.get(), n, nullptr, nullptr) == 0) return nullptr;
  return out;
}

}  // namespace zarn
