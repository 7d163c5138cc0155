// The library's objects as a caller built by the Windows compiler sees them:
// ffrecord_caller_probe.dll (clang in MSVC mode) knows them only by their slot
// tables and calls each entry by its position. It drives the resampler by its
// slots; each object's Release entry frees it; the muxers' destructor entries
// (6 and 8) take one slot each, called as that compiler calls a destructor:
// with a flag word that frees the object only when set, returning the object.
// (The muxers' other entries and their results through that caller, with the
// files they make: video_muxer_check.py and raw_audio_muxer_check.py.)
#include <windows.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "Util/WinHandle.h"
#include "ffrecord/QAudioSwr.h"
#include "ffrecord/QRawAudioMuxer.h"
#include "ffrecord/QVideoMuxer.h"
#include "tests/ffrecord/FFmpegRecordLib.h"
#include "tests/ffrecord/TestSignals.h"
#include "tests/support/FreeWatch.h"

using namespace zarn::test;

namespace {

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class FFrecordMsvc : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(probe_) << "no probe at " << FFRECORD_CALLER_PROBE; }
  zarn::UniqueModule probe_{LoadLibraryA(FFRECORD_CALLER_PROBE)};
};

}  // namespace

TEST_F(FFrecordMsvc, DestructorEntriesTakeTheFlagWord) {
  using Slot = void*(__cdecl*)(void*, unsigned);
  struct Muxer {
    const char* name;
    std::function<void*()> make;
    const char* slot;
  };
  const Muxer muxers[] = {
      {"video muxer, entry 6", [] { return static_cast<void*>(new zarn::ffrecord::QVideoMuxer()); },
       "VideoDestructorSlot"},
      {"raw-audio muxer, entry 8", [] { return static_cast<void*>(new zarn::ffrecord::QRawAudioMuxer()); },
       "RawDestructorSlot"},
  };
  for (const Muxer& m : muxers) {
    SCOPED_TRACE(m.name);
    auto slot = Export<Slot>(probe_.get(), m.slot);
    ASSERT_TRUE(slot);
    void* object = m.make();
    {
      FreeWatch watch(object);
      EXPECT_EQ(slot(object, 1), object);
      EXPECT_TRUE(watch.Freed()) << "`delete` frees";
    }
    object = m.make();
    {
      FreeWatch watch(object);
      EXPECT_EQ(slot(object, 0), object);
      EXPECT_FALSE(watch.Freed()) << "the destructor alone does not free";
    }
    ::operator delete(object);
  }
}

TEST_F(FFrecordMsvc, ReleaseEntriesFreeTheObject) {
  struct Object {
    const char* name;
    std::function<void*()> make;
    const char* release;
  };
  const Object objects[] = {
      {"resampler, entry 2", [] { return static_cast<void*>(new zarn::ffrecord::QAudioSwr()); }, "SwrRelease"},
      {"video muxer, entry 5", [] { return static_cast<void*>(new zarn::ffrecord::QVideoMuxer()); }, "VideoRelease"},
      {"raw-audio muxer, entry 7", [] { return static_cast<void*>(new zarn::ffrecord::QRawAudioMuxer()); },
       "RawRelease"},
  };
  for (const Object& o : objects) {
    SCOPED_TRACE(o.name);
    auto release = Export<void(__cdecl*)(void*)>(probe_.get(), o.release);
    ASSERT_TRUE(release);
    void* object = o.make();
    FreeWatch watch(object);
    release(object);
    EXPECT_TRUE(watch.Freed());
  }
}

TEST_F(FFrecordMsvc, ResamplerBySlotsThroughTheLibrary) {
  FFmpegRecordLib lib;
  ASSERT_TRUE(lib.Loaded());
  auto init = Export<bool(__cdecl*)(IAudioSwr*, int, int, int, int, int, int)>(probe_.get(), "SwrInit");
  auto convert = Export<bool(__cdecl*)(IAudioSwr*, const uint8_t**, int, uint8_t**, int*)>(probe_.get(), "SwrConvert");
  auto release = Export<void(__cdecl*)(IAudioSwr*)>(probe_.get(), "SwrRelease");
  ASSERT_TRUE(init && convert && release);

  IAudioSwr* swr = lib.NewSwr();
  ASSERT_NE(swr, nullptr);
  ASSERT_TRUE(init(swr, 16000, 1, kS16, 16000, 1, kFlt));
  EXPECT_FALSE(init(swr, 44100, 2, kS16, 16000, 1, kS16)) << "a second Init is refused";
  const auto in = MakePcm(16000, 1, kS16, 160, Tone::kAll);
  const uint8_t* in_planes[1] = {in.data()};
  std::vector<float> out(160);
  uint8_t* out_planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
  int capacity = 160;
  ASSERT_TRUE(convert(swr, in_planes, 160, out_planes, &capacity));
  EXPECT_EQ(capacity, 160);
  const auto expected = MakePcm(16000, 1, kFlt, 160, Tone::kAll);
  for (int i = 0; i < 160; i += 20) EXPECT_NEAR(out[i], reinterpret_cast<const float*>(expected.data())[i], 1e-3) << i;
  capacity = 100;
  EXPECT_FALSE(convert(swr, in_planes, 160, out_planes, &capacity)) << "too little room";
  release(swr);
}
