// Test driver: makes media files through QFFmpegRecord.dll, bound by name as
// its callers bind it, for the Linux-side checks with ffprobe/ffmpeg.
//
//   ffrecord-driver video OUT W H FPS MAXSEC FRAMES AUDIO_MS RATE CH FMT TONE [OPTION...]
//       pictures at FPS and AUDIO_MS of tone in blocks of GetAudioFrameSize;
//       short=K   a block one sample short is offered before block K
//       badu=K    picture K is offered first with a U plane one byte too long
//   ffrecord-driver raw OUT SOURCE W H FPS MAXSEC STEP...
//       pos=MS              SetAudioPosition
//       frame               WriteVideo of the next picture
//       req=MS              RequestAudio
//       wait=MS             sleep (lets the audio worker serve)
//       tick=N:MS:WAIT      N times: frame, req=MS, wait=WAIT
//       pcm=RATE:CH:FMT:MS:TONE     EncodeRawAudio
//       finish=RATE:CH:FMT:MS:TONE  FinishWithRawAudio
//       close               Close (Release follows at the end anyway)
//       reopen=OUT2         Close, then Open again with OUT2 and the same source
// TONE is all, first (first channel only) or none. Prints one JSON object with
// the results of the calls ("steps": [step, result] pairs).
//
// "--msvc PROBE.dll" before the mode: every call on the muxer, Release
// included, is made by ffrecord_caller_probe.dll, a caller built by the
// Windows compiler.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ffrecord/FFmpegRecordLib.h"
#include "tests/ffrecord/TestSignals.h"

using namespace zarn::test;

namespace {

Tone ParseTone(const std::string& s) {
  if (s == "first") return Tone::kFirstOnly;
  if (s == "none") return Tone::kNone;
  return Tone::kAll;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream ss(s);
  std::string part;
  while (std::getline(ss, part, sep)) parts.push_back(part);
  return parts;
}

const char* Bool(bool b) { return b ? "true" : "false"; }

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// A muxer as a caller built by the Windows compiler uses it: each call goes
// through the probe's export for it.
class ProbeVideoMuxer final : public IVideoMuxer {
 public:
  ProbeVideoMuxer(IVideoMuxer* real, HMODULE probe)
      : real_(real),
        open_(Export<decltype(open_)>(probe, "VideoOpen")),
        video_(Export<decltype(video_)>(probe, "VideoWriteVideo")),
        audio_(Export<decltype(audio_)>(probe, "VideoWriteAudio")),
        frame_size_(Export<decltype(frame_size_)>(probe, "VideoGetAudioFrameSize")),
        close_(Export<decltype(close_)>(probe, "VideoClose")),
        release_(Export<decltype(release_)>(probe, "VideoRelease")) {}
  bool Open(const char* fileName, int width, int height, int fps, int sampleRate, int channels, int sampleFormat,
            unsigned maxSeconds) override {
    return open_(real_, fileName, width, height, fps, sampleRate, channels, sampleFormat, maxSeconds);
  }
  bool WriteVideo(const uint8_t* y, int ySize, const uint8_t* u, int uSize, const uint8_t* v, int vSize) override {
    return video_(real_, y, ySize, u, uSize, v, vSize);
  }
  bool WriteAudio(const uint8_t* samples, int count) override { return audio_(real_, samples, count); }
  int GetAudioFrameSize() override { return frame_size_(real_); }
  int Close() override { return close_(real_); }
  void Release() override {
    release_(real_);
    delete this;
  }

 private:
  void* ScalarDeletingDestructor(unsigned) override { return this; }  // never called: Release ends it

  IVideoMuxer* real_;
  bool(__cdecl* open_)(IVideoMuxer*, const char*, int, int, int, int, int, int, unsigned);
  bool(__cdecl* video_)(IVideoMuxer*, const uint8_t*, int, const uint8_t*, int, const uint8_t*, int);
  bool(__cdecl* audio_)(IVideoMuxer*, const uint8_t*, int);
  int(__cdecl* frame_size_)(IVideoMuxer*);
  int(__cdecl* close_)(IVideoMuxer*);
  void(__cdecl* release_)(IVideoMuxer*);
};

class ProbeRawMuxer final : public IRawAudioMuxer {
 public:
  ProbeRawMuxer(IRawAudioMuxer* real, HMODULE probe)
      : real_(real),
        open_(Export<decltype(open_)>(probe, "RawOpen")),
        video_(Export<decltype(video_)>(probe, "RawWriteVideo")),
        request_(Export<decltype(request_)>(probe, "RawRequestAudio")),
        encode_(Export<decltype(encode_)>(probe, "RawEncodeRawAudio")),
        finish_(Export<decltype(finish_)>(probe, "RawFinishWithRawAudio")),
        position_(Export<decltype(position_)>(probe, "RawSetAudioPosition")),
        close_(Export<decltype(close_)>(probe, "RawClose")),
        release_(Export<decltype(release_)>(probe, "RawRelease")) {}
  bool Open(const char* outFile, const char* audioSource, int width, int height, int fps,
            unsigned maxSeconds) override {
    return open_(real_, outFile, audioSource, width, height, fps, maxSeconds);
  }
  bool WriteVideo(const uint8_t* y, int ySize, const uint8_t* u, int uSize, const uint8_t* v, int vSize) override {
    return video_(real_, y, ySize, u, uSize, v, vSize);
  }
  bool RequestAudio(int64_t milliseconds) override { return request_(real_, milliseconds); }
  bool EncodeRawAudio(const uint8_t* pcm, int samples, int sampleRate, int channels, int sampleFormat) override {
    return encode_(real_, pcm, samples, sampleRate, channels, sampleFormat);
  }
  bool FinishWithRawAudio(const uint8_t* pcm, int samples, int sampleRate, int channels, int sampleFormat) override {
    return finish_(real_, pcm, samples, sampleRate, channels, sampleFormat);
  }
  bool SetAudioPosition(int64_t milliseconds) override { return position_(real_, milliseconds); }
  void Close() override { close_(real_); }
  void Release() override {
    release_(real_);
    delete this;
  }

 private:
  void* ScalarDeletingDestructor(unsigned) override { return this; }  // never called: Release ends it

  IRawAudioMuxer* real_;
  bool(__cdecl* open_)(IRawAudioMuxer*, const char*, const char*, int, int, int, unsigned);
  bool(__cdecl* video_)(IRawAudioMuxer*, const uint8_t*, int, const uint8_t*, int, const uint8_t*, int);
  bool(__cdecl* request_)(IRawAudioMuxer*, int64_t);
  bool(__cdecl* encode_)(IRawAudioMuxer*, const uint8_t*, int, int, int, int);
  bool(__cdecl* finish_)(IRawAudioMuxer*, const uint8_t*, int, int, int, int);
  bool(__cdecl* position_)(IRawAudioMuxer*, int64_t);
  void(__cdecl* close_)(IRawAudioMuxer*);
  void(__cdecl* release_)(IRawAudioMuxer*);
};

HMODULE g_probe = nullptr;

IVideoMuxer* NewVideoMuxer(const FFmpegRecordLib& lib) {
  IVideoMuxer* m = lib.NewVideoMuxer();
  return g_probe && m ? new ProbeVideoMuxer(m, g_probe) : m;
}

IRawAudioMuxer* NewRawMuxer(const FFmpegRecordLib& lib) {
  IRawAudioMuxer* m = lib.NewRawMuxer();
  return g_probe && m ? new ProbeRawMuxer(m, g_probe) : m;
}

int RunVideo(const FFmpegRecordLib& lib, int argc, char** a) {
  const char* out = a[0];
  const int w = std::atoi(a[1]), h = std::atoi(a[2]), fps = std::atoi(a[3]);
  const unsigned maxSec = static_cast<unsigned>(std::strtoul(a[4], nullptr, 10));
  const int frames = std::atoi(a[5]), audioMs = std::atoi(a[6]);
  const int rate = std::atoi(a[7]), ch = std::atoi(a[8]), fmt = std::atoi(a[9]);
  const Tone tone = ParseTone(a[10]);
  int shortBefore = -1, badUBefore = -1;
  for (int i = 11; i < argc; ++i) {
    const std::string option = a[i];
    if (option.rfind("short=", 0) == 0) shortBefore = std::atoi(option.c_str() + 6);
    if (option.rfind("badu=", 0) == 0) badUBefore = std::atoi(option.c_str() + 5);
  }
  int badAccepted = 0;

  Released<IVideoMuxer> m(NewVideoMuxer(lib));
  const int before = m->GetAudioFrameSize();
  const bool open = m->Open(out, w, h, fps, rate, ch, fmt, maxSec);
  const int block = m->GetAudioFrameSize();
  int videoAccepted = 0, audioBlocks = 0;
  const int64_t audioTotal = static_cast<int64_t>(audioMs) * rate / 1000;
  int64_t audioDone = 0;
  const int last = std::max(frames, block > 0 ? static_cast<int>(audioTotal * fps / rate) + 1 : 0);
  for (int i = 0; i < last; ++i) {
    if (i < frames) {
      const auto pic = MakePicture(w, h, i);
      const uint8_t* y = pic.data();
      const uint8_t* u = y + w * h;
      const uint8_t* v = u + w * h / 4;
      if (i == badUBefore) {
        std::vector<uint8_t> longer(pic);
        longer.push_back(0);
        const uint8_t* y2 = longer.data();
        if (m->WriteVideo(y2, w * h, y2 + w * h, w * h / 4 + 1, y2 + w * h + w * h / 4, w * h / 4)) ++badAccepted;
      }
      if (m->WriteVideo(y, w * h, u, w * h / 4, v, w * h / 4)) ++videoAccepted;
    }
    // Audio up to the time of the next picture.
    while (block > 0 && audioDone + block <= audioTotal && audioDone * fps < static_cast<int64_t>(i + 1) * rate) {
      const auto pcm = MakePcm(rate, ch, fmt, block, tone, audioDone);
      if (audioDone / block == shortBefore && m->WriteAudio(pcm.data(), block - 1)) ++badAccepted;
      if (m->WriteAudio(pcm.data(), block)) ++audioBlocks;
      audioDone += block;
    }
  }
  const int closed = m->Close();
  std::printf(
      "{\"frameSizeBefore\":%d,\"open\":%s,\"frameSizeAfter\":%d,\"videoAccepted\":%d,"
      "\"audioBlocks\":%d,\"badAccepted\":%d,\"close\":%d}\n",
      before, Bool(open), block, videoAccepted, audioBlocks, badAccepted, closed);
  return open ? 0 : 3;
}

bool Pcm(IRawAudioMuxer* m, const std::string& args, bool finish) {
  const auto p = Split(args, ':');
  if (p.size() != 5) return false;
  const int rate = std::atoi(p[0].c_str()), ch = std::atoi(p[1].c_str());
  const int fmt = std::atoi(p[2].c_str()), ms = std::atoi(p[3].c_str());
  const int samples = static_cast<int>(static_cast<int64_t>(ms) * rate / 1000);
  const auto pcm = MakePcm(rate, ch, fmt, samples, ParseTone(p[4]));
  return finish ? m->FinishWithRawAudio(pcm.data(), samples, rate, ch, fmt)
                : m->EncodeRawAudio(pcm.data(), samples, rate, ch, fmt);
}

int RunRaw(const FFmpegRecordLib& lib, int argc, char** a) {
  const char* out = a[0];
  const char* source = a[1];
  const int w = std::atoi(a[2]), h = std::atoi(a[3]), fps = std::atoi(a[4]);
  const unsigned maxSec = static_cast<unsigned>(std::strtoul(a[5], nullptr, 10));

  Released<IRawAudioMuxer> m(NewRawMuxer(lib));
  const bool open = m->Open(out, source, w, h, fps, maxSec);
  std::string results;
  int picture = 0;
  auto frame = [&] {
    const auto pic = MakePicture(w, h, picture++);
    const uint8_t* y = pic.data();
    const uint8_t* u = y + w * h;
    const uint8_t* v = u + w * h / 4;
    return m->WriteVideo(y, w * h, u, w * h / 4, v, w * h / 4);
  };
  for (int i = 6; open && i < argc; ++i) {
    const std::string step = a[i];
    const auto eq = step.find('=');
    const std::string name = step.substr(0, eq);
    const std::string arg = eq == std::string::npos ? std::string() : step.substr(eq + 1);
    bool ok = true;
    if (name == "pos") {
      ok = m->SetAudioPosition(std::atoll(arg.c_str()));
    } else if (name == "frame") {
      ok = frame();
    } else if (name == "req") {
      ok = m->RequestAudio(std::atoll(arg.c_str()));
    } else if (name == "wait") {
      ::Sleep(static_cast<DWORD>(std::atoi(arg.c_str())));
    } else if (name == "tick") {
      const auto p = Split(arg, ':');
      if (p.size() != 3) return 2;
      for (int n = std::atoi(p[0].c_str()); n > 0; --n) {
        ok = frame() && ok;
        ok = m->RequestAudio(std::atoll(p[1].c_str())) && ok;
        ::Sleep(static_cast<DWORD>(std::atoi(p[2].c_str())));
      }
    } else if (name == "pcm" || name == "finish") {
      ok = Pcm(m.get(), arg, name == "finish");
    } else if (name == "close") {
      m->Close();
    } else if (name == "reopen") {
      m->Close();
      picture = 0;
      ok = m->Open(arg.c_str(), source, w, h, fps, maxSec);
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
    results += (results.empty() ? "[\"" : ",[\"") + step + "\"," + Bool(ok) + "]";
  }
  std::printf("{\"open\":%s,\"steps\":[%s]}\n", Bool(open), results.c_str());
  return open ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  FFmpegRecordLib lib;
  if (!lib.Loaded()) {
    std::fprintf(stderr, "QFFmpegRecord.dll or one of its factories is missing\n");
    return 4;
  }
  if (argc > 2 && std::string(argv[1]) == "--msvc") {
    g_probe = ::LoadLibraryA(argv[2]);  // for the process's life
    if (!g_probe) {
      std::fprintf(stderr, "probe %s not loaded\n", argv[2]);
      return 4;
    }
    argc -= 2;
    argv += 2;
  }
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "video" && argc >= 13) return RunVideo(lib, argc - 2, argv + 2);
  if (mode == "raw" && argc >= 8) return RunRaw(lib, argc - 2, argv + 2);
  std::fprintf(stderr, "usage: see the top of ffrecord_driver.cpp\n");
  return 2;
}
