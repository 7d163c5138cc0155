// The capture objects as a caller built by the Windows compiler sees them:
// deskgrab_caller_probe.dll (clang in MSVC mode) knows them only by their slot
// table and calls each entry by its position. Every slot is driven through it
// and its result checked. Such a caller gives up a back-end on any code but 0,
// so having nothing to capture must be answered with 0.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Util/WinHandle.h"
#include "deskgrab/ddraw/deskgrab_ddraw.h"
#include "deskgrab/dxgi/deskgrab_dxgi.h"
#include "tests/deskgrab/FakeDDrawMonitor.h"
#include "tests/deskgrab/FakeDuplicatedOutput.h"
#include "tests/deskgrab/FakeScreenFacts.h"
#include "tests/deskgrab/TestPictures.h"
#include "tests/support/FreeWatch.h"

using namespace deskgrab::test;
using zarn::test::FreeWatch;

namespace {

// A 16 x 8 window at (8, 4) on one 64 x 64 monitor showing picture 1.
constexpr RECT kMonitor{0, 0, 64, 64};
constexpr RECT kWindow{8, 4, 24, 12};
constexpr int kW = 16, kH = 8;
constexpr int kBytes = kW * kH * 4;

uint32_t WindowPixel(int x, int y) { return PixelOf(1, kWindow.left + x, kWindow.top + y); }

// Screen facts that remember the title they were asked for.
class TitleFacts final : public FakeScreenFacts {
 public:
  std::string asked;
  HWND FindTopLevelWindow(const char* title) override {
    asked = title ? title : "";
    return FakeScreenFacts::FindTopLevelWindow(title);
  }
};

// Sources that hand over their one monitor or output and say when they are
// destroyed with their object.
class DDrawSource final : public deskgrab::IDDrawMonitorSource {
 public:
  explicit DDrawSource(bool* destroyed) : destroyed_(destroyed) {}
  ~DDrawSource() override { *destroyed_ = true; }
  int Open(std::vector<std::unique_ptr<deskgrab::IDDrawMonitor>>* monitors) override {
    monitors->push_back(std::make_unique<FakeDDrawMonitor>(kMonitor, 1));
    return 0;
  }
  void Close() override {}

 private:
  bool* destroyed_;
};

class DuplicationSource final : public deskgrab::IDuplicationSource {
 public:
  DuplicationSource(FakeDuplicatedOutput** output, bool* destroyed) : output_(output), destroyed_(destroyed) {}
  ~DuplicationSource() override { *destroyed_ = true; }
  int Open(std::vector<std::unique_ptr<deskgrab::IDuplicatedOutput>>* outputs) override {
    auto o = std::make_unique<FakeDuplicatedOutput>(kMonitor, Picture::Make(1, 64, 64));
    *output_ = o.get();
    outputs->push_back(std::move(o));
    return 0;
  }

 private:
  FakeDuplicatedOutput** output_;
  bool* destroyed_;
};

// One object of either library, handed to the probe as a plain address.
struct Object {
  void* address = nullptr;
  TitleFacts* facts = nullptr;
  FakeDuplicatedOutput* output = nullptr;  // DXGI: set by Init
  bool destroyed = false;

  // The desktop has a picture to give (DirectDraw's always has).
  void Deliver() {
    if (output) output->script = {deskgrab::FrameUpdate::kNewPicture};
  }
};

// A back-end object of class Grab, handed over as its Interface, over the
// source that make_source gives it.
template <typename Interface, typename Grab, typename MakeSource>
std::unique_ptr<Object> NewObject(MakeSource make_source) {
  auto o = std::make_unique<Object>();
  auto facts = std::make_unique<TitleFacts>();
  facts->rect = kWindow;
  o->facts = facts.get();
  o->address = static_cast<Interface*>(new Grab(std::move(facts), make_source(o.get())));
  return o;
}

std::unique_ptr<Object> NewDDraw() {
  return NewObject<IDeskgrab_DDraw, deskgrab::deskgrab_ddraw>(
      [](Object* o) { return std::make_unique<DDrawSource>(&o->destroyed); });
}

std::unique_ptr<Object> NewDxgi() {
  return NewObject<IDeskgrab_DXGI, deskgrab::deskgrab_dxgi>(
      [](Object* o) { return std::make_unique<DuplicationSource>(&o->output, &o->destroyed); });
}

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class DeskgrabMsvc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(probe_) << "no probe at " << DESKGRAB_CALLER_PROBE;
    ASSERT_TRUE(init_ && uninit_ && name_ && capture_ && ddraw_rect_ && dxgi_rect_ && delete_ && destroy_);
  }

  // Init and SetWindowName by their slots, as a caller starts.
  void Start(Object* o) {
    ASSERT_EQ(init_(o->address), 0);
    name_(o->address, "teacher");
    ASSERT_EQ(o->facts->asked, "teacher");
  }
  int Capture(Object* o, std::vector<uint8_t>& buffer, bool bottom_up = false) {
    return capture_(o->address, buffer.data(), static_cast<int>(buffer.size()), bottom_up);
  }

  zarn::UniqueModule probe_{LoadLibraryA(DESKGRAB_CALLER_PROBE)};
  int(__cdecl* init_)(void*) = Export<decltype(init_)>(probe_.get(), "ProbeInit");
  void(__cdecl* uninit_)(void*) = Export<decltype(uninit_)>(probe_.get(), "ProbeUninit");
  void(__cdecl* name_)(void*, const char*) = Export<decltype(name_)>(probe_.get(), "ProbeSetWindowName");
  int(__cdecl* capture_)(void*, uint8_t*, int, bool) = Export<decltype(capture_)>(probe_.get(), "ProbeCapture");
  using DDrawRect = int(__cdecl*)(void*, int, int, int, int, uint8_t*, int, bool);
  using DxgiRect = int(__cdecl*)(void*, int, int, int, int, uint8_t*, int, double, double, bool);
  DDrawRect ddraw_rect_ = Export<DDrawRect>(probe_.get(), "ProbeDDrawCaptureRect");
  DxgiRect dxgi_rect_ = Export<DxgiRect>(probe_.get(), "ProbeDxgiCaptureRect");
  void*(__cdecl* delete_)(void*) = Export<decltype(delete_)>(probe_.get(), "ProbeDelete");
  void*(__cdecl* destroy_)(void*) = Export<decltype(destroy_)>(probe_.get(), "ProbeDestroy");
};

}  // namespace

TEST_F(DeskgrabMsvc, EverySlotByItsPosition) {
  // Each back-end's CaptureRect over the 16 x 16 block at the monitor's corner, bottom row first.
  auto ddraw_rect = [this](Object* o) {
    auto small = SentinelBuffer(16 * 16 * 4);
    EXPECT_EQ(ddraw_rect_(o->address, 0, 0, 16, 16, small.data(), 16 * 16 * 4 - 1, false),
              deskgrab_ddraw_result::kBufferTooSmall);
    auto buf = SentinelBuffer(16 * 16 * 4);
    EXPECT_EQ(ddraw_rect_(o->address, 0, 0, 16, 16, buf.data(), 16 * 16 * 4, true), 0);
    EXPECT_EQ(PictureMismatch(buf, 16, 16, [](int x, int y) { return PixelOf(1, x, 15 - y); }), "");
  };
  auto dxgi_rect = [this](Object* o) {
    auto small = SentinelBuffer(16 * 16 * 4);
    EXPECT_EQ(dxgi_rect_(o->address, 0, 0, 16, 16, small.data(), 16 * 16 * 4 - 1, 2.0, 2.0, false),
              deskgrab_dxgi_result::kBufferTooSmall);
    // A vertical scale of 0 maps the rectangle to nothing: nothing to capture, before the buffer is judged.
    EXPECT_EQ(dxgi_rect_(o->address, 0, 0, 16, 16, small.data(), 16 * 16 * 4 - 1, 2.0, 0.0, false), 0);
    EXPECT_TRUE(AllSentinel(small));
    // At scale 2 the logical block reads every second physical pixel.
    auto buf = SentinelBuffer(16 * 16 * 4);
    EXPECT_EQ(dxgi_rect_(o->address, 0, 0, 16, 16, buf.data(), 16 * 16 * 4, 2.0, 2.0, true), 0);
    EXPECT_EQ(PictureMismatch(buf, 16, 16, [](int x, int y) { return PixelOf(1, 2 * x, 2 * (15 - y)); }), "");
  };
  struct Backend {
    const char* name;
    std::function<std::unique_ptr<Object>()> make;
    std::function<void(Object*)> check_rect;
    int too_small;
    int not_initialised;
  } backends[] = {
      {"ddraw", NewDDraw, ddraw_rect, deskgrab_ddraw_result::kBufferTooSmall, deskgrab_ddraw_result::kNotInitialised},
      {"dxgi", NewDxgi, dxgi_rect, deskgrab_dxgi_result::kBufferTooSmall, deskgrab_dxgi_result::kNotInitialised},
  };
  for (const Backend& b : backends) {
    SCOPED_TRACE(b.name);
    auto o = b.make();
    Start(o.get());  // slots 1 and 3
    o->Deliver();

    // Slot 4: the length and the row order arrive.
    auto buf = SentinelBuffer(kBytes);
    EXPECT_EQ(capture_(o->address, buf.data(), kBytes - 1, false), b.too_small);
    EXPECT_TRUE(AllSentinel(buf));
    EXPECT_EQ(Capture(o.get(), buf, true), 0);
    EXPECT_EQ(PictureMismatch(buf, kW, kH, [](int x, int y) { return WindowPixel(x, kH - 1 - y); }), "");

    b.check_rect(o.get());  // slot 5

    // Slot 2: afterwards captures are refused.
    uninit_(o->address);
    buf = SentinelBuffer(kBytes);
    EXPECT_EQ(Capture(o.get(), buf), b.not_initialised);
    EXPECT_TRUE(AllSentinel(buf));

    // Slot 0 with the free flag: `delete`, answering the object's address.
    void* address = o->address;
    {
      FreeWatch watch(address);
      EXPECT_EQ(delete_(address), address);
      EXPECT_TRUE(watch.Freed());
    }
    EXPECT_TRUE(o->destroyed);
  }
}

TEST_F(DeskgrabMsvc, NothingToCaptureIsAnsweredWithZero) {
  // Nothing is written, and the back-end is not given up.
  struct Case {
    const char* what;
    std::function<std::unique_ptr<Object>()> make;
    std::function<void(Object*)> arrange;
  } cases[] = {
      {"dxgi: no desktop picture yet", NewDxgi, [](Object*) {}},
      {"ddraw: minimised window", NewDDraw, [](Object* o) { o->facts->minimised = true; }},
      {"dxgi: minimised window", NewDxgi, [](Object* o) { o->facts->minimised = true; }},
      {"ddraw: window on no monitor", NewDDraw,
       [](Object* o) {
         o->facts->rect = RECT{500, 500, 516, 508};
       }},
      {"dxgi: window on no monitor", NewDxgi,
       [](Object* o) {
         o->facts->rect = RECT{500, 500, 516, 508};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = c.make();
    Start(o.get());
    c.arrange(o.get());
    auto buf = SentinelBuffer(kBytes);
    EXPECT_EQ(Capture(o.get(), buf), 0);
    EXPECT_TRUE(AllSentinel(buf));
    // Once there is something to capture, the same object delivers it.
    o->facts->minimised = false;
    o->facts->rect = kWindow;
    o->Deliver();
    EXPECT_EQ(Capture(o.get(), buf), 0);
    EXPECT_EQ(PictureMismatch(buf, kW, kH, WindowPixel), "");
    delete_(o->address);
  }

  // A buffer larger than the picture takes it in its first bytes.
  for (auto make : {NewDDraw, NewDxgi}) {
    auto o = make();
    Start(o.get());
    o->Deliver();
    auto larger = SentinelBuffer(kBytes * 2);
    EXPECT_EQ(Capture(o.get(), larger), 0);
    EXPECT_EQ(PictureMismatch(larger, kW, kH, WindowPixel), "");
    delete_(o->address);
  }
}

TEST_F(DeskgrabMsvc, SlotZeroFreesOnlyWithTheFlag) {
  for (auto make : {NewDDraw, NewDxgi}) {
    auto o = make();
    void* address = o->address;
    {
      FreeWatch watch(address);
      EXPECT_EQ(destroy_(address), address);
      EXPECT_FALSE(watch.Freed()) << "the destructor alone does not free";
    }
    EXPECT_TRUE(o->destroyed);
    ::operator delete(address);
  }
}
