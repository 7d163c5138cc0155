// The library's objects under memory exhaustion: a failed allocation inside an
// operation becomes that operation's failure value, never an exception that
// would cross the library boundary, and the per-block writes need none at all.
// The classes are driven directly (not through the DLL) so that this program's
// allocator is theirs.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ffrecord/QRawAudioMuxer.h"
#include "ffrecord/QVideoMuxer.h"
#include "tests/ffrecord/TestSignals.h"
#include "tests/support/TestPaths.h"

namespace {

std::atomic<bool> g_failAllocations{false};

void* Allocate(std::size_t n) {
  if (g_failAllocations.load()) return nullptr;
  return std::malloc(n ? n : 1);
}

// While alive, every C++ allocation of the process fails.
class NoMemory {
 public:
  NoMemory() { g_failAllocations = true; }
  ~NoMemory() { g_failAllocations = false; }
  NoMemory(const NoMemory&) = delete;
  NoMemory& operator=(const NoMemory&) = delete;
};

// Runs an operation without memory; whether an exception came out of it.
template <typename F>
bool Throws(F&& operation) {
  try {
    NoMemory none;
    operation();
  } catch (...) {
    return true;
  }
  return false;
}

}  // namespace

// The replacements below pair malloc with free; the compiler cannot see that
// they replace the standard pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace zarn::test;
using zarn::ffrecord::QRawAudioMuxer;
using zarn::ffrecord::QVideoMuxer;

class NoThrowTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir(L"ffrecord-nothrow"); }
  void TearDown() override { RemoveTree(dir_); }
  std::string Path(const wchar_t* name) const { return Narrow(dir_ + name); }
  std::wstring dir_;
};

TEST_F(NoThrowTest, VideoMuxerWritesBlocksWithoutAllocating) {
  IVideoMuxer* m = new QVideoMuxer();
  ASSERT_TRUE(m->Open(Path(L"a.mp4").c_str(), 64, 64, 15, 16000, 2, kS16p, 10));
  const int block = m->GetAudioFrameSize();
  const auto pic = MakePicture(64, 64, 0);
  bool audioWritten = false;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto pcm = MakePcm(16000, 2, kS16p, block, Tone::kAll, static_cast<int64_t>(i) * block);
    EXPECT_FALSE(Throws([&] { audioWritten = m->WriteAudio(pcm.data(), block); }));
    EXPECT_TRUE(audioWritten);
    EXPECT_FALSE(Throws([&] { m->WriteVideo(pic.data(), 4096, pic.data() + 4096, 1024, pic.data() + 5120, 1024); }));
  }
  EXPECT_FALSE(Throws([&] { m->Close(); }));
  m->Release();
  EXPECT_NE(ReadFileBytes(dir_ + L"a.mp4").find("moov"), std::string::npos);
}

TEST_F(NoThrowTest, RawAudioMuxerReportsFailuresInsteadOfThrowing) {
  const std::string source = Path(L"source.mp4");
  {
    IVideoMuxer* v = new QVideoMuxer();
    ASSERT_TRUE(v->Open(source.c_str(), 64, 64, 15, 16000, 1, kS16, 10));
    const auto pcm = MakePcm(16000, 1, kS16, v->GetAudioFrameSize(), Tone::kAll);
    for (int i = 0; i < 10; ++i) v->WriteAudio(pcm.data(), v->GetAudioFrameSize());
    v->Close();
    v->Release();
  }
  IRawAudioMuxer* m = new QRawAudioMuxer();
  ASSERT_TRUE(m->Open(Path(L"out.mp4").c_str(), source.c_str(), 64, 64, 15, 0xFFFFFFFFu));
  const auto pic = MakePicture(64, 64, 0);
  const auto sound = MakePcm(44100, 2, kS16, 4410, Tone::kAll);
  EXPECT_FALSE(Throws([&] { m->RequestAudio(200); }));
  EXPECT_FALSE(Throws([&] { m->EncodeRawAudio(sound.data(), 4410, 44100, 2, kS16); }));
  EXPECT_FALSE(Throws([&] { m->WriteVideo(pic.data(), 4096, pic.data() + 4096, 1024, pic.data() + 5120, 1024); }));
  EXPECT_FALSE(Throws([&] { m->SetAudioPosition(100); }));
  EXPECT_FALSE(Throws([&] { m->FinishWithRawAudio(sound.data(), 4410, 44100, 2, kS16); }));
  EXPECT_FALSE(Throws([&] { m->Close(); }));
  m->Release();
}
