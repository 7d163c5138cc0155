// QFFmpegRecord.dll's contracts, with the library bound by name as its callers
// bind it. What the files hold is checked on the Linux side (*_check.py).
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ffrecord/FFmpegRecordLib.h"
#include "tests/ffrecord/TestSignals.h"
#include "tests/support/TestPaths.h"

using namespace zarn::test;

namespace {

const FFmpegRecordLib& Lib() {
  static FFmpegRecordLib lib;
  return lib;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A mono 16-bit WAVE file holding that PCM.
std::string WavFile(const std::vector<uint8_t>& pcm, uint32_t rate) {
  auto le = [](uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
  };
  const uint32_t dataSize = static_cast<uint32_t>(pcm.size());
  return "RIFF" + le(36 + dataSize, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) + le(rate * 2, 4) +
         le(2, 2) + le(16, 2) + "data" + le(dataSize, 4) + std::string(pcm.begin(), pcm.end());
}

// Named exports of a loaded module with their ordinals, from its export directory.
std::map<std::string, DWORD> Exports(HMODULE module, DWORD* functionCount) {
  auto base = reinterpret_cast<const uint8_t*>(module);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto names = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
  auto ordinals = reinterpret_cast<const WORD*>(base + exp->AddressOfNameOrdinals);
  std::map<std::string, DWORD> out;
  for (DWORD i = 0; i < exp->NumberOfNames; ++i)
    out[reinterpret_cast<const char*>(base + names[i])] = exp->Base + ordinals[i];
  *functionCount = exp->NumberOfFunctions;
  return out;
}

}  // namespace

TEST(FFmpegRecordLibrary, ExportsExactlyTheThreeFactories) {
  ASSERT_TRUE(Lib().Loaded());
  DWORD functions = 0;
  const auto exports = Exports(Lib().Module(), &functions);
  const std::map<std::string, DWORD> expected = {
      {"CreateQAudioSwr", 1}, {"CreateQRawAudioMuxer", 2}, {"CreateQVideoMuxer", 3}};
  EXPECT_EQ(exports, expected);
  EXPECT_EQ(functions, 3u);

  // Objects released untouched: nothing opened, nothing written, not even in
  // the folder a relative name would land in.
  const std::wstring dir = MakeTempDir(L"ffrecord-release");
  wchar_t previous[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
  Lib().NewSwr()->Release();
  Lib().NewVideoMuxer()->Release();
  Lib().NewRawMuxer()->Release();
  SetCurrentDirectoryW(previous);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"*.*").c_str(), &fd);
  int entries = 0;
  if (h != INVALID_HANDLE_VALUE) {
    do ++entries;
    while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  EXPECT_EQ(entries, 2);  // "." and ".."
  RemoveTree(dir);
}

TEST(AudioSwr, InitRefusesAnyZeroAndASecondInit) {
  const int good[6] = {44100, 2, kS16, 16000, 1, kS16};
  for (int zero = 0; zero < 6; ++zero) {
    SCOPED_TRACE(zero);
    int v[6];
    std::copy(good, good + 6, v);
    v[zero] = 0;  // for the formats that is unsigned 8-bit, refused too
    Released<IAudioSwr> swr(Lib().NewSwr());
    EXPECT_FALSE(swr->Init(v[0], v[1], v[2], v[3], v[4], v[5]));
  }

  Released<IAudioSwr> swr(Lib().NewSwr());
  ASSERT_TRUE(swr->Init(16000, 1, kS16, 16000, 1, kFlt));
  EXPECT_FALSE(swr->Init(44100, 2, kS16, 16000, 1, kS16));
  // The first set-up still holds: same rate, s16 to float.
  const auto in = MakePcm(16000, 1, kS16, 160, Tone::kAll);
  const uint8_t* inPlanes[1] = {in.data()};
  std::vector<float> out(160);
  uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
  int capacity = 160;
  ASSERT_TRUE(swr->Convert(inPlanes, 160, outPlanes, &capacity));
  EXPECT_EQ(capacity, 160);
  const auto expected = MakePcm(16000, 1, kFlt, 160, Tone::kAll);
  for (int i = 0; i < 160; i += 20) EXPECT_NEAR(out[i], reinterpret_cast<const float*>(expected.data())[i], 1e-3) << i;
}

TEST(AudioSwr, ConvertRefusesRatherThanTruncates) {
  Released<IAudioSwr> swr(Lib().NewSwr());
  ASSERT_TRUE(swr->Init(44100, 2, kS16, 16000, 1, kS16));
  const auto in = MakePcm(44100, 2, kS16, 441, Tone::kAll);
  const uint8_t* inPlanes[1] = {in.data()};
  std::vector<int16_t> out(400, 0x5A5A);
  uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};

  // 441 samples at 44.1 kHz need room for 160 at 16 kHz.
  struct Case {
    const char* name;
    const uint8_t** in;
    int samples;
    uint8_t** out;
    int capacity;
  } refused[] = {
      {"one sample short", inPlanes, 441, outPlanes, 159}, {"no room", inPlanes, 441, outPlanes, 0},
      {"no input", inPlanes, 0, outPlanes, 400},           {"null input", nullptr, 441, outPlanes, 400},
      {"null output", inPlanes, 441, nullptr, 400},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    int capacity = c.capacity;
    EXPECT_FALSE(swr->Convert(c.in, c.samples, c.out, &capacity));
    EXPECT_EQ(capacity, c.capacity);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0x5A5A; }));
  }
  int capacity = 160;
  EXPECT_FALSE(swr->Convert(inPlanes, 441, outPlanes, nullptr));
  ASSERT_TRUE(swr->Convert(inPlanes, 441, outPlanes, &capacity));
  EXPECT_GT(capacity, 0);
  EXPECT_LE(capacity, 160);
}

TEST(AudioSwr, ResamplesStereo441IntoMono16kAndPlanarFloat) {
  struct Case {
    int outChannels;
    int outFormat;
  } cases[] = {{1, kS16}, {2, kFltp}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outFormat);
    Released<IAudioSwr> swr(Lib().NewSwr());
    ASSERT_TRUE(swr->Init(44100, 2, kS16, 16000, c.outChannels, c.outFormat));
    // One second in 10 ms blocks, as a recorder feeds it.
    std::vector<std::vector<float>> got(static_cast<size_t>(c.outChannels));
    for (int block = 0; block < 100; ++block) {
      const auto in = MakePcm(44100, 2, kS16, 441, Tone::kAll, block * 441);
      const uint8_t* inPlanes[1] = {in.data()};
      std::vector<std::vector<uint8_t>> out(2, std::vector<uint8_t>(4 * 200));
      uint8_t* outPlanes[2] = {out[0].data(), out[1].data()};
      int capacity = 200;
      ASSERT_TRUE(swr->Convert(inPlanes, 441, outPlanes, &capacity));
      for (int ch = 0; ch < c.outChannels; ++ch)
        for (int i = 0; i < capacity; ++i) {
          float v;
          if (c.outFormat == kS16) {
            int16_t s;
            std::memcpy(&s, out[0].data() + 2 * i, 2);
            v = s / 32768.0f;
          } else {
            std::memcpy(&v, out[static_cast<size_t>(ch)].data() + 4 * i, 4);
          }
          got[static_cast<size_t>(ch)].push_back(v);
        }
    }
    for (const auto& samples : got) {
      // All but the filter's few samples of delay came out.
      EXPECT_GE(samples.size(), 16000u - 64);
      EXPECT_LE(samples.size(), 16000u);
      // A half-scale tone keeps its level (RMS 0.5 / sqrt 2).
      double sum = 0;
      for (size_t i = 1000; i < samples.size(); ++i) sum += samples[i] * samples[i];
      EXPECT_NEAR(std::sqrt(sum / (samples.size() - 1000)), 0.3536, 0.01);
    }
  }
}

class VideoMuxerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir(L"ffrecord-video"); }
  void TearDown() override { RemoveTree(dir_); }
  std::string Path(const wchar_t* name) const { return Narrow(dir_ + name); }
  std::wstring dir_;
};

TEST_F(VideoMuxerTest, RefusedOpenLeavesNothingAndWritesDoNothing) {
  const std::string file = Path(L"a.mp4");
  struct Case {
    const char* name;
    const char* file;
    int w, h, fps, rate, ch;
    unsigned maxSec;
  } cases[] = {
      {"no name", nullptr, 64, 64, 15, 16000, 1, 10},      {"width 0", file.c_str(), 0, 64, 15, 16000, 1, 10},
      {"height 0", file.c_str(), 64, 0, 15, 16000, 1, 10}, {"fps 0", file.c_str(), 64, 64, 0, 16000, 1, 10},
      {"rate 0", file.c_str(), 64, 64, 15, 0, 1, 10},      {"channels 0", file.c_str(), 64, 64, 15, 16000, 0, 10},
      {"max 0", file.c_str(), 64, 64, 15, 16000, 1, 0},
  };
  const auto pic = MakePicture(64, 64, 0);
  const auto pcm = MakePcm(16000, 1, kS16, 1024, Tone::kAll);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Released<IVideoMuxer> m(Lib().NewVideoMuxer());
    EXPECT_FALSE(m->Open(c.file, c.w, c.h, c.fps, c.rate, c.ch, kS16, c.maxSec));
    EXPECT_EQ(m->GetAudioFrameSize(), 0);
    m->WriteVideo(pic.data(), 64 * 64, pic.data() + 4096, 1024, pic.data() + 5120, 1024);
    m->WriteAudio(pcm.data(), 1024);
    EXPECT_EQ(m->Close(), 0);
    EXPECT_FALSE(FileExists(dir_ + L"a.mp4"));
  }
}

TEST_F(VideoMuxerTest, OpenAfterAFailedOneStartsClean) {
  Released<IVideoMuxer> m(Lib().NewVideoMuxer());
  const std::string missingFolder = Path(L"no-such-folder\\a.mp4");
  ASSERT_FALSE(m->Open(missingFolder.c_str(), 64, 64, 15, 16000, 1, kS16, 10));
  ASSERT_TRUE(m->Open(Path(L"b.mp4").c_str(), 64, 64, 15, 16000, 1, kS16, 10));
  EXPECT_EQ(m->GetAudioFrameSize(), 1024);
  EXPECT_FALSE(m->Open(Path(L"c.mp4").c_str(), 64, 64, 15, 16000, 1, kS16, 10));
  EXPECT_EQ(m->Close(), 0);
  EXPECT_EQ(m->GetAudioFrameSize(), 0);
  const std::string bytes = ReadFileBytes(dir_ + L"b.mp4");
  EXPECT_NE(bytes.find("moov"), std::string::npos);
  EXPECT_FALSE(FileExists(dir_ + L"c.mp4"));
}

// The raw-audio muxer needs an audio source: a short MP4 with AAC at 16 kHz
// mono, made with the library's own video muxer.
class RawAudioMuxerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir(L"ffrecord-raw");
    source_ = Path(L"source.mp4");
    Released<IVideoMuxer> m(Lib().NewVideoMuxer());
    ASSERT_TRUE(m->Open(source_.c_str(), 64, 64, 15, 16000, 1, kS16, 10));
    const int block = m->GetAudioFrameSize();
    const auto pic = MakePicture(64, 64, 0);
    for (int i = 0; i < 15; ++i) {
      m->WriteVideo(pic.data(), 4096, pic.data() + 4096, 1024, pic.data() + 5120, 1024);
      const auto pcm = MakePcm(16000, 1, kS16, block, Tone::kAll, static_cast<int64_t>(i) * block);
      m->WriteAudio(pcm.data(), block);
    }
    m->Close();
  }
  void TearDown() override { RemoveTree(dir_); }
  std::string Path(const wchar_t* name) const { return Narrow(dir_ + name); }

  std::wstring dir_;
  std::string source_;
};

TEST_F(RawAudioMuxerTest, OpenRefusalsThenASuccessfulOpen) {
  const std::string out = Path(L"out.mp4");
  const std::wstring textFile = dir_ + L"not-media.txt";
  WriteFileBytes(textFile, "this is not an audio file\n");
  const std::string text = Narrow(textFile);
  const std::string missing = Path(L"missing.mp3");
  struct Case {
    const char* name;
    const char* out;
    const char* source;
    int w, h, fps;
  } cases[] = {
      {"no output name", nullptr, source_.c_str(), 64, 64, 15},
      {"no source name", out.c_str(), nullptr, 64, 64, 15},
      {"width 0", out.c_str(), source_.c_str(), 0, 64, 15},
      {"height 0", out.c_str(), source_.c_str(), 64, 0, 15},
      {"fps 0", out.c_str(), source_.c_str(), 64, 64, 0},
      {"missing source", out.c_str(), missing.c_str(), 64, 64, 15},
      {"source is no media file", out.c_str(), text.c_str(), 64, 64, 15},
  };
  Released<IRawAudioMuxer> m(Lib().NewRawMuxer());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(m->Open(c.out, c.source, c.w, c.h, c.fps, 0xFFFFFFFFu));
    m->Close();
  }
  // A source the output format cannot hold: refused once the file exists,
  // and the file goes again.
  const std::wstring wav = dir_ + L"pcm.wav";
  ASSERT_TRUE(WriteFileBytes(wav, WavFile(MakePcm(16000, 1, kS16, 1600, Tone::kAll), 16000)));
  EXPECT_FALSE(m->Open(out.c_str(), Narrow(wav).c_str(), 64, 64, 15, 0xFFFFFFFFu));
  EXPECT_FALSE(FileExists(dir_ + L"out.mp4"));
  // Nothing of the failed attempts is left in the way.
  ASSERT_TRUE(m->Open(out.c_str(), source_.c_str(), 64, 64, 15, 0xFFFFFFFFu));
  EXPECT_FALSE(m->Open(out.c_str(), source_.c_str(), 64, 64, 15, 0xFFFFFFFFu));
}

TEST_F(RawAudioMuxerTest, EncodeRawAudioReportsWhetherItEncoded) {
  Released<IRawAudioMuxer> m(Lib().NewRawMuxer());
  const auto stereo = MakePcm(44100, 2, kS16, 4410, Tone::kAll);
  EXPECT_FALSE(m->EncodeRawAudio(stereo.data(), 4410, 44100, 2, kS16)) << "not open";
  ASSERT_TRUE(m->Open(Path(L"out.mp4").c_str(), source_.c_str(), 64, 64, 15, 0xFFFFFFFFu));

  const auto planar = MakePcm(44100, 2, kS16p, 4410, Tone::kFirstOnly);
  const auto matching = MakePcm(16000, 1, kFltp, 1600, Tone::kAll);
  // Samples the codec refuses (not a number): nothing is encoded.
  const std::vector<float> notNumbers(4096, std::nanf(""));
  const auto* nan = reinterpret_cast<const uint8_t*>(notNumbers.data());
  struct Case {
    const char* name;
    const uint8_t* pcm;
    int samples, rate, channels, format;
    bool encoded;
  } cases[] = {
      {"no PCM", nullptr, 4410, 44100, 2, kS16, false},
      {"no samples", stereo.data(), 0, 44100, 2, kS16, false},
      {"rate 0", stereo.data(), 4410, 0, 2, kS16, false},
      {"no channels", stereo.data(), 4410, 44100, 0, kS16, false},
      // Resampling cannot be set up for an unknown format: nothing is encoded.
      {"unknown format", stereo.data(), 4410, 44100, 2, 42, false},
      {"44.1 kHz stereo, resampled", stereo.data(), 4410, 44100, 2, kS16, true},
      {"planar stereo, resampled", planar.data(), 4410, 44100, 2, kS16p, true},
      {"already the source's format", matching.data(), 1600, 16000, 1, kFltp, true},
      {"refused by the codec", nan, 4096, 16000, 1, kFltp, false},
      {"refused by the codec after conversion", nan, 4096, 44100, 1, kFlt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m->EncodeRawAudio(c.pcm, c.samples, c.rate, c.channels, c.format), c.encoded);
  }
}

TEST_F(RawAudioMuxerTest, SourceCodecWithoutFixedFrameSizeDoesNotHang) {
  // A WAV source: its PCM codec takes blocks of any length, so inserted sound
  // and silence must still move on block by block.
  const int rate = 16000, samples = rate / 2;
  ASSERT_TRUE(WriteFileBytes(dir_ + L"source.wav", WavFile(MakePcm(rate, 1, kS16, samples, Tone::kAll), rate)));

  Released<IRawAudioMuxer> m(Lib().NewRawMuxer());
  // MOV takes PCM audio; MP4 does not.
  ASSERT_TRUE(m->Open(Path(L"out.mov").c_str(), Path(L"source.wav").c_str(), 64, 64, 15, 0xFFFFFFFFu));
  const auto intro = MakePcm(44100, 2, kS16, 44100, Tone::kAll);
  EXPECT_TRUE(m->EncodeRawAudio(intro.data(), 44100, 44100, 2, kS16));
  const auto pic = MakePicture(64, 64, 2);
  for (int i = 0; i < 3; ++i) {
    m->WriteVideo(pic.data(), 4096, pic.data() + 4096, 1024, pic.data() + 5120, 1024);
    m->RequestAudio(1000);  // past the source's end: silence
  }
  EXPECT_TRUE(m->FinishWithRawAudio(intro.data(), 44100, 44100, 2, kS16));
  m->Close();
  EXPECT_NE(ReadFileBytes(dir_ + L"out.mov").find("moov"), std::string::npos);
}

TEST_F(RawAudioMuxerTest, ReleaseWithoutCloseFinishesTheFile) {
  const auto pic = MakePicture(64, 64, 1);
  {
    Released<IRawAudioMuxer> m(Lib().NewRawMuxer());
    ASSERT_TRUE(m->Open(Path(L"out.mp4").c_str(), source_.c_str(), 64, 64, 15, 0xFFFFFFFFu));
    for (int i = 0; i < 5; ++i) {
      m->WriteVideo(pic.data(), 4096, pic.data() + 4096, 1024, pic.data() + 5120, 1024);
      m->RequestAudio(66);
    }
  }
  EXPECT_NE(ReadFileBytes(dir_ + L"out.mp4").find("moov"), std::string::npos);

  // Finish, then Close twice: the second Close does nothing.
  Released<IRawAudioMuxer> m(Lib().NewRawMuxer());
  ASSERT_TRUE(m->Open(Path(L"out2.mp4").c_str(), source_.c_str(), 64, 64, 15, 0xFFFFFFFFu));
  m->RequestAudio(500);
  const auto pcm = MakePcm(44100, 2, kS16, 4410, Tone::kAll);
  EXPECT_TRUE(m->FinishWithRawAudio(pcm.data(), 4410, 44100, 2, kS16));
  m->RequestAudio(66);  // no worker any more: harmless
  m->Close();
  m->Close();
  EXPECT_NE(ReadFileBytes(dir_ + L"out2.mp4").find("moov"), std::string::npos);
}
