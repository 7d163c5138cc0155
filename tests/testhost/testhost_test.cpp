// The test host against the echo worker, through a real named pipe.
#include <windows.h>

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/TestPaths.h"
#include "tools/testhost/PfFrame.h"
#include "tools/testhost/TestHost.h"

using nlohmann::json;
using namespace zarn::testhost;
using zarn::test::BinDir;

namespace {

// Takes ints so that zero bytes and other non-printable bytes can be written inline.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

PfFrame Make(uint8_t type, std::string src, std::string dst, std::string data) {
  PfFrame f;
  f.type = type;
  f.src = std::move(src);
  f.dst = std::move(dst);
  f.data = std::move(data);
  return f;
}

}  // namespace

TEST(PfCodec, LaysOutHeaderBigEndian) {
  std::string bytes = EncodePfFrame(Make(2, "ab", "xyz", "{}"));
  // Reading the bytes in order: 'P','F', a zero, type 2, then a four-byte big-endian total of 13.
  // Next come the src length 2, the dst length 3, and a four-byte data length of 2. The total
  // counts everything after its own field: the six length bytes plus 2+3+2 bytes of text.
  std::string expected = Bytes({'P', 'F', 0, 2, 0, 0, 0, 13, 2, 3, 0, 0, 0, 2}) + "abxyz{}";
  EXPECT_EQ(bytes, expected);
}

// The same two-frame stream is fed in 1-byte pieces, in 7-byte pieces and whole. This checks that
// frames come out the same however reads split them.
TEST(PfCodec, DecodesAcrossFeedsAndSplitsFrames) {
  PfFrame a = Make(2, "zarn-webapp", "w", "{\"a\":1}");
  PfFrame b = Make(0, "zarn-master", "w", std::string(3000, 'x'));
  // The extra bytes must be consumed with the frame, which the Pending() check of 0 below
  // confirms.
  b.extra = "pad";
  std::string stream = EncodePfFrame(a) + EncodePfFrame(b);

  struct Case {
    const char* name;
    size_t piece;
  } cases[] = {{"byte by byte", 1}, {"odd pieces", 7}, {"all at once", stream.size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PfDecoder d;
    std::vector<PfFrame> got;
    for (size_t at = 0; at < stream.size(); at += c.piece) {
      // The last piece is shorter whenever the stream size is not a multiple of the piece size.
      d.Feed(stream.data() + at, std::min(c.piece, stream.size() - at));
      PfDecoder::Result r;
      while (d.Next(&r)) got.push_back(r.frame);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data, a.data);
    EXPECT_EQ(got[0].src, a.src);
    EXPECT_EQ(got[1].data, b.data);
    EXPECT_EQ(got[1].extra, "pad");
    EXPECT_EQ(got[1].type, 0);
    EXPECT_EQ(d.Pending(), 0u);
  }
}

TEST(PfCodec, SkipsGarbageAndInconsistentHeaders) {
  PfFrame good = Make(2, "s", "d", "{}");
  // A header whose total length is smaller than its parts claim.
  std::string short_total = EncodePfFrameWithTotal(Make(2, "s", "d", "{\"x\":1}"), 3);
  // The first 14 bytes are exactly one header: 2 magic bytes, 2 bytes, a 4-byte total, 2 name
  // lengths and a 4-byte data length. Its total of 3 is below the 6+1+1+7 its parts claim, so that
  // header is dropped and decoding picks up at the next good frame.
  std::string stream = "garbage!" + EncodePfFrame(good) + short_total.substr(0, 14) + EncodePfFrame(good);
  PfDecoder d;
  d.Feed(stream.data(), stream.size());
  PfDecoder::Result r;
  int n = 0;
  while (d.Next(&r)) {
    EXPECT_EQ(r.frame.data, "{}");
    ++n;
  }
  EXPECT_EQ(n, 2);
  // Skipped bytes are kept for TakeError, so the leading garbage shows up there.
  EXPECT_EQ(d.TakeError().substr(0, 8), "garbage!");
}

class EchoWorker : public ::testing::Test {
 protected:
  // Only three variables are set here; the worker finds the pipe name the host provides, which the
  // env test compares with host_.pipe_name().
  void SetUp() override {
    HostOptions o;
    o.worker = BinDir() + L"zarn-echo-worker.exe";
    o.env = {{"zarn-device-id", "dev-42"}, {"zarn-temp-dir", "C:\\tmp\\z"}, {"zarn-current-dir", "C:\\app"}};
    ASSERT_TRUE(host_.Start(o)) << host_.LastError();
    ASSERT_TRUE(host_.WaitConnected(15000));
  }
  // Passes index to WaitFor and reads the returned position from a copy of Frames(). On timeout it
  // records a failure and returns an empty Received.
  Received WaitFrame(size_t index) {
    int i = host_.WaitFor([](const Received&) { return true; }, 10000, index);
    EXPECT_GE(i, 0) << "no frame " << index;
    auto frames = host_.Frames();
    return i >= 0 ? frames[static_cast<size_t>(i)] : Received{};
  }
  TestHost host_;
};

TEST_F(EchoWorker, AnswersHelloWithExactBytes) {
  Received hello = WaitFrame(0);
  std::string text = "{ \"Name\":\"zarn-echo-worker\", \"Features\":[],\"Pid\":0}";
  // The total is 6 + 16 for "zarn-echo-worker" + 11 for "zarn-master" + the text length. Each
  // value is pushed as a single byte, which holds only while the total stays below 256. The
  // destination is zarn-master because the hello goes back to the source of the host's first
  // frame.
  std::string expected = Bytes({'P', 'F', 0, 0}) + Bytes({0, 0, 0, static_cast<int>(6 + 16 + 11 + text.size())}) +
                         Bytes({16, 11, 0, 0, 0, static_cast<int>(text.size())}) + "zarn-echo-worker" + "zarn-master" +
                         text;
  // Comparing hex dumps makes a mismatch readable byte by byte.
  EXPECT_EQ(ToHex(hello.raw), ToHex(expected));
}

TEST_F(EchoWorker, EchoesFramesInOrderAndPassesEnvironment) {
  WaitFrame(0);
  ASSERT_TRUE(host_.SendJson("zarn-webapp", "zarn-echo-worker", "{\"module\":\"x\",\"n\":1}"));
  // 100000 bytes span many of the worker's 4096-byte reads, so its decoder has to reassemble the
  // frame.
  std::string big(100000, 'q');
  ASSERT_TRUE(host_.SendFrame(Make(1, "zarn-master", "zarn-echo-worker", big)));
  ASSERT_TRUE(host_.SendFrame(Make(0, "zarn-webapp", "zarn-echo-worker", "env")));

  // Replies arrive in send order at indexes 1 to 3, after the hello at 0. Each keeps the type of
  // the frame it answers, and the env reply is type 2.
  Received first = WaitFrame(1);
  EXPECT_EQ(first.frame.type, 2);
  EXPECT_EQ(first.frame.src, "zarn-echo-worker");
  EXPECT_EQ(first.frame.dst, "zarn-webapp");
  EXPECT_EQ(first.frame.data, "{\"module\":\"x\",\"n\":1}");
  Received second = WaitFrame(2);
  EXPECT_EQ(second.frame.type, 1);
  EXPECT_EQ(second.frame.dst, "zarn-master");
  EXPECT_EQ(second.frame.data, big);
  Received env = WaitFrame(3);
  json j = json::parse(env.frame.data);
  EXPECT_EQ(j["zarn-device-id"], "dev-42");
  EXPECT_EQ(j["zarn-temp-dir"], "C:\\tmp\\z");
  EXPECT_EQ(j["zarn-current-dir"], "C:\\app");
  // The pipe name is wide on the host side, so it is narrowed before comparing.
  EXPECT_EQ(j["zarn-pipe-name"], zarn::test::Narrow(host_.pipe_name()));
}

TEST_F(EchoWorker, WorkerExitAndHostClose) {
  WaitFrame(0);
  ASSERT_TRUE(host_.SendFrame(Make(0, "zarn-webapp", "zarn-echo-worker", "exit")));
  DWORD code = 0;
  ASSERT_TRUE(host_.WaitExit(10000, &code));
  EXPECT_EQ(code, 7u);
  // "exit" gets no reply, so a predicate that never matches has to time out after 500 ms.
  EXPECT_TRUE(host_.WaitFor([](const Received&) { return false; }, 500) < 0);
  // Polls every 20 ms for up to 30 s. The unsigned subtraction stays correct across a GetTickCount
  // wraparound.
  for (DWORD start = GetTickCount(); !host_.disconnected() && GetTickCount() - start < 30000;) Sleep(20);
  EXPECT_TRUE(host_.disconnected());
}

TEST(EchoWorkerClose, HostClosingThePipeEndsTheWorker) {
  TestHost host;
  HostOptions o;
  o.worker = BinDir() + L"zarn-echo-worker.exe";
  ASSERT_TRUE(host.Start(o));
  // The test waits for the hello before closing, so the worker is already inside its read loop.
  ASSERT_GE(host.WaitFor([](const Received&) { return true; }, 10000), 0);
  host.ClosePipe();
  // Starts at 1 so that a 0 can only come from the worker's own exit.
  DWORD code = 1;
  ASSERT_TRUE(host.WaitExit(10000, &code));
  EXPECT_EQ(code, 0u);
}

// The command-line host plays a script and records JSON lines, as the demo and
// the end-to-end suites use it.
TEST(TestHostProgram, PlaysScriptAndRecordsFrames) {
  std::wstring dir = zarn::test::MakeTempDir(L"testhost");
  std::wstring script = dir + L"script.jsonl";
  std::wstring out = dir + L"out.jsonl";
  // The script is one JSON op per line, with '#' lines skipped. It waits for the hello, sends a
  // ping and waits for its echo, then sends "exit" as type 0 and waits for the worker to end.
  zarn::test::WriteFileBytes(script,
                             "# hello is sent on connect\n"
                             "{\"op\":\"waitFor\",\"match\":{\"type\":0,\"src\":\"zarn-echo-worker\"}}\n"
                             "{\"op\":\"send\",\"to\":\"zarn-echo-worker\",\"json\":{\"action\":\"ping\"}}\n"
                             "{\"op\":\"waitFor\",\"match\":{\"json\":{\"action\":\"ping\"}}}\n"
                             "{\"op\":\"send\",\"to\":\"zarn-echo-worker\",\"type\":0,\"text\":\"exit\"}\n"
                             "{\"op\":\"waitExit\",\"timeoutMs\":10000}\n");
  // Every path is quoted so that directories containing spaces survive. CreateProcessW needs the
  // writable buffer that cmd.data() gives.
  std::wstring cmd = L"\"" + BinDir() + L"zarn-testhost.exe\" --worker \"" + BinDir() +
                     L"zarn-echo-worker.exe\" --script \"" + script + L"\" --out \"" + out + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  // Starts at 99 so that a failed GetExitCodeProcess is not read as success.
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);

  std::istringstream lines(zarn::test::ReadFileBytes(out));
  std::vector<json> events;
  for (std::string line; std::getline(lines, line);) events.push_back(json::parse(line));
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0]["event"], "connected");
  EXPECT_EQ(events[1]["event"], "frame");
  EXPECT_EQ(events[1]["type"], 0);
  EXPECT_EQ(events[2]["json"]["action"], "ping");
  // The echo's destination is zarn-webapp, so the script's send went out with zarn-webapp as its
  // source.
  EXPECT_EQ(events[2]["dst"], "zarn-webapp");
  bool exited = false;
  for (const auto& e : events)
    if (e["event"] == "exit") exited = e["code"] == 7;
  EXPECT_TRUE(exited);
  zarn::test::RemoveTree(dir);
}
