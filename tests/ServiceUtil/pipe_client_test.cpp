// The pipe client and its frame parser: through a fake byte stream where a
// write must fail half way, and through a real named pipe served by the test
// host for everything on the wire.
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ServiceUtil/FrameParser.h"
#include "ServiceUtil/PipeClient.h"
#include "Util/OwnedThread.h"
#include "Util/WinHandle.h"
#include "tests/ServiceUtil/LinkTestSupport.h"
#include "tools/testhost/PfFrame.h"
#include "tools/testhost/TestHost.h"

using namespace zarn;
using zarn::test::ErrorReport;
using zarn::test::WaitUntil;
using zarn::testhost::EncodePfFrame;
using zarn::testhost::EncodePfFrameWithTotal;
using zarn::testhost::PfFrame;
using zarn::testhost::TestHost;

namespace {

PfFrame Make(uint8_t type, std::string src, std::string dst, std::string data) {
  PfFrame f;
  f.type = type;
  f.src = std::move(src);
  f.dst = std::move(dst);
  f.data = std::move(data);
  return f;
}

std::string HostHello() {
  return EncodePfFrame(Make(2, "zarn-master", "", "{\"Features\":[],\"Name\":\"zarn-master\",\"Pid\":7}"));
}

std::string HelloAnswer(const std::string& own) {
  std::string text = "{ \"Name\":\"" + own + "\", \"Features\":[],\"Pid\":0}";
  return EncodePfFrame(Make(0, own, "zarn-master", text));
}

// A copy of what the frame callback saw.
struct Delivered {
  uint8_t type;
  std::string src, dst;
  std::string json;  // compact, type 2
  std::string raw;   // types 0 and 1, including the zero byte behind the data
};

// Records the client's callbacks from its threads.
class Recorder {
 public:
  void Attach(CPipeClient& client) {
    client.SetFrameCallback([this](ProtoFrame& f, bool closed) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed) {
        ++closed_;
        order_.push_back("closed");
        return;
      }
      Delivered d{f.type, f.src, f.dst, {}, {}};
      if (f.type == 2) d.json = f.json.dump();
      if (f.raw) d.raw.assign(reinterpret_cast<const char*>(f.raw), f.data_length + 1);
      frames_.push_back(d);
    });
    client.SetErrorCallback([this](int code, const std::string& reason, const std::string& detail) {
      std::lock_guard<std::mutex> lock(mutex_);
      errors_.push_back({code, reason, detail});
      order_.push_back("error:" + reason);
    });
  }
  std::vector<Delivered> Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  std::vector<ErrorReport> Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  int Count(int code, const std::string& reason = std::string()) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& e : errors_)
      if (e.code == code && (reason.empty() || e.reason == reason)) ++n;
    return n;
  }
  int Closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::vector<Delivered> frames_;
  std::vector<ErrorReport> errors_;
  std::vector<std::string> order_;
  int closed_ = 0;
};

// ---- a fake byte stream -------------------------------------------------

struct FakeState {
  std::mutex mutex;
  std::string incoming;  // bytes the "server" has sent
  std::string written;   // bytes the client wrote
  std::vector<DWORD> write_sizes;
  int fail_write_call = -1;  // 0-based index of the Write call that fails
  DWORD fail_error = ERROR_NO_DATA;
  DWORD accept_limit = 0;  // accept at most this many bytes per call (0: all)
  bool full = false;       // the server reads nothing: writes take no byte
  int write_calls = 0;
  bool closed = false;
  bool gone = false;  // the peer closed its end: Peek fails
};

class FakePipeIo : public IPipeIo {
 public:
  explicit FakePipeIo(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}
  BOOL Peek(DWORD* available) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (s_->gone) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
    *available = static_cast<DWORD>(s_->incoming.size());
    return TRUE;
  }
  BOOL Read(void* buffer, DWORD size, DWORD* got) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    *got = std::min<DWORD>(size, static_cast<DWORD>(s_->incoming.size()));
    memcpy(buffer, s_->incoming.data(), *got);
    s_->incoming.erase(0, *got);
    return TRUE;
  }
  BOOL Write(const void* buffer, DWORD size, DWORD* written) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (s_->write_calls++ == s_->fail_write_call) {
      *written = 0;
      SetLastError(s_->fail_error);
      return FALSE;
    }
    DWORD n = s_->full ? 0 : s_->accept_limit ? std::min(size, s_->accept_limit) : size;
    s_->written.append(static_cast<const char*>(buffer), n);
    s_->write_sizes.push_back(n);
    *written = n;
    return TRUE;
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->closed = true;
  }

 private:
  std::shared_ptr<FakeState> s_;
};

class FakeClient : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = std::make_shared<FakeState>();
    client_.SetHelloInfo("zarn-test", "");
    recorder_.Attach(client_);
    client_.Attach(std::make_unique<FakePipeIo>(state_));
  }
  // Starts the client and lets it answer a hello; the next Write call is number 4
  // (the answer took header, own name, destination and one data piece).
  void StartReady() {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->incoming = HostHello();
    }
    client_.Start();
    ASSERT_TRUE(WaitUntil([&] { return client_.ready(); }));
    std::lock_guard<std::mutex> lock(state_->mutex);
    ASSERT_EQ(state_->written, HelloAnswer("zarn-test"));
    ASSERT_EQ(state_->write_calls, 4);
  }
  std::string Written() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->written;
  }
  std::shared_ptr<FakeState> state_;
  Recorder recorder_;
  CPipeClient client_;
};

}  // namespace

// ---- frame parser -------------------------------------------------------

TEST(FrameParser, RejectsInconsistentLengthsAndResyncsBehindTheHeader) {
  PfFrame body = Make(2, "zarn-webapp", "w", "{\"a\":1}");
  uint32_t right = static_cast<uint32_t>(6 + 11 + 1 + 7);
  struct Case {
    const char* name;
    uint32_t total;
  } cases[] = {{"smaller than the names", 3},
               {"smaller than names and data", right - 1},
               {"beyond anything we can hold", 0xFFFFFFF0u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the bad header goes out, then a good frame: after dropping the 14
    // header bytes the parser must find the good one.
    std::string bad = EncodePfFrameWithTotal(body, c.total).substr(0, 14);
    std::string stream = bad + EncodePfFrame(body);
    CMemRingBuffer ring;
    ring.Write(stream.data(), static_cast<int32_t>(stream.size()));
    ProtoFrame frame;
    std::vector<std::string> got;
    std::vector<ErrorReport> errors;
    CFrameParser::Parse(
        ring, frame, [&](ProtoFrame& f) { got.push_back(f.json.dump()); },
        [&](int code, const std::string& r, const std::string& d) {
          errors.push_back({code, r, d});
        });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 9);
    EXPECT_EQ(errors[0].reason, "proto header is error");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "{\"a\":1}");
    EXPECT_EQ(ring.Available(), 0);
  }
}

TEST(FrameParser, PayloadsThatAreNotUsableJsonBecomeTheEmptyObject) {
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"not json", "hello"}, {"empty", ""}, {"nested too deep", std::string(100000, '[') + std::string(100000, ']')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good frame first, so an empty payload cannot show the previous one's bytes.
    std::string stream = EncodePfFrame(Make(2, "s", "d", "{\"prev\":true}")) + EncodePfFrame(Make(2, "s", "d", c.data));
    CMemRingBuffer ring;
    ring.Write(stream.data(), static_cast<int32_t>(stream.size()));
    ProtoFrame frame;
    std::vector<std::string> got;
    int reports = 0;
    CFrameParser::Parse(
        ring, frame, [&](ProtoFrame& f) { got.push_back(f.json.dump()); },
        [&](int, const std::string& r, const std::string& d) {
          EXPECT_EQ(r, "json parse failed");
          EXPECT_EQ(d, "json::parse");
          ++reports;
        });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "{}");
    EXPECT_EQ(reports, 1);
  }
}

TEST(FrameParser, RawFramesKeepTheirBytesWithAZeroBehind) {
  std::string stream = EncodePfFrame(Make(0, "s", "d", "{\"x\":1}")) + EncodePfFrame(Make(1, "s", "d", "ab"));
  CMemRingBuffer ring;
  ring.Write(stream.data(), static_cast<int32_t>(stream.size()));
  ProtoFrame frame;
  std::vector<std::string> raw;
  CFrameParser::Parse(
      ring, frame,
      [&](ProtoFrame& f) {
        EXPECT_TRUE(f.json.is_null());
        raw.emplace_back(reinterpret_cast<const char*>(f.raw), f.data_length + 1);
      },
      [&](int, const std::string&, const std::string&) { ADD_FAILURE(); });
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0], std::string("{\"x\":1}") + '\0');
  EXPECT_EQ(raw[1], std::string("ab") + '\0');
}

// ---- the sending side through a fake stream -----------------------------

TEST_F(FakeClient, PayloadGoesOutInPiecesOf1024) {
  StartReady();
  client_.PostFrame(OutgoingFrame::Make("zarn-webapp", 1, std::string(1025, 'x')));
  ASSERT_TRUE(WaitUntil([&] { return Written().size() == HelloAnswer("zarn-test").size() + 14 + 9 + 11 + 1025; }));
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<DWORD> frame_writes(state_->write_sizes.begin() + 4, state_->write_sizes.end());
  EXPECT_EQ(frame_writes, (std::vector<DWORD>{14, 9, 11, 1024, 1}));
}

TEST_F(FakeClient, PartlyAcceptedWritesContinueWhereTheyStopped) {
  StartReady();
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->accept_limit = 700;
  }
  std::string data(3000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  client_.PostFrame(OutgoingFrame::Make("zarn-webapp", 1, data));
  std::string expected = HelloAnswer("zarn-test") + EncodePfFrame(Make(1, "zarn-test", "zarn-webapp", data));
  ASSERT_TRUE(WaitUntil([&] { return Written().size() >= expected.size(); }));
  EXPECT_EQ(Written(), expected);
}

// A write failing anywhere in a frame leaves a partial frame on the wire: the
// client stops for good, closes the pipe and reports the link down once.
TEST_F(FakeClient, FailedWriteAnywhereInAFrameStopsTheClient) {
  struct Case {
    int fail_call;  // counted from the frame's first write
    const char* reason;
  } cases[] = {
      {0, "write file failed"}, {1, "write file failed "}, {2, "write file failed "}, {4, "write file failed "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail_call);
    auto state = std::make_shared<FakeState>();
    state->incoming = HostHello();
    state->fail_write_call = 4 + c.fail_call;
    Recorder rec;
    {
      CPipeClient client;
      client.SetHelloInfo("zarn-test", "[]");
      rec.Attach(client);
      client.Attach(std::make_unique<FakePipeIo>(state));
      client.Start();
      ASSERT_TRUE(WaitUntil([&] { return client.ready(); }));
      client.PostFrame(OutgoingFrame::Make("zarn-webapp", 1, std::string(3000, 'q')));
      ASSERT_TRUE(WaitUntil([&] { return rec.Closed() == 1; }));
      ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->closed;
      }));
      EXPECT_FALSE(client.started());
      int calls_after_failure;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        calls_after_failure = state->write_calls;
      }
      // Nothing more goes out: not the failed frame again, not later ones.
      client.PostFrame(OutgoingFrame::Make("zarn-webapp", 1, "later"));
      Sleep(100);
      std::lock_guard<std::mutex> lock(state->mutex);
      EXPECT_EQ(state->write_calls, calls_after_failure);
    }
    EXPECT_EQ(rec.Count(ERROR_NO_DATA, c.reason), c.fail_call == 0 ? 2 : 1);
    EXPECT_EQ(rec.Closed(), 1);
  }
}

// The reader marks the client stopped when the pipe goes; the owner destroys
// the client right then. The injected pause holds the reader in that spot.
TEST(PipeClientTeardown, OwnerDestroyingTheClientWhileTheReaderStopsItDoesNotHang) {
  constexpr DWORD kPauseMs = 2000;
  auto state = std::make_shared<FakeState>();
  state->incoming = HostHello();
  auto client = std::make_unique<CPipeClient>();
  client->SetHelloInfo("zarn-test", "[]");
  client->Attach(std::make_unique<FakePipeIo>(state));
  UniqueHandle in_pause(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE pause_event = in_pause.get();
  client->SetStopPauseForTest([pause_event] {
    SetEvent(pause_event);
    Sleep(kPauseMs);
  });
  client->Start();
  ASSERT_TRUE(WaitUntil([&] { return client->ready(); }));
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->gone = true;
  }
  ASSERT_EQ(WaitForSingleObject(in_pause.get(), 10000), WAIT_OBJECT_0) << "the reader saw the pipe go";

  UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE done_event = done.get();
  OwnedThread owner;
  ASSERT_TRUE(owner.Start(
      [raw = client.release(), done_event] {
        delete raw;
        SetEvent(done_event);
      },
      L"owner"));
  const bool finished = WaitForSingleObject(done.get(), kPauseMs + 20000) == WAIT_OBJECT_0;
  if (!finished) owner.Detach();  // hung: it ends with the process
  ASSERT_TRUE(finished) << "the owner's teardown hung";
  EXPECT_TRUE(owner.Join(10000));
  std::lock_guard<std::mutex> lock(state->mutex);
  EXPECT_TRUE(state->closed);
}

TEST_F(FakeClient, RefusedFramesWriteNothing) {
  struct Case {
    const char* name;
    std::string dst;
    OutgoingFrame frame;
    int code;
    std::string reason;
  } cases[] = {
      {"empty destination", "", OutgoingFrame::Make("", 2, "{}"), 3, "dst service name is null"},
      {"no data", "w", OutgoingFrame::Make("w", 2, ""), 4, "send data is null"},
      {"raw without data", "w", OutgoingFrame::Make("w", 0, ""), 4, "send data is null"},
      {"destination of 256 bytes", std::string(256, 'd'), OutgoingFrame::Make(std::string(256, 'd'), 2, "{}"), 7,
       "remote service name too long"},
      {"unknown type", "w", OutgoingFrame::Make("w", 3, "{}"), 8, "frame type is error"},
  };
  // Before Start and before the hello the refusals are "did not start" and "did not ready".
  EXPECT_FALSE(client_.SendFrame("w", OutgoingFrame::Make("w", 2, "{}"), false));
  EXPECT_EQ(recorder_.Count(1, "did not start"), 1);
  client_.Start();
  EXPECT_FALSE(client_.SendFrame("w", OutgoingFrame::Make("w", 2, "{}"), false));
  EXPECT_EQ(recorder_.Count(2, "did not ready"), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int before = recorder_.Count(c.code, c.reason);
    EXPECT_FALSE(client_.SendFrame(c.dst, c.frame, true));
    EXPECT_EQ(recorder_.Count(c.code, c.reason), before + 1);
  }
  EXPECT_EQ(Written(), "");

  Recorder rec;  // outlives the client, whose threads report into it
  CPipeClient long_name;
  rec.Attach(long_name);
  long_name.SetHelloInfo(std::string(256, 'n'), "");
  auto state = std::make_shared<FakeState>();
  long_name.Attach(std::make_unique<FakePipeIo>(state));
  long_name.Start();
  EXPECT_FALSE(long_name.SendFrame("w", OutgoingFrame::Make("w", 2, "{}"), true));
  EXPECT_EQ(rec.Count(7, "local service name too long"), 1);
  EXPECT_EQ(state->written, "");
}

// At the program's end what is queued is written out, however far behind the
// sender is; a server that reads nothing holds that end only for the bound.
TEST_F(FakeClient, FlushWritesWhatIsQueuedAndGivesUpOnAServerThatDoesNotRead) {
  StartReady();
  client_.HoldSenderForTest();
  client_.PostFrame(OutgoingFrame::Make("zarn-webapp", 2, "{\"n\":1}"));
  client_.PostFrame(OutgoingFrame::Make("zarn-webapp", 2, "{\"n\":2}"));
  EXPECT_EQ(Written(), HelloAnswer("zarn-test")) << "held";
  EXPECT_TRUE(client_.Flush(10000));
  EXPECT_EQ(Written(), HelloAnswer("zarn-test") + EncodePfFrame(Make(2, "zarn-test", "zarn-webapp", "{\"n\":1}")) +
                           EncodePfFrame(Make(2, "zarn-test", "zarn-webapp", "{\"n\":2}")));

  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->full = true;
  }
  client_.PostFrame(OutgoingFrame::Make("zarn-webapp", 2, "{\"n\":3}"));
  const DWORD start = GetTickCount();
  EXPECT_FALSE(client_.Flush(300));
  EXPECT_LT(GetTickCount() - start, 5000u);
  // Stopping ends the sender that still waits for room in the pipe.
  client_.Stop();
  EXPECT_FALSE(client_.started());
  EXPECT_TRUE(client_.Flush(10000)) << "nothing more can be written";
}

// A queued frame that can never be written must not hold the ones behind it.
TEST_F(FakeClient, UnwritableQueuedFrameIsDroppedAndTheNextOneGoes) {
  StartReady();
  client_.PostFrame(OutgoingFrame::Make("", 2, "{}"));
  client_.PostFrame(OutgoingFrame::Make("zarn-webapp", 2, "{\"n\":2}"));
  std::string expected = HelloAnswer("zarn-test") + EncodePfFrame(Make(2, "zarn-test", "zarn-webapp", "{\"n\":2}"));
  ASSERT_TRUE(WaitUntil([&] { return Written() == expected; }));
  EXPECT_EQ(recorder_.Count(3), 1);
}

// ---- the wire, through a real named pipe ---------------------------------

namespace {

class RealPipe : public ::testing::Test {
 protected:
  void Connect(bool auto_hello = true) {
    zarn::testhost::HostOptions o;
    o.auto_hello = auto_hello;
    ASSERT_TRUE(host_.Start(o)) << host_.LastError();
    client_.SetHelloInfo("zarn-test", "[]");
    recorder_.Attach(client_);
    ASSERT_TRUE(client_.Open(host_.pipe_name(), 5000));
    client_.Start();
    ASSERT_TRUE(host_.WaitConnected(5000));
    if (auto_hello) {
      ASSERT_TRUE(WaitUntil([&] { return client_.ready(); }));
    }
  }
  std::vector<Delivered> WaitFrames(size_t n) {
    WaitUntil([&] { return recorder_.Frames().size() >= n; });
    return recorder_.Frames();
  }
  TestHost host_;
  Recorder recorder_;
  CPipeClient client_;
};

}  // namespace

TEST_F(RealPipe, HelloAnswerIsTheFirstFrameAndQueuedFramesFollowInOrder) {
  Connect(false);
  client_.PostFrame(OutgoingFrame::Make("zarn-webapp", 2, "{\"n\":1}"));
  client_.PostFrame(OutgoingFrame::Make("zarn-webapp", 2, "{\"n\":2}"));
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Count(2, "did not ready") >= 1; }));
  host_.WaitQuiet(100, 1000);
  EXPECT_TRUE(host_.Frames().empty());

  ASSERT_TRUE(host_.SendHello());
  ASSERT_GE(host_.WaitFor([](const auto& r) { return r.frame.data == "{\"n\":2}"; }, 5000), 0);
  auto frames = host_.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(zarn::testhost::ToHex(frames[0].raw), zarn::testhost::ToHex(HelloAnswer("zarn-test")));
  EXPECT_EQ(frames[1].raw, EncodePfFrame(Make(2, "zarn-test", "zarn-webapp", "{\"n\":1}")));
  EXPECT_EQ(frames[2].raw, EncodePfFrame(Make(2, "zarn-test", "zarn-webapp", "{\"n\":2}")));
  // The hello itself never reaches the frame callback.
  EXPECT_TRUE(recorder_.Frames().empty());
  HelloInfo server;
  ASSERT_TRUE(client_.ServerHello(&server));
  EXPECT_EQ(server.name, "zarn-master");
  EXPECT_EQ(server.features, "[]");
}

TEST_F(RealPipe, FramesArriveWholeHoweverTheBytesAreCut) {
  Connect();
  std::string a = EncodePfFrame(Make(2, "zarn-webapp", "zarn-test", "{\"a\":\"" + std::string(600, 'x') + "\"}"));
  std::string b = EncodePfFrame(Make(2, "zarn-master", "zarn-test", "{\"b\":2}"));
  // Dribbled a few bytes at a time over many reads.
  for (size_t at = 0; at < a.size(); at += 97) {
    ASSERT_TRUE(host_.SendBytes(a.substr(at, 97)));
    Sleep(at < 300 ? 30 : 0);
  }
  auto frames = WaitFrames(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].src, "zarn-webapp");
  EXPECT_EQ(frames[0].dst, "zarn-test");
  // Two frames in one write, delivered in order.
  ASSERT_TRUE(host_.SendBytes(b + a));
  frames = WaitFrames(3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].json, "{\"b\":2}");
  EXPECT_EQ(frames[2].json, frames[0].json);
  EXPECT_TRUE(recorder_.Errors().empty());
}

TEST_F(RealPipe, BadHeadersCostTheirFourteenBytesAndExtraBytesAreSkipped) {
  Connect();
  PfFrame padded = Make(2, "zarn-webapp", "zarn-test", "{\"p\":1}");
  padded.extra = "0123456789";
  std::string garbage = "XX" + std::string(12, '\x01');
  std::string short_total = EncodePfFrameWithTotal(Make(2, "a", "b", "{}"), 4).substr(0, 14);
  ASSERT_TRUE(host_.SendBytes(garbage + EncodePfFrame(padded) + short_total +
                              EncodePfFrame(Make(2, "zarn-webapp", "zarn-test", "{\"q\":2}"))));
  auto frames = WaitFrames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].json, "{\"p\":1}");
  EXPECT_EQ(frames[1].json, "{\"q\":2}");
  EXPECT_EQ(recorder_.Count(9, "proto header is error"), 2);
  auto errors = recorder_.Errors();
  EXPECT_EQ(errors[0].detail, "PF");
  EXPECT_EQ(errors[1].detail, "length");
}

TEST_F(RealPipe, PeerClosingIsSeenExactlyOnce) {
  Connect();
  host_.ClosePipe();
  ASSERT_TRUE(WaitUntil([&] { return !client_.started() && recorder_.Closed() == 1; }));
  Sleep(100);
  EXPECT_EQ(recorder_.Closed(), 1);
  auto order = recorder_.Order();
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], "closed");
  EXPECT_EQ(order[1], "error:connection closed");
  EXPECT_EQ(recorder_.Errors()[0].detail, "PeekNamedPipe failed");
  // Posting after the loss is harmless.
  client_.PostFrame(OutgoingFrame::Make("zarn-webapp", 2, "{}"));
}

// The first frame must be a usable hello; anything else is reported, answered
// with nothing, and the client keeps waiting for a usable one.
TEST(RealPipeHello, UnusableHelloIsReportedAndIgnored) {
  struct Case {
    const char* name;
    PfFrame hello;
    const char* detail;
  } cases[] = {
      {"raw frame", Make(0, "zarn-master", "", "{\"Name\":\"zarn-master\",\"Pid\":1}"), "not a json object"},
      {"not json", Make(2, "zarn-master", "", "hello"), "Name"},  // an unreadable payload is the empty object
      {"no Name", Make(2, "zarn-master", "", "{\"Pid\":1}"), "Name"},
      {"Pid as text", Make(2, "zarn-master", "", "{\"Name\":\"zarn-master\",\"Pid\":\"1\"}"), "Pid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    zarn::testhost::HostOptions o;
    o.auto_hello = false;
    ASSERT_TRUE(host.Start(o));
    Recorder rec;
    CPipeClient client;
    client.SetHelloInfo("zarn-test", "[]");
    rec.Attach(client);
    ASSERT_TRUE(client.Open(host.pipe_name(), 5000));
    client.Start();
    ASSERT_TRUE(host.WaitConnected(5000));
    ASSERT_TRUE(host.SendFrame(c.hello));
    ASSERT_TRUE(WaitUntil([&] { return rec.Count(10, "hello is error") == 1; }));
    auto errors = rec.Errors();
    bool found = false;
    for (const auto& e : errors) found |= e.code == 10 && e.detail == c.detail;
    EXPECT_TRUE(found);
    host.WaitQuiet(100, 1000);
    EXPECT_TRUE(host.Frames().empty());
    EXPECT_FALSE(client.ready());

    ASSERT_TRUE(host.SendHello());
    ASSERT_GE(host.WaitFor([](const auto& r) { return r.frame.type == 0; }, 5000), 0);
    ASSERT_TRUE(host.SendJson("zarn-webapp", "zarn-test", "{\"late\":1}"));
    ASSERT_TRUE(WaitUntil([&] { return rec.Frames().size() == 1; }));
    EXPECT_EQ(rec.Frames()[0].json, "{\"late\":1}");
  }
}
