#include "standins/kit/Journal.h"

#include <windows.h>

#include <functional>
#include <vector>

namespace zarn::standin {

std::string EnvironmentText(const char* name) {
  std::wstring wide_name(name, name + strlen(name));
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::string();
  std::vector<wchar_t> value(size);
  DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  if (length == 0 || length >= size) return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
  return text;
}

Journal::Journal() : Journal(EnvironmentText(kPathVariable)) {}

Journal::Journal(const std::string& path) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  start_ = now.QuadPart;
  frequency_ = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
  if (path.empty()) return;
  int chars = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(chars > 0 ? chars : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), chars);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  file_.reset(file);
  std::wstring lock_name = L"Local\\zarn-standin-journal-" + std::to_wstring(std::hash<std::wstring>()(wide));
  file_lock_.reset(CreateMutexW(nullptr, FALSE, lock_name.c_str()));
}

Journal::~Journal() = default;

double Journal::NowMs() const {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart - start_) * 1000.0 / static_cast<double>(frequency_);
}

void Journal::Call(const std::string& name, const nlohmann::json& args, const nlohmann::json& result) {
  Write({{"kind", "call"}, {"name", name}, {"args", args}, {"result", result}});
}

void Journal::Callback(const std::string& name, const nlohmann::json& args) {
  Write({{"kind", "callback"}, {"name", name}, {"args", args}});
}

void Journal::Note(const std::string& name, const nlohmann::json& args) {
  Write({{"kind", "note"}, {"name", name}, {"args", args}});
}

void Journal::Write(nlohmann::json line) {
  if (!file_) return;
  line["t"] = static_cast<double>(static_cast<int64_t>(NowMs() * 10)) / 10;
  line["tid"] = GetCurrentThreadId();
  // Texts from callers may hold any bytes: invalid UTF-8 is replaced, not thrown.
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard<std::mutex> lock(lock_);
  DWORD waited = file_lock_ ? WaitForSingleObject(file_lock_.get(), 5000) : WAIT_FAILED;
  LARGE_INTEGER end{};
  SetFilePointerEx(file_.get(), end, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(file_lock_.get());
}

}  // namespace zarn::standin
