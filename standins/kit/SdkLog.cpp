#include "standins/kit/SdkLog.h"

#include <windows.h>

namespace zarn::standin {

SdkLog::~SdkLog() {
  if (file_) fclose(file_);
}

bool SdkLog::SetPath(const std::string& path) {
  int chars = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  if (chars <= 1) return false;
  std::wstring wide(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), chars);
  FILE* file = _wfopen(wide.c_str(), L"ab");
  if (!file) return false;
  std::lock_guard<std::mutex> lock(lock_);
  if (file_) fclose(file_);
  file_ = file;
  return true;
}

void SdkLog::Line(double ms, const std::string& text) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!file_) return;
  fprintf(file_, "%10.1f %s\n", ms, text.c_str());
  fflush(file_);
}

}  // namespace zarn::standin
