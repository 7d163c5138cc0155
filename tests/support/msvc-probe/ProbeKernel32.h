// The few kernel32 functions probes use, declared as the Windows headers do
// (a probe has no Windows SDK). Link with IMPORTS probe_kernel32.def.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {
__declspec(dllimport) void* __stdcall CreateFileA(const char* name, unsigned long access, unsigned long share,
                                                  void* security, unsigned long disposition, unsigned long flags,
                                                  void* template_file);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size, unsigned long* written,
                                              void* overlapped);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
__declspec(dllimport) unsigned long __stdcall GetEnvironmentVariableA(const char* name, char* buffer,
                                                                      unsigned long size);
__declspec(dllimport) unsigned long __stdcall GetModuleFileNameA(void* module, char* buffer, unsigned long size);
__declspec(dllimport) void* __stdcall CreateThread(void* security, size_t stack, unsigned long(__stdcall* start)(void*),
                                                   void* parameter, unsigned long flags, unsigned long* id);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void* handle, unsigned long ms);
__declspec(dllimport) void __stdcall Sleep(unsigned long ms);
}

// The probe DLL's own image (the linker's symbol).
extern "C" char __ImageBase;

namespace probe {

constexpr unsigned long kAppendData = 0x0004;  // FILE_APPEND_DATA
constexpr unsigned long kShareReadWrite = 0x3;
constexpr unsigned long kOpenAlways = 4;
constexpr unsigned long kNormalFile = 0x80;
constexpr unsigned long kInfinite = 0xFFFFFFFF;
inline bool Invalid(void* handle) { return reinterpret_cast<intptr_t>(handle) == -1; }

// A line of text appended to a file (opened and closed each time, so lines
// from several threads never mix and nothing is lost when the process ends).
class LineLog {
 public:
  // The file `name` beside the probe DLL.
  void BesideThisDll(const char* name) {
    unsigned long n = GetModuleFileNameA(&__ImageBase, path_, sizeof(path_));
    if (n == 0 || n >= sizeof(path_)) {
      path_[0] = 0;
      return;
    }
    while (n > 0 && path_[n - 1] != '\\' && path_[n - 1] != '/') --n;
    while (*name && n + 1 < sizeof(path_)) path_[n++] = *name++;
    path_[n] = 0;
  }
  // path: empty for none.
  void SetPath(const char* path) {
    size_t n = 0;
    while (path && path[n] && n + 1 < sizeof(path_)) path_[n] = path[n], ++n;
    path_[n] = 0;
  }
  bool Enabled() const { return path_[0] != 0; }
  void Write(const char* line) {
    if (!Enabled()) return;
    void* f = CreateFileA(path_, kAppendData, kShareReadWrite, nullptr, kOpenAlways, kNormalFile, nullptr);
    if (Invalid(f)) return;
    unsigned long written = 0;
    size_t n = 0;
    while (line[n]) ++n;
    WriteFile(f, line, static_cast<unsigned long>(n), &written, nullptr);
    WriteFile(f, "\n", 1, &written, nullptr);
    CloseHandle(f);
  }

 private:
  char path_[520] = {};
};

// Builds a line of text: words and decimal numbers, separated by spaces.
// 32-bit numbers only: 64-bit division needs the compiler's runtime on i686.
class Line {
 public:
  Line& operator<<(const char* word) {
    Space();
    while (word && *word && n_ + 1 < sizeof(text_)) text_[n_++] = *word++;
    text_[n_] = 0;
    return *this;
  }
  Line& operator<<(long value) {
    char digits[16];
    int d = 0;
    unsigned long v = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do digits[d++] = static_cast<char>('0' + v % 10);
    while ((v /= 10) != 0);
    if (value < 0) digits[d++] = '-';
    Space();
    while (d > 0 && n_ + 1 < sizeof(text_)) text_[n_++] = digits[--d];
    text_[n_] = 0;
    return *this;
  }
  Line& operator<<(int value) { return *this << static_cast<long>(value); }
  const char* text() const { return text_; }

 private:
  void Space() {
    if (n_ > 0 && n_ + 1 < sizeof(text_)) text_[n_++] = ' ';
  }
  char text_[512] = {};
  size_t n_ = 0;
};

}  // namespace probe
