// The capture objects as a caller built by the Windows compiler sees them:
// deskgrab_caller_probe.dll (clang in MSVC mode, from our interface header)
// reaches Init and CaptureRect by their slots with all their arguments, and
// `delete` through slot 0 destroys the object and frees it, while the
// destructor alone leaves the memory to its owner.
#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Util/WinHandle.h"
#include "deskgrab/common/WinScreenFacts.h"
#include "deskgrab/ddraw/deskgrab_ddraw.h"
#include "deskgrab/dxgi/deskgrab_dxgi.h"
#include "tests/support/FreeWatch.h"

using zarn::test::FreeWatch;

namespace {

constexpr RECT kScreen{0, 0, 64, 64};

// One monitor and one output that never give a picture.
class IdleMonitor final : public deskgrab::IDDrawMonitor {
 public:
  RECT MonitorRect() const override { return kScreen; }
  SIZE SurfaceSize() const override { return SIZE{64, 64}; }
  bool Blit(const RECT&, const RECT&) override { return false; }
  bool BlitFast(const RECT&) override { return false; }
  bool Lock(const RECT&, deskgrab::LockedPixels*) override { return false; }
  void Unlock() override {}
};

class IdleOutput final : public deskgrab::IDuplicatedOutput {
 public:
  RECT DesktopRect() const override { return kScreen; }
  deskgrab::FrameUpdate Update() override { return deskgrab::FrameUpdate::kNoPictureYet; }
  bool Map(deskgrab::MappedPicture*) override { return false; }
  void Unmap() override {}
};

// Sources of those that say when they are destroyed with their object.
class WatchedDDrawSource final : public deskgrab::IDDrawMonitorSource {
 public:
  explicit WatchedDDrawSource(bool* destroyed) : destroyed_(destroyed) {}
  ~WatchedDDrawSource() override { *destroyed_ = true; }
  int Open(std::vector<std::unique_ptr<deskgrab::IDDrawMonitor>>* monitors) override {
    monitors->push_back(std::make_unique<IdleMonitor>());
    return 0;
  }
  void Close() override {}

 private:
  bool* destroyed_;
};

class WatchedDuplicationSource final : public deskgrab::IDuplicationSource {
 public:
  explicit WatchedDuplicationSource(bool* destroyed) : destroyed_(destroyed) {}
  ~WatchedDuplicationSource() override { *destroyed_ = true; }
  int Open(std::vector<std::unique_ptr<deskgrab::IDuplicatedOutput>>* outputs) override {
    outputs->push_back(std::make_unique<IdleOutput>());
    return 0;
  }

 private:
  bool* destroyed_;
};

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class DeskgrabMsvc : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(probe_) << "no probe at " << DESKGRAB_CALLER_PROBE; }

  IDeskgrab_DDraw* NewDDraw(bool* destroyed) {
    return new deskgrab::deskgrab_ddraw(std::make_unique<deskgrab::WinScreenFacts>(),
                                        std::make_unique<WatchedDDrawSource>(destroyed));
  }
  IDeskgrab_DXGI* NewDxgi(bool* destroyed) {
    return new deskgrab::deskgrab_dxgi(std::make_unique<deskgrab::WinScreenFacts>(),
                                       std::make_unique<WatchedDuplicationSource>(destroyed));
  }

  zarn::UniqueModule probe_{LoadLibraryA(DESKGRAB_CALLER_PROBE)};
};

}  // namespace

TEST_F(DeskgrabMsvc, InitAndCaptureRectByTheirSlotsWithEveryArgument) {
  using DDrawInit = int(__cdecl*)(IDeskgrab_DDraw*);
  using DxgiInit = int(__cdecl*)(IDeskgrab_DXGI*);
  auto ddraw_init = Export<DDrawInit>(probe_.get(), "ProbeDDrawInit");
  auto dxgi_init = Export<DxgiInit>(probe_.get(), "ProbeDxgiInit");
  auto ddraw_rect = Export<int(__cdecl*)(IDeskgrab_DDraw*, int, int, int, int, uint8_t*, int, bool)>(
      probe_.get(), "ProbeDDrawCaptureRect");
  auto dxgi_rect = Export<int(__cdecl*)(IDeskgrab_DXGI*, int, int, int, int, uint8_t*, int, double, double, bool)>(
      probe_.get(), "ProbeDxgiCaptureRect");
  ASSERT_TRUE(ddraw_init && dxgi_init && ddraw_rect && dxgi_rect);
  std::vector<uint8_t> buffer(16 * 16 * 4, 0xCD);
  const int size = static_cast<int>(buffer.size());
  bool destroyed = false;

  std::unique_ptr<IDeskgrab_DDraw, DeskgrabDelete> ddraw(NewDDraw(&destroyed));
  EXPECT_EQ(ddraw_rect(ddraw.get(), 0, 0, 16, 16, buffer.data(), size, false), deskgrab_ddraw_result::kNotInitialised);
  ASSERT_EQ(ddraw_init(ddraw.get()), 0);
  EXPECT_EQ(ddraw_rect(ddraw.get(), 0, 0, 16, 16, buffer.data(), size - 1, false),
            deskgrab_ddraw_result::kBufferTooSmall);
  EXPECT_EQ(ddraw_rect(ddraw.get(), 0, 0, 16, 16, buffer.data(), size, true), deskgrab_ddraw_result::kBlitFailed)
      << "the rectangle reached the monitor";

  std::unique_ptr<IDeskgrab_DXGI, DeskgrabDelete> dxgi(NewDxgi(&destroyed));
  EXPECT_EQ(dxgi_rect(dxgi.get(), 0, 0, 16, 16, buffer.data(), size, 1.0, 1.0, false),
            deskgrab_dxgi_result::kNotInitialised);
  ASSERT_EQ(dxgi_init(dxgi.get()), 0);
  EXPECT_EQ(dxgi_rect(dxgi.get(), 0, 0, 16, 16, buffer.data(), size - 1, 2.0, 2.0, false),
            deskgrab_dxgi_result::kBufferTooSmall);
  // Only the scales differ: a scale of 0 gives no picture before the buffer is judged.
  EXPECT_EQ(dxgi_rect(dxgi.get(), 0, 0, 16, 16, buffer.data(), size - 1, 2.0, 0.0, false), kDeskgrabNoPicture);
  EXPECT_FALSE(destroyed);
}

TEST_F(DeskgrabMsvc, SlotZeroDestroysAndFreesOnlyWithTheFlag) {
  struct Backend {
    const char* name;
    std::function<void*(bool*)> make;
    const char* remove;
    const char* destroy;
  };
  const Backend backends[] = {
      {"ddraw", [this](bool* d) -> void* { return NewDDraw(d); }, "ProbeDDrawDelete", "ProbeDDrawDestroy"},
      {"dxgi", [this](bool* d) -> void* { return NewDxgi(d); }, "ProbeDxgiDelete", "ProbeDxgiDestroy"},
  };
  for (const Backend& b : backends) {
    SCOPED_TRACE(b.name);
    auto remove = Export<void(__cdecl*)(void*)>(probe_.get(), b.remove);
    auto destroy = Export<void(__cdecl*)(void*)>(probe_.get(), b.destroy);
    ASSERT_TRUE(remove && destroy);

    bool destroyed = false;
    void* object = b.make(&destroyed);
    {
      FreeWatch watch(object);
      remove(object);
      EXPECT_TRUE(watch.Freed()) << "`delete` frees";
    }
    EXPECT_TRUE(destroyed);

    destroyed = false;
    object = b.make(&destroyed);
    {
      FreeWatch watch(object);
      destroy(object);
      EXPECT_FALSE(watch.Freed()) << "the destructor alone does not free";
    }
    EXPECT_TRUE(destroyed);
    ::operator delete(object);
  }
}
