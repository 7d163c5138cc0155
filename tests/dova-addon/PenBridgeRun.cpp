#include "tests/dova-addon/PenBridgeRun.h"

#include "tests/support/TestPaths.h"

namespace zarn::test {

using nlohmann::json;

bool PositionReader::Connect(const std::string& pipe, DWORD timeout_ms) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (GetTickCount64() < end) {
    pipe_.reset(CreateFileA(pipe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (pipe_) break;
    Sleep(20);
  }
  if (!pipe_) return false;
  stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  reader_ = std::thread([this] {
    UniqueHandle done_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE done = done_event.get();
    HANDLE pipe = pipe_.get();
    char buffer[512];
    for (;;) {
      OVERLAPPED io = {};
      io.hEvent = done;
      ResetEvent(done);
      DWORD n = 0;
      if (!ReadFile(pipe, buffer, sizeof(buffer), &n, &io)) {
        if (GetLastError() != ERROR_IO_PENDING) break;
        HANDLE waits[2] = {done, stop_.get()};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
          CancelIo(pipe);
          GetOverlappedResult(pipe, &io, &n, TRUE);
          break;
        }
        if (!GetOverlappedResult(pipe, &io, &n, FALSE)) break;
      }
      if (n == 0) continue;
      std::lock_guard<std::mutex> hold(mutex_);
      bytes_.append(buffer, n);
    }
  });
  return true;
}

void PositionReader::Close() {
  if (stop_) SetEvent(stop_.get());
  if (reader_.joinable()) reader_.join();
  pipe_.reset();
  stop_.reset();
}

std::vector<std::string> PositionReader::Lines() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = bytes_.find('\n', start)) != std::string::npos) {
    lines.push_back(bytes_.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> PositionReader::WaitLines(size_t n, DWORD timeout_ms) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (Lines().size() < n && GetTickCount64() < end) Sleep(10);
  return Lines();
}

PenBridgeRun::PenBridgeRun(const json& scenario)
    : temp(MakeTempDir(L"dova")), session(temp, scenario), worker(BinDir() + L"zarn-dova-addon.exe") {}

PenBridgeRun::~PenBridgeRun() {
  if (!host.WaitExit(0)) host.KillWorker();
  host.Stop();
}

bool PenBridgeRun::Start() {
  testhost::HostOptions options;
  options.worker = worker;
  options.env = session.Environment();
  options.env["zarn-temp-dir"] = Narrow(temp);
  if (!host.Start(options) || !host.WaitConnected(30000)) return false;
  // A loaded machine can be slow to start a program under Wine.
  return WaitEvent({{"processStart", 1}}, 1, 30000);
}

void PenBridgeRun::Send(const std::string& uuid, const std::string& module, const std::string& action,
                        const json& info) {
  json j = {{"version", "1.0.0"}, {"type", 1}, {"uuid", uuid}, {"module", module}, {"action", action}};
  if (!info.is_null()) j["info"] = info;
  host.SendJson("zarn-webapp", "zarn-dova-addon", j.dump());
}

json PenBridgeRun::Call(const std::string& uuid, const std::string& module, const std::string& action,
                        const json& info) {
  Send(uuid, module, action, info);
  json status;
  host.WaitFor(
      [&](const testhost::Received& r) {
        json j = json::parse(r.frame.data, nullptr, false);
        if (!j.is_object() || j.value("type", 0) != 2 || j.value("uuid", "") != uuid) return false;
        status = j["status"];
        return true;
      },
      10000);
  return status;
}

std::vector<json> PenBridgeRun::Events() {
  std::vector<json> events;
  for (const testhost::Received& r : host.Frames()) {
    json j = json::parse(r.frame.data, nullptr, false);
    if (!j.is_object() || j.value("type", 0) != 3 || !j["info"].is_string()) continue;
    events.push_back(json::parse(j["info"].get<std::string>(), nullptr, false));
  }
  return events;
}

bool PenBridgeRun::WaitEvent(const json& e, size_t n, DWORD timeout_ms) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  do {
    size_t seen = 0;
    for (const json& got : Events()) seen += got == e;
    if (seen >= n) return true;
    Sleep(20);
  } while (GetTickCount64() < end);
  return false;
}

std::vector<json> PenBridgeRun::EventsOf(const std::string& key) {
  std::vector<json> out;
  for (const json& e : Events())
    if (e.is_object() && e.contains(key)) out.push_back(e);
  return out;
}

bool PenBridgeRun::Exit(DWORD* code) {
  Send("exit-1", "window", "exit");
  return host.WaitExit(30000, code);
}

std::string PenBridgeRun::PipeName() const { return Narrow(host.pipe_name()); }

std::string PenBridgeRun::LogText() const {
  const std::wstring logs = temp + L"logs\\zarn-dova-addon\\";
  std::string text;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((logs + L"*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return text;
  std::vector<std::wstring> names;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  for (const std::wstring& name : names) text += ReadFileBytes(logs + name);
  return text;
}

bool PenBridgeRun::WaitLog(const std::string& text, size_t n, DWORD timeout_ms) const {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  do {
    const std::string log = LogText();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    if (count >= n) return true;
    Sleep(20);
  } while (GetTickCount64() < end);
  return false;
}

}  // namespace zarn::test
