#pragma once
// Text conversions between the ANSI code page, UTF-8 and wide (UTF-16) text.
// Texts inside the programs are ANSI; the host, the store path and some SDKs
// take UTF-8. A conversion that fails yields an empty result.
#include <windows.h>

#include <memory>
#include <string>

namespace zarn {

std::string AnsiToUtf8(const char* text, size_t length);
std::string AnsiToUtf8String(const std::string& text);
std::string AnsiToUtf8Ptr(const char* text);

std::string Utf8ToAnsi(const char* text, size_t length);
std::string Utf8ToAnsiString(const std::string& text);
std::string Utf8ToAnsiPtr(const char* text);

std::wstring Utf8ToWide(const std::string& text);
std::wstring Utf8ToWidePtr(const char* text);
std::string WideToUtf8(const std::wstring& text);

// Zero-terminated copies in a new buffer; null on failure.
std::unique_ptr<wchar_t[]> MultiByteToWideAlloc(UINT code_page, const char* text);
std::unique_ptr<char[]> WideToMultiByteAlloc(UINT code_page, const wchar_t* text);

// Helpers the conversions are built from; empty on failure.
std::wstring MultiByteToWide(UINT code_page, const char* text, size_t length);
std::string WideToMultiByte(UINT code_page, const wchar_t* text, size_t length);

}  // namespace zarn
