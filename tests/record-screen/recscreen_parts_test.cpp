// The screen recorder's own pieces that need no window or pipe: frame
// resynchronisation, the envelope and reply forms, start parameters, output
// names, composition geometry, the audio offset, its thread object, the
// acknowledgement queue, and the window pictures of the capture back-ends at
// the task's size (window and DPI through the geometry seam).
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "deskgrab/dxgi/deskgrab_dxgi.h"
#include "record-screen/NewClient/ParseMessage.h"
#include "record-screen/NewClient/ResyncFrameReader.h"
#include "record-screen/ScreenRecord/FrameComposer.h"
#include "record-screen/ScreenRecord/RecordPaths.h"
#include "record-screen/ScreenRecord/SplendidMgr.h"
#include "record-screen/ScreenRecord/WindowPicture.h"
#include "record-screen/Util/AckMgr.h"
#include "record-screen/Util/IThread.h"
#include "record-screen/Util/RecordAck.h"
#include "record-screen/apps/RecordRequest.h"
#include "tests/deskgrab/FakeDuplicatedOutput.h"
#include "tests/deskgrab/FakeScreenFacts.h"
#include "tests/deskgrab/TestPictures.h"
#include "tools/testhost/PfFrame.h"

using namespace zarn::recscreen;
using zarn::testhost::EncodePfFrame;
using zarn::testhost::PfFrame;

namespace {

std::string Frame(const std::string& src, const std::string& data, uint8_t type = 2) {
  PfFrame f;
  f.type = type;
  f.src = src;
  f.dst = "zarn-record-screen";
  f.data = data;
  return EncodePfFrame(f);
}

struct Got {
  uint8_t kind;
  std::string src, dst, payload;
};

std::vector<Got> FeedInPieces(ResyncFrameReader& reader, const std::string& bytes, size_t piece) {
  std::vector<Got> got;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = std::min(piece, bytes.size() - at);
    reader.Feed(reinterpret_cast<const uint8_t*>(bytes.data() + at), n, [&](ReceivedFrame& f) {
      got.push_back({f.kind(), f.src, f.dst, f.PayloadText()});
    });
  }
  return got;
}

RECT R(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(ResyncFrameReader, SkipsGarbageByteByByteAndSurvivesAnySplit) {
  // Garbage that holds a "P" and an "F" apart, a frame, garbage, two frames, the start of a third.
  std::string a = Frame("zarn-webapp", R"({"uuid":"1"})");
  std::string b = Frame("zarn-master", "");
  std::string c = Frame("zarn-webapp", std::string(3000, 'x'));
  std::string stream = "xPyF\x01P" + a + "PFgarbage" + b + c;
  for (size_t piece : {size_t(1), size_t(7), size_t(512), stream.size()}) {
    ResyncFrameReader reader;
    std::vector<Got> got = FeedInPieces(reader, stream + c.substr(0, 20), piece);
    ASSERT_EQ(got.size(), 3u) << "piece " << piece;
    EXPECT_EQ(got[0].src, "zarn-webapp");
    EXPECT_EQ(got[0].payload, R"({"uuid":"1"})");
    EXPECT_EQ(got[1].src, "zarn-master");
    EXPECT_EQ(got[1].payload, "");
    EXPECT_EQ(got[2].payload.size(), 3000u);
    // The cut fourth frame completes with the rest of its bytes.
    std::vector<Got> rest = FeedInPieces(reader, c.substr(20), piece);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].payload, std::string(3000, 'x'));
  }
}

TEST(ParseMessageForms, EnvelopeDecoding) {
  struct Case {
    const char* text;
    bool ok;
    const char* reason;
    const char* command;
  } cases[] = {
      {R"({"uuid":"u1","type":1,"action":"a","info":{"data":{"k":1}}})", true, "", R"({"k":1})"},
      {R"({"uuid":"u1","type":1,"info":{"data":"text"}})", true, "", R"("text")"},
      {R"({"uuid":"u1","type":3})", true, "", ""},
      {R"({"type":1})", false, "json Key Abnormal--uuid is nil", ""},
      {R"({"uuid":"u1"})", false, "json Key Abnormal--type", ""},
      {R"({"uuid":"u1","type":"1"})", false, "json Key Abnormal--type", ""},
      {"not json", false, "", ""},
  };
  for (const Case& c : cases) {
    Envelope e;
    EXPECT_EQ(ParseMessage::DecodeEnvelope(c.text, &e), c.ok) << c.text;
    EXPECT_EQ(e.reason, c.reason) << c.text;
    EXPECT_EQ(e.command, c.command) << c.text;
  }
}

TEST(ParseMessageForms, ReplyCarriesTheFrameVersionAsANumberAndHelloFeaturesAsAString) {
  EXPECT_EQ(ParseMessage::BuildReply(0, "u", true, "act", ""),
            R"({"action":"act","info":"","status":0,"type":2,"uuid":"u","version":0})");
  EXPECT_EQ(ParseMessage::BuildReply(7, "u", false, "", "why"),
            R"({"action":"","info":"why","status":1,"type":2,"uuid":"u","version":7})");
  HelloRecord own{"zarn-record-screen", "[]", 0};
  EXPECT_EQ(ParseMessage::BuildHelloAnswer(own), R"({"Features":"[]","Name":"zarn-record-screen","Pid":0})");
}

TEST(RecordAckForm, KeysInOrderAndFileInUtf8) {
  RecordAck ack{kRecordFinished, 42, "videoRecordACK", "a\\b.mp4", "record success"};
  EXPECT_EQ(ack.ToJson(),
            R"({"file":"a\\b.mp4","messageType":"videoRecordACK","reason":"record success","status":200,"unique":42})");
}

TEST(RecordRequestReading, DefaultsAndOneSpecPerArea) {
  RecordRequest d = RecordRequest::Read(nlohmann::json::object());
  EXPECT_EQ(d.fps, 15);
  EXPECT_EQ(d.duration_ms, 300000);
  EXPECT_EQ(d.pos, -1);
  EXPECT_EQ(d.time_stamp, -1);
  EXPECT_TRUE(d.pictures.empty());

  auto c = nlohmann::json::parse(R"({"video":{"title":"T","fps":10,"duration":5000},"videoUrl":"a.mp3",
      "pos":250,"fileName":"x.mp4","unique":9,"timeStamp":1700000000000,
      "srcTeacher":{"x":1,"y":2,"w":30,"h":40,"file":"t.png"},"destTeacher":{"x":5,"y":6,"w":7,"h":8},
      "destBoard":{"x":100,"y":100,"w":200,"h":100},"configBg":{"x":0,"y":0,"w":10,"h":10,"file":"bg.png"}})");
  RecordRequest r = RecordRequest::Read(c);
  EXPECT_EQ(r.title, "T");
  EXPECT_EQ(r.fps, 10);
  EXPECT_EQ(r.duration_ms, 5000);
  EXPECT_EQ(r.pos, 250);
  EXPECT_EQ(r.unique, 9);
  EXPECT_EQ(r.time_stamp, 1700000000000LL);
  ASSERT_EQ(r.pictures.size(), 3u);
  EXPECT_TRUE(Same(r.pictures[kPictureTeacher].source, R(1, 2, 31, 42)));
  EXPECT_TRUE(Same(r.pictures[kPictureTeacher].destination, R(5, 6, 12, 14)));
  EXPECT_EQ(r.pictures[kPictureTeacher].file, "t.png");
  // No "srcBoard": the board keeps no rectangle or file of the teacher's.
  EXPECT_TRUE(Same(r.pictures[kPictureBoard].source, R(0, 0, 0, 0)));
  EXPECT_EQ(r.pictures[kPictureBoard].file, "");
  EXPECT_TRUE(Same(r.pictures[kPictureBackground].source, R(0, 0, 10, 10)));
  EXPECT_TRUE(Same(r.pictures[kPictureBackground].destination, R(0, 0, 0, 0)));
  EXPECT_EQ(r.pictures[kPictureBackground].file, "bg.png");
}

TEST(RecordNames, StayInsideTheRecordFolder) {
  struct Case {
    const char* name;
    bool inside;
  } cases[] = {{"a.mp4", true},       {"lesson\\day\\a.mp4", true}, {"a..b.mp4", true},      {"", true},
               {"..\\a.mp4", false},  {"x\\..\\..\\a.mp4", false},  {"x/../a.mp4", false},   {"\\a.mp4", false},
               {"/tmp/a.mp4", false}, {"C:\\a.mp4", false},         {"a.mp4:stream", false}, {"x\\.. \\a.mp4", false}};
  for (const Case& c : cases) EXPECT_EQ(IsNameInsideFolder(c.name), c.inside) << c.name;
}

TEST(CompositionGeometry, AspectCropDefaultsAndAudioOffset) {
  // A 1600 x 900 board into the default board area keeps its left 1368 columns.
  EXPECT_TRUE(Same(FrameComposer::AspectCrop(R(0, 0, 1600, 900), SplendidMgr::kDefaultBoard), R(0, 0, 1368, 900)));
  // A tall source keeps its top rows.
  EXPECT_TRUE(Same(FrameComposer::AspectCrop(R(10, 20, 110, 420), R(0, 0, 200, 100)), R(10, 20, 110, 70)));
  RECT teacher = SplendidMgr::kDefaultTeacher;
  EXPECT_TRUE(Same(SplendidMgr::UsableDestination(R(0, 0, 1300, 300), teacher, 1200, 600), teacher));
  EXPECT_TRUE(Same(SplendidMgr::UsableDestination(R(0, 0, 1200, 600), teacher, 1200, 600), R(0, 0, 1200, 600)));
  EXPECT_TRUE(Same(SplendidMgr::UsableDestination(R(-1, 0, 10, 10), teacher, 1200, 600), teacher));
  // The host started its recording 2 s ago: 2000 + pos.
  EXPECT_EQ(SplendidMgr::AudioOffset(10000, 8000, 500), 2500);
  // A host time in the future: pos alone. A missing (-1) pos counts as 0.
  EXPECT_EQ(SplendidMgr::AudioOffset(10000, 12000, 500), 500);
  EXPECT_EQ(SplendidMgr::AudioOffset(10000, 8000, -1), 2000);
}

TEST(RecorderThread, WakeUpsAreCountedAndReleaseEndsAWaitingThread) {
  std::atomic<int> calls{0};
  IThreadPtr thread(new IThread());
  thread->Start([](void* c) { ++*static_cast<std::atomic<int>*>(c); }, &calls);
  for (int i = 0; i < 3; ++i) thread->Notify();
  for (int i = 0; i < 200 && calls < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(calls, 3);
  thread.reset();  // waiting: ends without another call
  EXPECT_EQ(calls, 3);

  IThread idle;
  idle.Notify();
  auto t0 = std::chrono::steady_clock::now();
  idle.WaitFor(0);   // consumes the wake-up at once
  idle.WaitFor(30);  // nothing left: waits the time out
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
}

TEST(AckQueue, SendsEveryTextOnceInPushOrder) {
  std::mutex m;
  std::vector<std::string> sent;
  std::vector<std::string> pushed;
  {
    AckMgr acks([&](const std::string& t) {
      std::lock_guard<std::mutex> lock(m);
      sent.push_back(t);
    });
    std::mutex order;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 50; ++i) {
          std::lock_guard<std::mutex> lock(order);  // the push order is the order taken here
          std::string text = std::to_string(t) + ":" + std::to_string(i);
          pushed.push_back(text);
          acks.Push(text);
        }
      });
    }
    for (auto& th : threads) th.join();
    for (int i = 0; i < 400; ++i) {
      {
        std::lock_guard<std::mutex> lock(m);
        if (sent.size() == pushed.size()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_EQ(sent, pushed);
}

TEST(AckQueue, FlushWaitsUntilEveryTextIsHandedOn) {
  std::atomic<int> sent{0};
  AckMgr acks([&](const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++sent;
  });
  for (int i = 0; i < 5; ++i) acks.Push("ack " + std::to_string(i));
  EXPECT_TRUE(acks.Flush(10000));
  EXPECT_EQ(sent, 5);
  EXPECT_TRUE(acks.Flush(0));  // nothing left
}

namespace {

// A back-end's picture: pixel (x, y) of a w x h window, written bottom row first.
uint32_t WindowPixel(int x, int y) { return 0xFF000000u | static_cast<uint32_t>(y << 12 | x); }

void FillBottomUp(uint8_t* buffer, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = WindowPixel(x, y);
      std::memcpy(buffer + (static_cast<size_t>(h - 1 - y) * w + x) * 4, &v, 4);
    }
}

uint32_t BottomUpAt(const std::vector<uint8_t>& buffer, int w, int h, int x, int y) {
  uint32_t v;
  std::memcpy(&v, buffer.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 4, 4);
  return v;
}

}  // namespace

TEST(WindowPictures, AlwaysDeliveredAtTheTasksSize) {
  // A task of 320 x 240 logical pixels. The back-end is asked for the window's
  // picture at its current size (physical / DPI scale) and fills exactly that.
  struct Case {
    const char* what;
    RECT window;  // physical pixels
    double scale;
    int picture_w, picture_h;  // what the back-end is asked for
  } cases[] = {
      {"as at the start", {100, 50, 420, 290}, 1.0, 320, 240},
      {"on a display at 150 %", {100, 50, 580, 410}, 1.5, 320, 240},
      {"shrunk to half", {100, 50, 260, 170}, 1.0, 160, 120},
      {"shrunk to half at 150 %", {100, 50, 340, 230}, 1.5, 160, 120},
      {"grown", {100, 50, 740, 530}, 1.0, 640, 480},
  };
  for (const Case& c : cases) {
    WindowPicture picture(deskgrab::test::WindowAt(c.window, c.scale));
    picture.SetTarget("teacher", 320, 240);
    std::vector<uint8_t> out(320 * 240 * 4, 0xCD);
    int asked = 0, code = -7;
    auto capture = [&](uint8_t* buffer, int length) {
      asked = length;
      FillBottomUp(buffer, c.picture_w, c.picture_h);
      return kDeskgrabOk;
    };
    ASSERT_EQ(picture.Take(capture, out.data(), &code), WindowPicture::Result::kPicture) << c.what;
    EXPECT_EQ(asked, c.picture_w * c.picture_h * 4) << c.what;
    EXPECT_EQ(code, kDeskgrabOk) << c.what;
    // The whole window fills the task's picture, scaled by nearest neighbour.
    for (int y = 0; y < 240; y += 7)
      for (int x = 0; x < 320; x += 7) {
        uint32_t got = BottomUpAt(out, 320, 240, x, y);
        int sx = (got & 0xFFF), sy = static_cast<int>((got >> 12) & 0xFFF);
        ASSERT_EQ(got, WindowPixel(sx, sy)) << c.what << " at " << x << "," << y;
        ASSERT_LE(std::abs(sx - x * c.picture_w / 320), 1) << c.what << " at " << x << "," << y;
        ASSERT_LE(std::abs(sy - y * c.picture_h / 240), 1) << c.what << " at " << x << "," << y;
      }
  }
}

TEST(WindowPictures, SizeChangesDuringACaptureAndFailures) {
  struct Case {
    const char* what;
    bool resize_during_capture;
    int backend_code;
    WindowPicture::Result want;
    int want_code;
  } cases[] = {
      {"resized while the back-end wrote", true, kDeskgrabOk, WindowPicture::Result::kNoPicture, kDeskgrabOk},
      {"resized: the back-end saw the new size", true, deskgrab_ddraw_result::kBufferTooSmall,
       WindowPicture::Result::kNoPicture, kDeskgrabOk},
      {"same size, refused buffer", false, deskgrab_ddraw_result::kBufferTooSmall, WindowPicture::Result::kFailed,
       deskgrab_ddraw_result::kBufferTooSmall},
      {"same size, lost access", false, deskgrab_dxgi_result::kAcquireFailed, WindowPicture::Result::kFailed,
       deskgrab_dxgi_result::kAcquireFailed},
      // 0 is also the answer of a back-end with nothing to capture: the buffer says which.
      {"0, nothing written", false, kDeskgrabOk, WindowPicture::Result::kNoPicture, kDeskgrabOk},
  };
  for (const Case& c : cases) {
    auto facts = deskgrab::test::WindowAt(RECT{0, 0, 320, 240});
    deskgrab::test::FakeScreenFacts* f = facts.get();
    WindowPicture picture(std::move(facts));
    picture.SetTarget("teacher", 320, 240);
    std::vector<uint8_t> out(320 * 240 * 4);
    int code = -7;
    auto capture = [&](uint8_t*, int) {
      if (c.resize_during_capture) f->rect = RECT{0, 0, 300, 200};
      return c.backend_code;
    };
    EXPECT_EQ(picture.Take(capture, out.data(), &code), c.want) << c.what;
    EXPECT_EQ(code, c.want_code) << c.what;
  }

  // No window to capture (minimised): the back-end is not asked.
  auto facts = deskgrab::test::WindowAt(RECT{0, 0, 320, 240});
  facts->minimised = true;
  WindowPicture minimised(std::move(facts));
  minimised.SetTarget("teacher", 320, 240);
  std::vector<uint8_t> out(320 * 240 * 4);
  int code = 0;
  bool asked = false;
  EXPECT_EQ(minimised.Take([&](uint8_t*, int) { return asked = true, kDeskgrabOk; }, out.data(), &code),
            WindowPicture::Result::kNoPicture);
  EXPECT_FALSE(asked);
}

TEST(WindowPictures, ABackEndWithNothingToCaptureGivesNoPicture) {
  // The DXGI back-end over two outputs side by side, the window across both.
  // It answers 0 also while an output has no desktop picture yet.
  const RECT window{90, 0, 110, 4};
  using deskgrab::test::FakeDuplicatedOutput;
  using deskgrab::test::Picture;
  std::vector<std::unique_ptr<deskgrab::IDuplicatedOutput>> outputs;
  outputs.push_back(std::make_unique<FakeDuplicatedOutput>(RECT{0, 0, 100, 50}, Picture::Make(1, 100, 50)));
  outputs.push_back(std::make_unique<FakeDuplicatedOutput>(RECT{100, 0, 200, 50}, Picture::Make(2, 100, 50)));
  FakeDuplicatedOutput* left = static_cast<FakeDuplicatedOutput*>(outputs[0].get());
  FakeDuplicatedOutput* right = static_cast<FakeDuplicatedOutput*>(outputs[1].get());
  deskgrab::deskgrab_dxgi grab(deskgrab::test::WindowAt(window),
                               std::make_unique<deskgrab::test::FakeDuplicationSource>(0, std::move(outputs)));
  ASSERT_EQ(grab.Init(), kDeskgrabOk);
  grab.SetWindowName("teacher");
  WindowPicture picture(deskgrab::test::WindowAt(window));
  picture.SetTarget("teacher", 20, 4);
  auto capture = [&](uint8_t* buffer, int length) { return grab.Capture(buffer, length, true); };
  std::vector<uint8_t> out(20 * 4 * 4, 0xCD);
  int code = -7;

  EXPECT_EQ(picture.Take(capture, out.data(), &code), WindowPicture::Result::kNoPicture);
  EXPECT_EQ(code, kDeskgrabOk);

  // Only the left output has a picture: its part is delivered, the rest is black.
  left->script = {deskgrab::FrameUpdate::kNewPicture};
  ASSERT_EQ(picture.Take(capture, out.data(), &code), WindowPicture::Result::kPicture);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(BottomUpAt(out, 20, 4, x, y), x < 10 ? deskgrab::test::PixelOf(1, 90 + x, y) : 0u) << x << "," << y;

  right->script = {deskgrab::FrameUpdate::kNewPicture};
  ASSERT_EQ(picture.Take(capture, out.data(), &code), WindowPicture::Result::kPicture);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(BottomUpAt(out, 20, 4, x, y),
                x < 10 ? deskgrab::test::PixelOf(1, 90 + x, y) : deskgrab::test::PixelOf(2, x - 10, y))
          << x << "," << y;
}
