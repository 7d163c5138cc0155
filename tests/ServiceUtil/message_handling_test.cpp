// The host link in this process, against the test host through a real named
// pipe, with a real hidden window as the program's main window.
#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ServiceUtil/JsonReaders.h"
#include "ServiceUtil/MessageHandling.h"
#include "tests/ServiceUtil/LinkTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tools/testhost/PfFrame.h"
#include "tools/testhost/TestHost.h"

using nlohmann::json;
using namespace zarn;
using zarn::test::LogRecorder;
using zarn::test::TestWindow;
using zarn::test::WaitUntil;
using zarn::testhost::Received;
using zarn::testhost::TestHost;

namespace {

// Handlers that record what they saw and answer what the test scripted.
class Handlers {
 public:
  // result for an action; an action not listed answers 0.
  void Script(const std::string& action, std::vector<int> results) {
    // The mutex guards the script and the log of seen messages, because the handlers made below
    // run on the link's worker while the test thread reads Seen.
    std::lock_guard<std::mutex> lock(mutex_);
    script_[action] = std::move(results);
  }
  MessageHandler Make(const std::string& name) {
    // The handler captures this, so the Handlers object has to outlive every link it was handed
    // to.
    return [this, name](MessageContent* m) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Stores a copy of the message, since the pointer is only used during the call.
      seen_.push_back({name, *m});
      auto it = script_.find(m->action);
      if (it == script_.end() || it->second.empty()) return 0;
      int r = it->second.front();
      // The last scripted result is never removed, so {-1, 4} answers -1 once and 4 on every later
      // call.
      if (it->second.size() > 1) it->second.erase(it->second.begin());
      return r;
    };
  }
  std::vector<std::pair<std::string, MessageContent>> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<int>> script_;
  std::vector<std::pair<std::string, MessageContent>> seen_;
};

// Builds a host message with fixed version 1.0.0; type 1 is a request, and the tests pass 2 for a
// response from the host and 3 for a notification.
json Request(const std::string& uuid, const std::string& module, const std::string& action, json info = json::object(),
             int type = 1) {
  return {{"version", "1.0.0"}, {"type", type}, {"uuid", uuid}, {"module", module}, {"action", action}, {"info", info}};
}

class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared so lines left by earlier tests cannot satisfy this test's Has checks.
    log_ = &LogRecorder::Install();
    log_->Clear();
    temp_ = zarn::test::Narrow(zarn::test::MakeTempDir(L"link"));
  }
  void TearDown() override {
    // The link is destroyed before its temp folder is removed.
    link_.reset();
    zarn::test::RemoveTree(zarn::test::Widen(temp_));
  }
  void Open(HostLinkPolicy policy) {
    ASSERT_TRUE(host_.Start(zarn::testhost::HostOptions{})) << host_.LastError();
    own_ = policy.own_name;
    ServiceSettings s;
    // The link connects to the test host's own pipe rather than one read from the environment.
    s.pipe_name = zarn::test::Narrow(host_.pipe_name());
    s.temp_dir = temp_;
    link_ = std::make_unique<CMessageHandling>(std::move(policy), s);
    // The type 0 frame is the link's answer to the host's hello; Open waits for it so that no test
    // message is sent before the link is connected.
    ASSERT_GE(host_.WaitFor([](const Received& r) { return r.frame.type == 0; }, 5000), 0) << "no hello answer";
  }
  void Send(const json& j, const std::string& from = "zarn-webapp") {
    // Sends the JSON as a message from the given sender to the link's own name.
    ASSERT_TRUE(host_.SendJson(from, own_, j.dump()));
  }
  // The reply to a uuid, or null when none came within the time.
  json WaitReply(const std::string& uuid, DWORD ms = 5000) {
    // WaitFor gives the index of the first matching frame, or a negative value after the timeout.
    int i = host_.WaitFor([&](const Received& r) { return IsReply(r, uuid); }, ms);
    return i < 0 ? json() : json::parse(host_.Frames()[static_cast<size_t>(i)].frame.data);
  }
  int CountReplies(const std::string& uuid) {
    int n = 0;
    for (const auto& r : host_.Frames()) n += IsReply(r, uuid);
    return n;
  }
  // Collects the uuids of replies in the order the host received them, to check the link's answer
  // order.
  std::vector<std::string> ReplyOrder() {
    std::vector<std::string> order;
    for (const auto& r : host_.Frames()) {
      if (r.frame.type != 2) continue;
      json j = json::parse(r.frame.data);
      if (j.value("type", 0) == 2) order.push_back(j["uuid"]);
    }
    return order;
  }
  static bool IsReply(const Received& r, const std::string& uuid) {
    if (r.frame.type != 2) return false;
    // Parsing without exceptions turns unreadable text into a value that is not an object, so such
    // frames count as no reply.
    json j = json::parse(r.frame.data, nullptr, false);
    return j.is_object() && j.value("type", 0) == 2 && j.value("uuid", "") == uuid;
  }

  LogRecorder* log_ = nullptr;
  std::string temp_;
  // The link's own name, used as the destination of every frame the test sends.
  std::string own_;
  TestHost host_;
  std::unique_ptr<CMessageHandling> link_;
};

}  // namespace

// The reply is compared byte for byte: compact JSON with keys sorted, version always 1.0.0, info
// an empty string, status from the handler's result, sent from the link's name to the requester.
TEST_F(Link, ReplyIsACompactSortedFrameToTheRequester) {
  Open(HostLinkPolicy::VideoCall());
  Handlers h;
  h.Script("start", {5});
  link_->SetHandler(1, h.Make("rtc"));
  Send({{"version", "9.9"},
        {"type", 1},
        {"uuid", "u1"},
        {"module", "rtc"},
        {"action", "start"},
        {"info", {{"b", 1}, {"a", {{"y", 2}, {"x", 1}}}}}});
  ASSERT_FALSE(WaitReply("u1").is_null());
  auto frames = host_.Frames();
  std::string expected = zarn::testhost::EncodePfFrame(
      {0, 2, "zarn-video-render", "zarn-webapp",
       "{\"action\":\"start\",\"info\":\"\",\"status\":5,\"type\":2,\"uuid\":\"u1\",\"version\":\"1.0.0\"}", ""});
  // Comparing hex dumps shows the first differing byte when the frame is wrong.
  EXPECT_EQ(zarn::testhost::ToHex(frames.back().raw), zarn::testhost::ToHex(expected));

  auto seen = h.Seen();
  ASSERT_EQ(seen.size(), 1u);
  const MessageContent& m = seen[0].second;
  // The handler gets info as compact text with keys sorted at every depth, not as the host wrote
  // it.
  EXPECT_EQ(m.info, "{\"a\":{\"x\":1,\"y\":2},\"b\":1}");
  EXPECT_EQ(m.version, "1.0.0");  // never taken from the host
  EXPECT_EQ(m.sender, "zarn-webapp");
  EXPECT_EQ(m.type, 1);
  // raw keeps the message as received, including the host's version 9.9.
  EXPECT_EQ(json::parse(m.raw)["version"], "9.9");

  // From the master service: the reply goes back there; its info is not read.
  Send(Request("u2", "rtc", "start", {{"k", 1}}), "zarn-master");
  int i = host_.WaitFor([](const Received& r) { return IsReply(r, "u2"); }, 5000);
  ASSERT_GE(i, 0);
  EXPECT_EQ(host_.Frames()[static_cast<size_t>(i)].frame.dst, "zarn-master");
  // Messages from the master service reach the handler with info left empty.
  EXPECT_EQ(h.Seen()[1].second.info, "");
  EXPECT_EQ(h.Seen()[1].second.sender, "zarn-master");
}

// window goes to the window, rtc to slot 1, util to slot 2 and debug to slot 3; an unknown module
// and a non-exit process message are answered 1 without reaching any handler.
TEST_F(Link, RoutesByModuleAndAnswersByTheHandlersResult) {
  Open(HostLinkPolicy::VideoCall());
  TestWindow window;
  // The window answers show with 3, which becomes the reply's status.
  window.SetResult("show", 3);
  Handlers h;
  h.Script("a1", {1});
  h.Script("a7", {7});
  link_->SetWindow(window.hwnd());
  link_->SetHandler(1, h.Make("slot1"));
  link_->SetHandler(2, h.Make("slot2"));
  link_->SetHandler(3, h.Make("slot3"));
  link_->SetHandler(4, h.Make("slot4"));  // not a slot: ignored

  struct Case {
    std::string uuid, module, action;
    int status;         // -100: no reply expected
    std::string where;  // handler that must see it ("window" or a slot); empty: none
  } cases[] = {
      {"w", "window", "show", 3, "window"}, {"r", "rtc", "a0", 0, "slot1"}, {"u", "util", "a1", 1, "slot2"},
      {"d", "debug", "a7", 7, "slot3"},     {"n", "nothing", "x", 1, ""},   {"p", "process", "restart", 1, ""},
  };
  // All requests are sent before any reply is awaited, so the reply order below reflects the
  // link's processing order.
  for (const Case& c : cases) Send(Request(c.uuid, c.module, c.action));
  // A notification is routed but never answered.
  Send(Request("note", "rtc", "a7", json::object(), 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uuid);
    json reply = WaitReply(c.uuid);
    ASSERT_FALSE(reply.is_null());
    EXPECT_EQ(reply["status"], c.status);
    EXPECT_EQ(reply["action"], c.action);
    EXPECT_EQ(reply["info"], "");
  }
  // Four handler calls: the rtc, util and debug requests plus the notification.
  ASSERT_TRUE(WaitUntil([&] { return h.Seen().size() == 4; }));
  EXPECT_EQ(CountReplies("note"), 0);
  EXPECT_EQ(ReplyOrder(), (std::vector<std::string>{"w", "r", "u", "d", "n", "p"}));
  auto seen = h.Seen();
  EXPECT_EQ(seen[0].first, "slot1");
  EXPECT_EQ(seen[1].first, "slot2");
  EXPECT_EQ(seen[2].first, "slot3");
  // The fourth call is the notification, routed to slot 1 with its type 3 kept.
  EXPECT_EQ(seen[3].first, "slot1");
  EXPECT_EQ(seen[3].second.type, 3);
  // Only the show request reaches the window.
  ASSERT_EQ(window.Messages().size(), 1u);
  // The unknown module is reported at Info level.
  EXPECT_TRUE(log_->Has(LogLevel::Info, "Json Key Abnormal--module is undefined"));
}

// Messages for a target that is not yet set are held in arrival order: a held message blocks those
// behind it, even when their own handler is ready.
TEST_F(Link, RequestsWaitForTheWindowAndTheirHandlerInOrder) {
  Open(HostLinkPolicy::VideoCall());
  TestWindow window;
  window.SetResult("show", 2);
  Handlers h;
  Send(Request("w1", "window", "show"));
  Send(Request("r1", "rtc", "go"));
  Send(Request("u1", "util", "go"));
  // Gives the link time to send any reply before checking that none came.
  host_.WaitQuiet(200, 2000);
  EXPECT_TRUE(ReplyOrder().empty());

  link_->SetWindow(window.hwnd());
  EXPECT_EQ(WaitReply("w1")["status"], 2);
  // util now has a handler, but r1 ahead of u1 has none, so u1 must still wait.
  link_->SetHandler(2, h.Make("util"));  // util is behind the held rtc request
  host_.WaitQuiet(200, 2000);
  EXPECT_EQ(ReplyOrder(), (std::vector<std::string>{"w1"}));
  // Setting the rtc handler releases r1 and then u1 behind it.
  link_->SetHandler(1, h.Make("rtc"));
  ASSERT_FALSE(WaitReply("u1").is_null());
  EXPECT_EQ(ReplyOrder(), (std::vector<std::string>{"w1", "r1", "u1"}));
}

// A result of -1 means not ready: the message stays queued and is offered again on the next
// wake-up, then answered once.
TEST_F(Link, NotReadyMessageIsRetriedAtTheNextWakeUpAndAnsweredOnce) {
  Open(HostLinkPolicy::VideoCall());
  Handlers h;
  // Answers -1 on the first call and 4 on every later one.
  h.Script("wait", {-1, 4});
  link_->SetHandler(1, h.Make("rtc"));
  Send(Request("x", "rtc", "wait"));
  ASSERT_TRUE(WaitUntil([&] { return h.Seen().size() == 1; }));
  host_.WaitQuiet(150, 1000);
  EXPECT_EQ(CountReplies("x"), 0);
  // The next frame wakes the worker: x is seen again, and answered before y.
  Send(Request("y", "rtc", "other"));
  ASSERT_FALSE(WaitReply("y").is_null());
  // x keeps its place at the head of the queue, so its reply comes before y's.
  EXPECT_EQ(ReplyOrder(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(WaitReply("x")["status"], 4);
  auto seen = h.Seen();
  // Three calls: x, x retried, then y.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].second.uuid, "x");
  host_.WaitQuiet(100, 1000);
  EXPECT_EQ(CountReplies("x"), 1);
}

// A result of -2 leaves the request pending until Reply is called; only the first Reply for that
// uuid is sent, and replies to an unknown or empty uuid send nothing.
TEST_F(Link, HandlerAnsweringLaterRepliesExactlyOnce) {
  Open(HostLinkPolicy::VideoCall());
  Handlers h;
  h.Script("query", {-2});
  link_->SetHandler(1, h.Make("rtc"));
  Send(Request("q", "rtc", "query"));
  ASSERT_TRUE(WaitUntil([&] { return h.Seen().size() == 1; }));
  host_.WaitQuiet(150, 1000);
  EXPECT_EQ(CountReplies("q"), 0);
  link_->Reply("q", "{\"users\":[]}", 6);
  // A second Reply for the same uuid must not produce another frame.
  link_->Reply("q", "again", 7);
  link_->Reply("unknown", "x", 0);
  link_->Reply("", "x", 0);
  json reply = WaitReply("q");
  EXPECT_EQ(reply["status"], 6);
  EXPECT_EQ(reply["info"], "{\"users\":[]}");
  host_.WaitQuiet(150, 1000);
  EXPECT_EQ(CountReplies("q"), 1);
  EXPECT_EQ(CountReplies("unknown"), 0);
}

TEST_F(Link, DropsMessagesItCannotServe) {
  Open(HostLinkPolicy::VideoCall());
  Handlers h;
  link_->SetHandler(1, h.Make("rtc"));
  struct Case {
    const char* name;
    json message;
    // The expected text is this prefix followed by the compact form of the dropped message.
    const char* log;  // WARN line that must start this way; null: silent
    const char* from;
  } cases[] = {
      {"type 2.0", {{"uuid", "a"}, {"type", 2.0}, {"module", "rtc"}}, "Json Key Abnormal--type", "zarn-webapp"},
      {"type as text", {{"uuid", "b"}, {"type", "1"}, {"module", "rtc"}}, "Json Key Abnormal--type", "zarn-webapp"},
      {"no uuid", {{"type", 1}, {"module", "rtc"}}, "Json Key Abnormal--uuid is nil", "zarn-webapp"},
      {"uuid as number",
       {{"uuid", 5}, {"type", 1}, {"module", "rtc"}},
       "Json Key Abnormal--uuid is nil",
       "zarn-master"},
      {"other sender", Request("c", "rtc", "go"), nullptr, "zarn-somebody"},
  };
  for (const Case& c : cases) Send(c.message, c.from);
  // A raw frame from the web app is not a message either.
  ASSERT_TRUE(host_.SendFrame({0, 1, "zarn-webapp", own_, Request("d", "rtc", "go").dump(), ""}));
  // Messages are handled in order, so once last is answered every earlier case has been handled.
  Send(Request("last", "rtc", "go"));
  ASSERT_FALSE(WaitReply("last").is_null());
  // Only last reached the handler.
  EXPECT_EQ(h.Seen().size(), 1u);
  EXPECT_EQ(ReplyOrder(), (std::vector<std::string>{"last"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.log) {
      EXPECT_TRUE(log_->Has(LogLevel::Warn, c.log + CompactJson(c.message)));
    }
  }
  // Only the "Receive:" line mentions a stranger.
  for (const auto& line : log_->Lines())
    if (line.first != LogLevel::Debug) {
      // Non-debug lines must not name an unknown sender.
      EXPECT_EQ(line.second.find("zarn-somebody"), std::string::npos);
    }
}

TEST_F(Link, InfoArrivesAsTextOnlyWhenItIsAnObject) {
  Open(HostLinkPolicy::VideoCall());
  Handlers h;
  link_->SetHandler(2, h.Make("util"));
  // A text info is not passed on: the handler sees an empty string.
  Send(Request("s", "util", "a", "just text"));
  // An object info arrives as compact text with sorted keys, and non-ASCII text stays in the UTF-8
  // it was sent in.
  Send(Request("o", "util", "b", {{"z", 1}, {"a", "é"}}));
  ASSERT_FALSE(WaitReply("o").is_null());
  auto seen = h.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].second.info, "");
  EXPECT_EQ(seen[1].second.info, "{\"a\":\"é\",\"z\":1}");  // UTF-8 as sent
}

// A type 2 message from the host is neither routed nor answered; it only shows up in the log.
TEST_F(Link, ResponsesFromTheHostAreOnlyLogged) {
  Open(HostLinkPolicy::VideoCall());
  Handlers h;
  link_->SetHandler(1, h.Make("rtc"));
  json response = Request("resp", "rtc", "go", json::object(), 2);
  Send(response);
  Send(Request("after", "rtc", "go"));
  ASSERT_FALSE(WaitReply("after").is_null());
  EXPECT_EQ(h.Seen().size(), 1u);
  EXPECT_EQ(CountReplies("resp"), 0);
  // Info line: sender, a space and the message as sent.
  EXPECT_TRUE(log_->Has(LogLevel::Info, "zarn-webapp " + response.dump()));
  EXPECT_TRUE(log_->Has(LogLevel::Debug, "Receive:zarn-webapp " + response.dump()));
}

TEST_F(Link, OutgoingInfoIsConvertedFromTheAnsiCodePage) {
  // The conversion checked here depends on the ANSI code page, so the test requires 1252 before
  // anything else runs.
  ASSERT_EQ(GetACP(), 1252u);  // the tests' code page: the bytes below are Western European
  Open(HostLinkPolicy::VideoCall());
  Handlers h;
  h.Script("q", {-2});
  link_->SetHandler(1, h.Make("rtc"));
  Send(Request("q", "rtc", "q"));
  ASSERT_TRUE(WaitUntil([&] { return h.Seen().size() == 1; }));
  // The code-page byte in the reply text must reach the host converted to UTF-8.
  link_->Reply("q", "caf\xE9", 0);
  EXPECT_EQ(WaitReply("q")["info"], "caf\xC3\xA9");

  // A notification goes to the web app as type 3 with a fresh uuid, its text converted the same
  // way.
  link_->SendNotify("na\xEFve");
  // Found by its type in the text, since its uuid is not known in advance.
  int i = host_.WaitFor([](const Received& r) { return r.frame.data.find("\"type\":3") != std::string::npos; }, 5000);
  ASSERT_GE(i, 0);
  Received note = host_.Frames()[static_cast<size_t>(i)];
  EXPECT_EQ(note.frame.dst, "zarn-webapp");
  // Keys sorted, the uuid in NewGuidString's shape, and no status or action members.
  std::regex shape(
      "\\{\"info\":\"na\xC3\xAFve\",\"type\":3,\"uuid\":\"[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}"
      "\","
      "\"version\":\"1\\.0\\.0\"\\}");
  EXPECT_TRUE(std::regex_match(note.frame.data, shape)) << note.frame.data;
}

// exit clears the queue, pending replies, the window and the handler slots; later messages then
// wait for a new window or handler.
TEST_F(Link, ExitClearsQueuePendingRepliesWindowAndSlots) {
  Open(HostLinkPolicy::VideoCall());
  TestWindow window;
  // Even a not-ready result must not keep the exit in the queue.
  window.SetResult("exit", -1);  // even "not ready" must not keep the exit queued
  Handlers h;
  h.Script("later", {-2});
  link_->SetWindow(window.hwnd());
  link_->SetHandler(1, h.Make("rtc"));
  Send(Request("pending", "rtc", "later"));
  ASSERT_TRUE(WaitUntil([&] { return h.Seen().size() == 1; }));
  Send(Request("bye", "window", "exit"));
  ASSERT_TRUE(WaitUntil([&] { return window.Messages().size() == 1; }));
  Send(Request("w-after", "window", "show"));
  Send(Request("r-after", "rtc", "go"));
  host_.WaitQuiet(200, 2000);
  // Sends nothing, because the exit dropped the pending record for this uuid.
  link_->Reply("pending", "late", 0);  // its pending record is gone
  link_->SetWindow(window.hwnd());     // wakes the worker: only w-after may run now
  ASSERT_FALSE(WaitReply("w-after").is_null());
  host_.WaitQuiet(150, 1000);
  // pending, bye and r-after get no replies; only w-after is answered.
  EXPECT_EQ(ReplyOrder(), (std::vector<std::string>{"w-after"}));
  auto seen = window.Messages();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].action, "show");
  // Slot 1 was emptied by the exit, so r-after stays held and the handler sees only the first
  // request.
  EXPECT_EQ(h.Seen().size(), 1u);  // the slot was emptied: r-after stays held
}

// An "exit" that comes before the window exists waits for it like any window
// message, instead of being dropped by its own clearing.
TEST(LinkExit, ExitBeforeTheWindowWaitsForIt) {
  // Runs once with each module that can carry exit.
  for (const char* module : {"window", "process"}) {
    SCOPED_TRACE(module);
    TestHost host;
    ASSERT_TRUE(host.Start(zarn::testhost::HostOptions{}));
    ServiceSettings s;
    s.pipe_name = zarn::test::Narrow(host.pipe_name());
    CMessageHandling link(HostLinkPolicy::AudioRecorder(), s);
    ASSERT_GE(host.WaitFor([](const Received& r) { return r.frame.type == 0; }, 5000), 0);
    // exit arrives before any window is set, so it is held like any other window message.
    ASSERT_TRUE(host.SendJson("zarn-webapp", "zarn-audio-recorder", Request("bye", module, "exit").dump()));
    ASSERT_TRUE(host.SendJson("zarn-webapp", "zarn-audio-recorder", Request("behind", "window", "show").dump()));
    host.WaitQuiet(200, 2000);
    TestWindow window;
    link.SetWindow(window.hwnd());
    ASSERT_TRUE(WaitUntil([&] { return window.Messages().size() == 1; }));
    host.WaitQuiet(150, 1000);
    EXPECT_EQ(window.Messages()[0].module, module);
    // Delivering exit clears the queue, so behind never reaches the window.
    EXPECT_EQ(window.Messages().size(), 1u);  // "behind" was dropped with the queue
    EXPECT_EQ(host.Frames().size(), 1u);      // the hello answer only: no replies
  }
}

TEST_F(Link, HandlerThatThrowsIsAnsweredWithStatusOne) {
  Open(HostLinkPolicy::VideoCall());
  // A handler that throws must not stop the link.
  link_->SetHandler(1, [](MessageContent*) -> int { throw std::runtime_error("boom"); });
  Send(Request("t", "rtc", "go"));
  EXPECT_EQ(WaitReply("t")["status"], 1);
}

// ---- what differs between the programs ----------------------------------

namespace {

// One program's expected behaviour: slot 0 means its own module goes to an engine handler passed
// to the policy; stop_on_loss means a lost pipe sends stop before exit; send_data_log says whether
// sends are logged at Debug; temp_dir_text is the program's warning for a missing folder.
struct ProgramCase {
  const char* name;
  std::function<HostLinkPolicy(Handlers&)> policy;
  std::string module;  // the program's own module word
  int slot;            // 0: routed straight to the program's engine
  bool stop_on_loss;
  bool send_data_log;
  const char* temp_dir_text;
};

// Each policy is built from a Handlers object so the detection engine can record what it sees.
std::vector<ProgramCase> Programs() {
  return {
      {"video call", [](Handlers&) { return HostLinkPolicy::VideoCall(); }, "util", 2, true, false, "logs dir is nil"},
      {"detection", [](Handlers& h) { return HostLinkPolicy::SystemDetect(h.Make("engine")); }, "util", 0, false, true,
       "temp dir is nil"},
      {"audio recorder", [](Handlers&) { return HostLinkPolicy::AudioRecorder(); }, "capture", 1, true, true,
       "logs dir is nil"},
      {"pen bridge", [](Handlers&) { return HostLinkPolicy::PenBridge(); }, "util", 1, true, true, "temp dir is nil"},
  };
}

}  // namespace

// Each program gets a fresh host and link; its own module, a later-answered request, a foreign
// module, process restart and a lost pipe are checked in turn.
TEST_F(Link, EachProgramsPolicyOnTheWire) {
  for (const ProgramCase& p : Programs()) {
    SCOPED_TRACE(p.name);
    log_->Clear();
    Handlers h;
    h.Script("later", {-2});
    HostLinkPolicy policy = p.policy(h);
    std::string own = policy.own_name;
    TestHost host;
    ASSERT_TRUE(host.Start(zarn::testhost::HostOptions{}));
    ServiceSettings s;
    s.pipe_name = zarn::test::Narrow(host.pipe_name());
    auto link = std::make_unique<CMessageHandling>(std::move(policy), s);
    TestWindow window;
    link->SetWindow(window.hwnd());
    // Detection has slot 0 and gets its engine through the policy instead.
    if (p.slot) link->SetHandler(p.slot, h.Make("slot"));
    ASSERT_GE(host.WaitFor([](const Received& r) { return r.frame.type == 0; }, 5000), 0);
    // The hello answer comes from the program's own name.
    EXPECT_EQ(host.Frames()[0].frame.src, own);

    auto send = [&](const json& j) { ASSERT_TRUE(host.SendJson("zarn-webapp", own, j.dump())); };
    auto reply = [&](const std::string& uuid) {
      int i = host.WaitFor([&](const Received& r) { return IsReply(r, uuid); }, 5000);
      return i < 0 ? json() : json::parse(host.Frames()[static_cast<size_t>(i)].frame.data);
    };
    // The program's own module, and a handler that answers later by itself.
    send(Request("m", p.module, "go"));
    // go is not scripted, so the handler answers 0.
    EXPECT_EQ(reply("m")["status"], 0);
    send(Request("l", p.module, "later"));
    // Two calls so far: m and l, both reaching h through a slot or the engine.
    ASSERT_TRUE(WaitUntil([&] { return h.Seen().size() == 2; }));
    link->Reply("l", "{\"code\":200}", 0);
    EXPECT_EQ(reply("l")["info"], "{\"code\":200}");
    // Modules of the other programs are not routed here.
    const char* foreign = p.module == "capture" ? "util" : "capture";
    send(Request("f", foreign, "go"));
    EXPECT_EQ(reply("f")["status"], 1);
    // "process" other than "exit": the pen bridge hands it to its window, the others answer 1.
    send(Request("p", "process", "restart"));
    // Only the pen bridge hands a non-exit process message to its window; the others answer 1.
    EXPECT_EQ(reply("p")["status"], std::string(p.name) == "pen bridge" ? 0 : 1);
    EXPECT_EQ(window.Messages().size(), std::string(p.name) == "pen bridge" ? 1u : 0u);
    // The "SendData:" debug line.
    EXPECT_EQ(log_->HasPrefix(LogLevel::Debug, "SendData:zarn-webapp {\"action\":\"go\""), p.send_data_log);

    // A lost pipe becomes "stop" (where the program wants it) and "exit" for the window.
    size_t before = window.Messages().size();
    host.ClosePipe();
    // The pipe loss yields either stop then exit, or exit alone.
    ASSERT_TRUE(WaitUntil([&] { return window.Messages().size() == before + (p.stop_on_loss ? 2 : 1); }));
    // A short pause lets any extra window message arrive before the exact count is checked.
    Sleep(100);
    auto seen = window.Messages();
    ASSERT_EQ(seen.size(), before + (p.stop_on_loss ? 2 : 1));
    if (p.stop_on_loss) {
      EXPECT_EQ(seen[before].action, "stop");
      EXPECT_EQ(seen[before].raw, "pipe disconnect,stop capture");
      ++before;
    }
    EXPECT_EQ(seen[before].action, "exit");
    EXPECT_EQ(seen[before].raw, "pipe disconnect,exit app");
    EXPECT_EQ(seen[before].module, "window");
    // The exit made for a lost pipe is a notification to the window module with no uuid and its
    // reason in raw.
    EXPECT_EQ(seen[before].type, 3);
    EXPECT_EQ(seen[before].uuid, "");
  }
}

// In the detection program the engine still receives util messages after exit, and exit itself
// gets no reply.
TEST_F(Link, DetectionEngineStaysRoutedAfterExit) {
  Handlers h;
  Open(HostLinkPolicy::SystemDetect(h.Make("engine")));
  TestWindow window;
  link_->SetWindow(window.hwnd());
  Send(Request("bye", "window", "exit"));
  ASSERT_TRUE(WaitUntil([&] { return window.Messages().size() == 1; }));
  Send(Request("u", "util", "detect"));
  EXPECT_EQ(WaitReply("u")["status"], 0);
  EXPECT_EQ(CountReplies("bye"), 0);
}

// ---- settings, folders, GUIDs, command info ------------------------------

TEST(LinkSettings, MissingVariablesAreLoggedWithEachProgramsText) {
  LogRecorder& log = LogRecorder::Install();
  // The pipe name is set but empty, which counts as missing.
  std::map<std::string, std::string> env = {{"zarn-pipe-name", ""}, {"zarn-current-dir", "C:\\app"}};
  env["zarn-device-id"] = std::string(5000, 'x');  // too long for the buffer: empty, not logged
  // Mimics the Windows environment-read contract: 0 when missing or empty, the needed size plus
  // one when the buffer is too small, otherwise the length copied.
  auto reader = [&](const char* name, char* buffer, DWORD size) -> DWORD {
    auto it = env.find(name);
    if (it == env.end() || it->second.empty()) return 0;
    if (it->second.size() >= size) return static_cast<DWORD>(it->second.size() + 1);
    memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return static_cast<DWORD>(it->second.size());
  };
  Handlers h;
  for (const ProgramCase& p : Programs()) {
    SCOPED_TRACE(p.name);
    log.Clear();
    HostLinkPolicy policy = p.policy(h);
    ServiceSettings s = CMessageHandling::ReadEnvironment(policy, reader);
    EXPECT_EQ(s.pipe_name, "");
    EXPECT_EQ(s.device_id, "");
    EXPECT_EQ(s.temp_dir, "");
    EXPECT_EQ(s.current_dir, "C:\\app");
    EXPECT_EQ(s.own_name, policy.own_name);
    std::vector<std::string> warns;
    for (const auto& l : log.Lines())
      if (l.first == LogLevel::Warn) warns.push_back(l.second);
    // Exactly two warnings in this order: the pipe name, then the program's own text for the
    // missing folder; the oversized device id is not logged.
    EXPECT_EQ(warns, (std::vector<std::string>{"pipe name is nil", p.temp_dir_text}));
  }
}

// A null subfolder gives the temp folder itself; with true the subfolder gets the program's name
// inside it, with false the program's name comes first; GetPath adds no name. Each folder on the
// path is created.
TEST(LinkFolders, DirsAreMadeUnderTheTempFolderOrTheProgramsFolder) {
  std::string temp = zarn::test::Narrow(zarn::test::MakeTempDir(L"dirs"));
  ServiceSettings s;
  s.temp_dir = temp;
  CMessageHandling link(HostLinkPolicy::VideoCall(), s);
  auto exists = [](const std::string& dir) {
    DWORD a = GetFileAttributesA(dir.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  };
  EXPECT_EQ(link.GetDir(nullptr, true), temp);
  EXPECT_EQ(link.GetDir("logs\\", true), temp + "logs\\zarn-video-render\\");
  EXPECT_TRUE(exists(temp + "logs\\"));
  EXPECT_TRUE(exists(temp + "logs\\zarn-video-render\\"));
  EXPECT_EQ(link.GetDir("RecordStorage\\", false), temp + "zarn-video-render\\RecordStorage\\");
  EXPECT_TRUE(exists(temp + "zarn-video-render\\RecordStorage\\"));
  EXPECT_EQ(link.GetPath("dbFile\\"), temp + "dbFile\\");
  EXPECT_TRUE(exists(temp + "dbFile\\"));
  zarn::test::RemoveTree(zarn::test::Widen(temp));

  CMessageHandling no_temp(HostLinkPolicy::AudioRecorder(), ServiceSettings{});
  // Without a temp folder, the program's binary folder is used.
  EXPECT_EQ(no_temp.GetDir(nullptr, false), zarn::test::Narrow(zarn::test::BinDir()));
}

// Without a pipe name, sends report success, nothing is queued, and a single warning is logged
// however many frames are dropped.
TEST(LinkWithoutPipe, FramesAreDroppedWithOneLogLine) {
  // No pipe name: no link will ever carry a frame, so none may pile up.
  LogRecorder& log = LogRecorder::Install();
  log.Clear();
  CMessageHandling link(HostLinkPolicy::VideoCall(), ServiceSettings{});
  for (int i = 0; i < 3; ++i) {
    link.SendNotify("{\"n\":" + std::to_string(i) + "}");
    EXPECT_TRUE(link.Send({{"i", i}}, "zarn-webapp"));
  }
  int dropped = 0;
  for (const auto& l : log.Lines())
    if (l.second == "no pipe: frames to the host are dropped") {
      ++dropped;
      EXPECT_EQ(l.first, LogLevel::Warn);
    }
  EXPECT_EQ(dropped, 1);
}

TEST(LinkLog, LinesOfDisabledLevelsAreNotBuilt) {
  struct QuietDebug : ILinkLogSink {
    void Write(LogLevel level, const char*, int, const std::string& text) override { lines.emplace_back(level, text); }
    bool Enabled(LogLevel level) const override { return level != LogLevel::Debug; }
    std::vector<std::pair<LogLevel, std::string>> lines;
  } sink;
  ILinkLogSink* previous = GetLinkLogSink();
  SetLinkLogSink(&sink);
  int built = 0;
  auto expensive = [&] { return ++built; };
  // Debug is disabled by the sink, so this stream expression must not be evaluated at all.
  ZARN_LINK_LOG(LogLevel::Debug, "Receive:" << expensive());
  ZARN_LINK_LOG(LogLevel::Warn, "pipe name is nil" << expensive());
  SetLinkLogSink(previous);
  // Only the Warn line built its text.
  EXPECT_EQ(built, 1);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].second, "pipe name is nil1");
}

TEST(LinkGuid, NewGuidStringsAreDistinctAndShaped) {
  // Upper-case hex in every group but the third, which is lower case.
  std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  std::string a = CMessageHandling::NewGuidString();
  std::string b = CMessageHandling::NewGuidString();
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  EXPECT_NE(a, b);
}

// Each reading decides which members of info are kept and in which field; fields left unset stay
// -1 or empty.
TEST(LinkCommandInfo, EachReadingOfTypeAndData) {
  struct Case {
    const char* name;
    CommandInfoReading reading;
    json info;
    bool ok;
    std::string type;
    int type_int, data_int;
    std::string data_text;
    json data;
  } cases[] = {
      {"video: text and number",
       CommandInfoReading::kVideoCall,
       {{"type", "move"}, {"data", 12}},
       true,
       "move",
       -1,
       12,
       "",
       nullptr},
      {"video: object data",
       CommandInfoReading::kVideoCall,
       {{"type", "size"}, {"data", {{"w", 1}}}},
       true,
       "size",
       -1,
       -1,
       "",
       {{"w", 1}}},
      {"video: text data",
       CommandInfoReading::kVideoCall,
       {{"type", "title"}, {"data", "abc"}},
       true,
       "title",
       -1,
       -1,
       "abc",
       nullptr},
      {"video: numeric type is not text", CommandInfoReading::kVideoCall, {{"type", 3}}, true, "", -1, -1, "", nullptr},
      {"video: array data is not kept",
       CommandInfoReading::kVideoCall,
       {{"data", {1, 2}}},
       true,
       "",
       -1,
       -1,
       "",
       nullptr},
      {"video: null info", CommandInfoReading::kVideoCall, nullptr, true, "", -1, -1, "", nullptr},
      {"video: info not an object", CommandInfoReading::kVideoCall, json::array({1}), false, "", -1, -1, "", nullptr},
      {"tool: numeric type",
       CommandInfoReading::kTypedOrText,
       {{"type", 2}, {"data", {1, 2}}},
       true,
       "",
       2,
       -1,
       "",
       {1, 2}},
      {"tool: text type, object data",
       CommandInfoReading::kTypedOrText,
       {{"type", "t"}, {"data", {{"a", 1}}}},
       true,
       "t",
       -1,
       -1,
       "",
       {{"a", 1}}},
      {"tool: info not an object", CommandInfoReading::kTypedOrText, "text", false, "", -1, -1, "", nullptr},
      {"pen: info not an object", CommandInfoReading::kLenient, "text", true, "", -1, -1, "", nullptr},
      {"pen: event mode and canvas",
       CommandInfoReading::kLenient,
       {{"type", 1}, {"data", {{"w", 800}}}},
       true,
       "",
       1,
       -1,
       "",
       {{"w", 800}}},
  };
  LogRecorder& log = LogRecorder::Install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    // A fresh policy per case, differing only in its command-info reading.
    HostLinkPolicy policy = HostLinkPolicy::VideoCall();
    policy.command_info = c.reading;
    CMessageHandling link(policy, ServiceSettings{});
    WindowCommandInfo info;
    EXPECT_EQ(link.ParseCommandInfo(info, c.info), c.ok);
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.type_int, c.type_int);
    EXPECT_EQ(info.data_int, c.data_int);
    EXPECT_EQ(info.data_text, c.data_text);
    EXPECT_EQ(info.data, c.data);
    // Info that is neither null nor an object is logged whatever the reading returns, including
    // the lenient one that still succeeds.
    bool failed_reading = !c.info.is_null() && !c.info.is_object();
    EXPECT_EQ(log.HasPrefix(LogLevel::Info, "info json err:"), failed_reading);
  }
}

TEST(LinkJsonReaders, TolerateMissingAndMistypedMembers) {
  json j = {{"s", "x"}, {"i", 5}, {"u", 7u}, {"f", 2.5}, {"b", true}, {"o", {{"k", 1}}}, {"neg", -1}};
  EXPECT_EQ(ReadJsonString(j, "s"), "x");
  // A member that is not a string reads as empty text.
  EXPECT_EQ(ReadJsonString(j, "i"), "");
  EXPECT_EQ(ReadJsonString(json::array(), "s"), "");
  EXPECT_EQ(ReadJsonInt(j, "i"), 5);
  // Both signed and unsigned integers are read; a float, a bool or a missing member gives -1.
  EXPECT_EQ(ReadJsonInt(j, "u"), 7);
  EXPECT_EQ(ReadJsonInt(j, "f"), -1);
  EXPECT_EQ(ReadJsonInt(j, "b"), -1);
  EXPECT_EQ(ReadJsonInt(j, "missing"), -1);
  json target = "untouched";
  ReadJsonObject(target, j, "s");
  // A member that is not an object leaves the target unchanged.
  EXPECT_EQ(target, "untouched");
  ReadJsonObject(target, j, "o");
  EXPECT_EQ(target, json({{"k", 1}}));
  std::string text = "untouched";
  ReadJsonObjectText(text, j, "i");
  EXPECT_EQ(text, "untouched");
  ReadJsonObjectText(text, j, "o");
  // An object member is stored as compact text.
  EXPECT_EQ(text, "{\"k\":1}");

  struct Case {
    const char* text;
    bool looks;
  } cases[] = {{"{}", true},   {"{\"a\":{\"b\":1}}", true},
               {"{", false},   {"{{}", false},
               {"", false},    {"[{}]", false},
               {"x{}", false}, {"{\"}\"}", true}};
  // Per these cases the text must start with an opening brace and close every brace it opens, and
  // a brace inside a quoted string is not counted.
  for (const Case& c : cases) EXPECT_EQ(LooksLikeJsonObject(c.text), c.looks) << c.text;
}
