// Test worker: a program on the shared host link, with the policy named on its
// command line, a real hidden main window and scriptable handlers.
//
//   zarn-link-test-worker --policy video|detect|audio|pen [--log <file>] [--window-delay <ms>]
//   zarn-link-test-worker --folders-out <file>     writes the program-folder functions' results
//
// Handlers read the request's info: {"result": n} answers n; {"replyLater":
// {"status", "info", "delayMs"}} answers -2 and replies from another thread
// (twice: only one may arrive); {"notify": text}, {"notifyText": text} and
// {"message": true} send notifications; {"folders": true} replies with the
// program's folders. The window logs each message and quits on "exit".
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ServiceUtil/ClockAndFolders.h"
#include "ServiceUtil/LinkLog.h"
#include "ServiceUtil/MessageHandling.h"
#include "Util/AppFolders.h"
#include "Util/MessageSender.h"

using nlohmann::json;
using namespace zarn;

namespace {

// Writes each entry as the level number, a bar and the text. It appends and flushes every line so
// the test can read the file while the worker is still running.
class FileSink : public ILinkLogSink {
 public:
  explicit FileSink(const std::string& path) : out_(path, std::ios::app | std::ios::binary) {}
  void Write(LogLevel level, const char*, int, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    out_ << static_cast<int>(level) << "|" << text << "\n";
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

// main sets this pointer. Until then Log writes nothing.
FileSink* g_sink = nullptr;
std::mutex g_threads_mutex;
// Threads started for replyLater are kept here and joined at the end of main.
std::vector<std::thread> g_threads;

void Log(const std::string& text) {
  if (g_sink) g_sink->Write(LogLevel::Info, __FILE__, __LINE__, text);
}

// The smallest QMessage, with a fixed text, used to check that a sent message reaches the host as
// a notification.
class TestMessage : public QMessage {
 public:
  TestMessage() : QMessage("linkTest") {}
  std::string toJson() override { return json{{"messageType", messageType}, {"n", 1}}.dump(); }
};

int Handle(MessageContent* m) {
  Log("handler:" + m->module + ":" + m->action);
  // Parsing without exceptions: info that does not parse gives a discarded value rather than an
  // object, so the handler answers 1.
  json info = json::parse(m->info.empty() ? "{}" : m->info, nullptr, false);
  if (!info.is_object()) return 1;
  CMessageHandling& link = CMessageHandling::GetInstance();
  // notify, notifyText and message can be combined in one request, and each is sent before any
  // reply.
  if (info.contains("notify")) link.SendNotify(info["notify"].get<std::string>());
  if (info.contains("notifyText")) SendNotifyText(info["notifyText"].get<std::string>());
  if (info.value("message", false)) {
    TestMessage message;
    CMessageSender::GetInstance().SendMessage(message);
  }
  if (info.value("folders", false)) {
    json folders = {{"logs", GetLogsDir()},
                    {"faceAi", GetFaceAiDirFromLogs()},
                    {"db", GetLocalStoreDbPath()},
                    {"records", GetRecordStorageDir()},
                    {"mp4", GetMp4Dir()},
                    {"deviceId", link.settings().device_id},
                    {"currentDir", link.settings().current_dir}};
    // The folder reply is sent here, so the handler returns kHandlerRepliesLater, as it does for
    // replyLater.
    link.Reply(m->uuid, folders.dump(), 0);
    return kHandlerRepliesLater;
  }
  if (info.contains("replyLater")) {
    json later = info["replyLater"];
    std::string uuid = m->uuid;
    std::lock_guard<std::mutex> lock(g_threads_mutex);
    // The thread holds its own copies of the reply data and the uuid and does not touch m after
    // the handler returns. It replies after delayMs, then replies again with "second" and 99, and
    // the test expects only the first reply to arrive.
    g_threads.emplace_back([later, uuid] {
      Sleep(later.value("delayMs", 0));
      CMessageHandling::GetInstance().Reply(uuid, later.value("info", ""), later.value("status", 0));
      CMessageHandling::GetInstance().Reply(uuid, "second", 99);
    });
    return kHandlerRepliesLater;
  }
  // With none of the keys above, the handler answers with the request's result, or 0 if it has
  // none.
  return info.value("result", 0);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == CMessageHandling::kHostMessage) {
    auto* m = reinterpret_cast<MessageContent*>(wp);
    // Each host message the window gets is logged with its raw text as a "window:" line, which the
    // test reads back in order.
    Log("window:" + m->module + ":" + m->action + ":" + m->raw);
    // An exit posts the quit message but still returns a result for the message.
    if (m->action == "exit") PostQuitMessage(0);
    json info = json::parse(m->info.empty() ? "{}" : m->info, nullptr, false);
    return info.is_object() ? info.value("result", 0) : 0;
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(hwnd, msg, wp, lp);
}

std::string Arg(int argc, char** argv, const char* name) {
  // A name counts only when a value follows it, and the first match wins. A name given as the last
  // argument reads as an empty text.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name) return argv[i + 1];
  return std::string();
}

int WriteFolders(const std::string& path) {
  json j = {{"exeDir", GetExeDirUtf8()}, {"pluginLog", GetPluginLogDir()}, {"mp4", GetMp4DirW()}};
  std::ofstream(path, std::ios::binary) << j.dump();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folders_out = Arg(argc, argv, "--folders-out");
  // This mode writes the folder results and returns before any log or link setup.
  if (!folders_out.empty()) return WriteFolders(folders_out);

  std::string log_path = Arg(argc, argv, "--log");
  // The sink is static so it lasts until the process ends. Without --log, lines go to NUL and are
  // dropped.
  static FileSink sink(log_path.empty() ? "NUL" : log_path);
  g_sink = &sink;
  SetLinkLogSink(&sink);

  std::string name = Arg(argc, argv, "--policy");
  // Any other or missing policy name gives VideoCall.
  HostLinkPolicy policy = name == "detect"  ? HostLinkPolicy::SystemDetect(&Handle)
                          : name == "audio" ? HostLinkPolicy::AudioRecorder()
                          : name == "pen"   ? HostLinkPolicy::PenBridge()
                                            : HostLinkPolicy::VideoCall();
  // The slots are copied out because the policy is moved into Configure next. Each nonzero slot
  // gets Handle once the window exists.
  std::vector<int> slots;
  for (const ModuleRoute& r : policy.routes)
    if (r.slot) slots.push_back(r.slot);
  // Exit codes 3 and 4 tell which setup step failed.
  if (!CMessageHandling::Configure(std::move(policy))) return 3;

  // The first use of the link connects it, before anything else is set up.
  Log("logs dir:" + GetLogsDir());

  std::string delay = Arg(argc, argv, "--window-delay");
  // --window-delay holds back the window, so requests can arrive before SetWindow is called.
  if (!delay.empty()) Sleep(static_cast<DWORD>(std::stoul(delay)));
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "zarn-link-test-worker";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "link test", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              wc.hInstance, nullptr);
  if (!hwnd) return 4;
  CMessageHandling& link = CMessageHandling::GetInstance();
  link.SetWindow(hwnd);
  for (int slot : slots) link.SetHandler(slot, &Handle);

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  Log("loop end");
  DestroyWindow(hwnd);
  // The reply threads are joined before returning.
  std::lock_guard<std::mutex> lock(g_threads_mutex);
  for (std::thread& t : g_threads) t.join();
  return 0;
}
