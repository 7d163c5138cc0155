// The screen recorder's host link against the test host's pipe server, in
// this process: the hello answer first, replies to the sender with the frame's
// version, only the host's services served, garbage between frames, the
// reopened link answering the new hello, and the reopen budget ending in a
// lost-link frame.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "record-screen/NewClient/NamePipeClient.h"
#include "record-screen/NewClient/ParseMessage.h"
#include "tools/testhost/TestHost.h"

using namespace zarn::recscreen;
using zarn::testhost::HostOptions;
using zarn::testhost::PfFrame;
using zarn::testhost::Received;
using zarn::testhost::TestHost;

namespace {

constexpr DWORD kWaitMs = 5000;

bool HandleOk(std::string& command, std::string* answer, void*) {
  nlohmann::json c = nlohmann::json::parse(command, nullptr, false);
  return c.is_object() && c.value("ok", false);
}

std::string Request(const std::string& uuid, bool ok) {
  return nlohmann::json{{"uuid", uuid}, {"type", 1}, {"action", "act"}, {"info", {{"data", {{"ok", ok}}}}}}.dump();
}

auto ReplyTo(const std::string& uuid) {
  return [uuid](const Received& r) {
    nlohmann::json j = nlohmann::json::parse(r.frame.data, nullptr, false);
    return j.is_object() && j.value("uuid", "") == uuid && j.value("type", 0) == 2;
  };
}

PfFrame Json(const std::string& src, const std::string& data, uint8_t version = 0) {
  PfFrame f;
  f.type = 2;
  f.reserved = version;
  f.src = src;
  f.dst = kOwnServiceName;
  f.data = data;
  return f;
}

void UsePipe(const TestHost& host) {
  SetEnvironmentVariableA("zarn-pipe-name", zarn::testhost::Narrow(host.pipe_name()).c_str());
}

}  // namespace

TEST(RecorderLink, HelloAnswerGoesFirstAndRepliesGoToTheSender) {
  TestHost host;
  HostOptions o;
  o.auto_hello = false;
  ASSERT_TRUE(host.Start(o)) << host.LastError();
  UsePipe(host);
  ParseMessage link;
  link.SetCommandHandler(&HandleOk, nullptr);
  ASSERT_TRUE(link.Start());
  ASSERT_TRUE(host.WaitConnected(kWaitMs));
  for (const char* text : {"one", "two", "three"}) link.SendNotify(text);
  Sleep(100);
  EXPECT_TRUE(host.Frames().empty()) << "nothing goes out before the hello";
  ASSERT_TRUE(host.SendHello());

  ASSERT_GE(host.WaitFor([](const Received& r) { return r.frame.data.find("three") != std::string::npos; }, kWaitMs),
            0);
  std::vector<Received> frames = host.Frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].frame.type, 0);
  EXPECT_EQ(frames[0].frame.dst, "zarn-master");
  EXPECT_EQ(frames[0].frame.src, "zarn-record-screen");
  EXPECT_EQ(frames[0].frame.data, R"({"Features":"[]","Name":"zarn-record-screen","Pid":0})");
  const char* order[] = {"one", "two", "three"};
  for (int i = 0; i < 3; ++i) {
    nlohmann::json n = nlohmann::json::parse(frames[i + 1].frame.data);
    EXPECT_EQ(frames[i + 1].frame.dst, "zarn-webapp");
    EXPECT_EQ(n["type"], 3);
    EXPECT_EQ(n["info"], order[i]);
    EXPECT_EQ(n["version"], "1.0.0");
  }

  // Garbage between frames, a request from each host service, one from a stranger.
  ASSERT_TRUE(host.SendBytes("\x01PFgarbage"));
  ASSERT_TRUE(host.SendFrame(Json("zarn-webapp", Request("w1", true), 0)));
  ASSERT_TRUE(host.SendBytes("P"));
  ASSERT_TRUE(host.SendFrame(Json("zarn-master", Request("m1", false), 5)));
  ASSERT_TRUE(host.SendFrame(Json("zarn-stranger", Request("s1", true))));
  ASSERT_TRUE(host.SendFrame(Json("zarn-webapp", Request("w2", true))));
  int w1 = host.WaitFor(ReplyTo("w1"), kWaitMs);
  int m1 = host.WaitFor(ReplyTo("m1"), kWaitMs);
  ASSERT_GE(host.WaitFor(ReplyTo("w2"), kWaitMs), 0);
  ASSERT_GE(w1, 0);
  ASSERT_GE(m1, 0);
  frames = host.Frames();
  EXPECT_EQ(frames[w1].frame.dst, "zarn-webapp");
  EXPECT_EQ(frames[w1].frame.data, R"({"action":"act","info":"","status":0,"type":2,"uuid":"w1","version":0})");
  EXPECT_EQ(frames[m1].frame.dst, "zarn-master");
  EXPECT_EQ(frames[m1].frame.data, R"({"action":"act","info":"","status":1,"type":2,"uuid":"m1","version":5})");
  EXPECT_LT(host.WaitFor(ReplyTo("s1"), 200), 0) << "a request from an unknown service is not served";
  link.Shutdown();
}

TEST(RecorderLink, AReopenedLinkAnswersTheNewHelloBeforeAnythingElse) {
  TestHost first;
  HostOptions o;
  o.max_instances = 2;
  ASSERT_TRUE(first.Start(o)) << first.LastError();
  UsePipe(first);
  ParseMessage link;
  link.SetCommandHandler(&HandleOk, nullptr);
  ASSERT_TRUE(link.Start());
  ASSERT_GE(first.WaitFor([](const Received& r) { return r.frame.type == 0; }, kWaitMs), 0);

  // The host comes back on the same name, then its old end goes.
  TestHost second;
  HostOptions o2 = o;
  o2.pipe_name = first.pipe_name();
  o2.hello_name = "zarn-webapp";
  ASSERT_TRUE(second.Start(o2)) << second.LastError();
  first.ClosePipe();
  ASSERT_TRUE(second.WaitConnected(kWaitMs));
  ASSERT_GE(second.WaitFor([](const Received& r) { return r.frame.type == 0; }, kWaitMs), 0);
  EXPECT_EQ(second.Frames()[0].frame.dst, "zarn-webapp");
  EXPECT_EQ(second.Frames()[0].frame.data, R"({"Features":"[]","Name":"zarn-record-screen","Pid":0})");
  ASSERT_TRUE(second.SendFrame(Json("zarn-webapp", Request("after", true))));
  EXPECT_GE(second.WaitFor(ReplyTo("after"), kWaitMs), 0);
  EXPECT_EQ(link.reconnect_budget(), NamePipeClient::kReconnectBudget);
  link.Shutdown();
}

namespace {

struct Seen {
  std::mutex m;
  std::vector<std::pair<int, std::string>> errors;
  std::vector<uint8_t> kinds;
};

void OnError(int code, const char* message, const char*, void* ctx) {
  auto* s = static_cast<Seen*>(ctx);
  std::lock_guard<std::mutex> lock(s->m);
  s->errors.emplace_back(code, message);
}

void OnFrame(const ReceivedFrame* f, void* ctx) {
  auto* s = static_cast<Seen*>(ctx);
  std::lock_guard<std::mutex> lock(s->m);
  s->kinds.push_back(f->kind());
}

}  // namespace

TEST(RecorderLink, ThreeFailedReopensThenALostLinkFrame) {
  TestHost host;
  ASSERT_TRUE(host.Start(HostOptions())) << host.LastError();
  Seen seen;
  NamePipeClient client;
  client.Init("zarn-record-screen", "");
  client.SetErrorCallback(&OnError, &seen);
  client.SetFrameCallback(&OnFrame, &seen);
  ASSERT_TRUE(client.Open(zarn::testhost::Narrow(host.pipe_name()), 1000));
  client.Start();
  ASSERT_TRUE(host.WaitConnected(kWaitMs));
  Sleep(100);
  host.ClosePipe();
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> lock(seen.m);
      if (!seen.kinds.empty() && seen.kinds.back() == kKindLinkLost) break;
    }
    Sleep(20);
  }
  std::lock_guard<std::mutex> lock(seen.m);
  ASSERT_FALSE(seen.kinds.empty());
  EXPECT_EQ(seen.kinds.back(), kKindLinkLost);
  ASSERT_EQ(seen.errors.size(), 5u);
  EXPECT_EQ(seen.errors[0].second, "PIPE is closed by server");
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(seen.errors[i].second, "Wait pipe failed");
  EXPECT_EQ(seen.errors[4], std::make_pair(10, std::string("pipe is discounted")));
  EXPECT_EQ(client.reconnect_budget(), 0);
  EXPECT_FALSE(client.connected());
}
