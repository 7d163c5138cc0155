// Benchmark: 60 s of two 48 kHz stereo float sources through two encoders and
// a mixing writer into a 22050 Hz stereo MP3, against LAME alone encoding the
// same mixed PCM. Prints the real-time factor of each and their ratio, after
// checking every run and the length of what it wrote. compare_tools.sh adds
// Linux lame and ffmpeg doing the same work on the same data.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lame/lame.h>

#include "audio-recorder/AudioCapture/CAudioEncoder.h"
#include "audio-recorder/AudioCapture/CAudioFileWriter.h"
#include "tests/audio-recorder/StepClock.h"
#include "tests/audio-recorder/ToneSource.h"

using namespace zarn::audio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSeconds = 60;
constexpr double kStep = 0.25;
constexpr int kRate = 48000;

std::string TempPath(const char* name) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  return std::string(dir) + "zarn-audio-bench-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

// Runs the recorder's pipeline over the prepared sources; returns seconds of wall time.
double RunPipeline(const std::string& path, bool mix, const std::vector<uint8_t>& mic,
                   const std::vector<uint8_t>& speaker) {
  const AudioFormat source = test::MakeFormat(2, kRate, kSampleFloat);
  const TargetAudioFormat target = test::MakeTarget(2, 22050);
  test::StepClock clock(2);
  CAudioFileWriter writer;
  writer.SetFile(path);
  writer.SetFormat(&target);
  writer.SetMixSources(mix);

  const auto t0 = Clock::now();
  if (!writer.Open()) return -1;
  CAudioEncoder enc_mic(&clock), enc_speaker(&clock);
  CAudioEncoder* encoders[2] = {&enc_mic, &enc_speaker};
  writer.AddMicSource(&target);
  writer.AddSpeakerSource(&target);
  enc_mic.SetOutputMode(CAudioEncoder::kOutputMic);
  enc_speaker.SetOutputMode(CAudioEncoder::kOutputSpeaker);
  SourceEntry* entries[2];
  for (int i = 0; i < 2; ++i) {
    encoders[i]->SetWriter(&writer);
    encoders[i]->SetTargetFormat(&target);
    encoders[i]->Open();
    entries[i] = encoders[i]->AddSource(NewSourceKey(), &source);
    encoders[i]->Start();
  }
  const double start = clock.Now();
  for (CAudioEncoder* e : encoders) e->SetStartTime(start);
  const std::vector<uint8_t>* data[2] = {&mic, &speaker};
  const size_t packet = static_cast<size_t>(kRate / 100) * source.blockAlign;  // 10 ms device packets
  const size_t per_step = static_cast<size_t>(kRate * kStep) * source.blockAlign;
  for (size_t offset = 0; offset < mic.size(); offset += per_step) {
    for (int i = 0; i < 2; ++i)
      for (size_t p = offset; p < offset + per_step; p += packet)
        encoders[i]->Write(data[i]->data() + p, static_cast<int>(packet), kRate / 100, entries[i]);
    clock.Advance(kStep);
  }
  for (CAudioEncoder* e : encoders) e->SetStopTime(start + kSeconds);
  clock.Release();
  for (CAudioEncoder* e : encoders) e->Stop(true);
  writer.CloseFile();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// LAME alone, same settings, same 5000-frame blocks, on ready mixed PCM.
double RunLameAlone(const std::vector<int16_t>& pcm, size_t* mp3_bytes) {
  const auto t0 = Clock::now();
  lame_t lame = lame_init();
  lame_set_num_channels(lame, 2);
  lame_set_mode(lame, STEREO);
  lame_set_in_samplerate(lame, 22050);
  lame_set_out_samplerate(lame, 22050);
  lame_set_brate(lame, 16);
  lame_init_params(lame);
  std::vector<unsigned char> out(static_cast<size_t>(5000 * 1.25 + 7200));
  const int frames = static_cast<int>(pcm.size() / 2);
  size_t total = 0;
  for (int done = 0; done < frames; done += 5000) {
    const int count = std::min(5000, frames - done);
    int k = lame_encode_buffer_interleaved(lame, const_cast<short*>(pcm.data()) + done * 2, count, out.data(),
                                           static_cast<int>(out.size()));
    if (k > 0) total += static_cast<size_t>(k);
  }
  int k = lame_encode_flush(lame, out.data(), static_cast<int>(out.size()));
  if (k > 0) total += static_cast<size_t>(k);
  lame_close(lame);
  *mp3_bytes = total;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::vector<int16_t> ReadPcm(const std::string& path) {
  std::vector<int16_t> pcm;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return pcm;
  std::fseek(f, 0, SEEK_END);
  pcm.resize(static_cast<size_t>(std::ftell(f)) / 2);
  std::fseek(f, 0, SEEK_SET);
  size_t got = std::fread(pcm.data(), 2, pcm.size(), f);
  pcm.resize(got);
  std::fclose(f);
  return pcm;
}

int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return -1;
  return (static_cast<int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

bool WriteRaw(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "audio_encode_bench: %s\n", what.c_str());
  std::exit(1);
}

// Best of three runs, so a cold first run (page faults, caches) doesn't count;
// any failed run ends the benchmark.
template <typename Run>
double Best(const char* name, Run run) {
  double t = 1e9;
  for (int i = 0; i < 3; ++i) {
    const double s = run();
    if (s < 0) Fail(std::string(name) + " failed");
    t = std::min(t, s);
  }
  return t;
}

}  // namespace

// audio_encode_bench [--keep DIR]: --keep leaves DIR\mic.f32 and DIR\speaker.f32
// (the two sources), DIR\mixed.pcm (the pipeline's mix) and DIR\pipeline.mp3 for
// a run of Linux tools on the same data (compare_tools.sh).
int main(int argc, char** argv) {
  std::string keep;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--keep") == 0) keep = argv[i + 1];
  const AudioFormat source = test::MakeFormat(2, kRate, kSampleFloat);
  std::vector<uint8_t> mic = test::ToneSource(source, 440.0, 0.4).Next(kRate * kSeconds);
  std::vector<uint8_t> speaker = test::ToneSource(source, 1000.0, 0.4).Next(kRate * kSeconds);

  std::string base = TempPath("");
  if (!keep.empty()) {
    CreateDirectoryA(keep.c_str(), nullptr);
    base = keep + "\\";
    if (!WriteRaw(base + "mic.f32", mic) || !WriteRaw(base + "speaker.f32", speaker))
      Fail("cannot write the sources to " + keep);
  }
  const std::string mixed_mp3 = base + "pipeline.mp3";
  const std::string split_mp3 = base + "split.mp3";
  const std::string mixed_pcm = base + "mixed.pcm";

  const double t_mix = Best("pipeline, mixed", [&] { return RunPipeline(mixed_mp3, true, mic, speaker); });
  const double t_split = Best("pipeline, split", [&] { return RunPipeline(split_mp3, false, mic, speaker); });
  // The same mix as raw PCM: what LAME alone is given; its time is the pipeline without MP3.
  const double t_raw = Best("pipeline, raw", [&] { return RunPipeline(mixed_pcm, true, mic, speaker); });

  // Every output holds exactly the recording's length: 60 s at 22050 Hz.
  const int64_t want_frames = static_cast<int64_t>(kSeconds) * 22050;
  std::vector<int16_t> pcm = ReadPcm(mixed_pcm);
  if (static_cast<int64_t>(pcm.size()) != want_frames * 2)
    Fail("mixed PCM holds " + std::to_string(pcm.size() / 2) + " frames, want " + std::to_string(want_frames));
  // 16 kbit/s for 60 s is 120000 bytes; LAME's frames round it a little.
  for (const std::string& mp3 : {mixed_mp3, split_mp3}) {
    const int64_t size = FileSize(mp3);
    if (size < 117000 || size > 125000) Fail(mp3 + " holds " + std::to_string(size) + " bytes, want about 120000");
  }
  size_t lame_bytes = 0;
  const double t_lame = Best("LAME alone", [&] { return RunLameAlone(pcm, &lame_bytes); });

  std::printf("audio pipeline benchmark: %d s of two 48 kHz stereo float sources -> 22050 Hz stereo MP3, 16 kbit/s\n",
              kSeconds);
  std::printf("pipeline, mixed     : %7.3f s  real-time factor %.4f (%.0fx real time), %lld MP3 bytes\n", t_mix,
              t_mix / kSeconds, kSeconds / t_mix, static_cast<long long>(FileSize(mixed_mp3)));
  std::printf("pipeline, L/R split : %7.3f s  real-time factor %.4f (%.0fx real time)\n", t_split, t_split / kSeconds,
              kSeconds / t_split);
  std::printf("pipeline, raw PCM   : %7.3f s  real-time factor %.4f (resampling, mixing, pacing; no MP3)\n", t_raw,
              t_raw / kSeconds);
  std::printf("LAME alone, same mix: %7.3f s  real-time factor %.4f (%zu PCM frames, %zu MP3 bytes)\n", t_lame,
              t_lame / kSeconds, pcm.size() / 2, lame_bytes);
  std::printf("ratio pipeline / LAME alone: %.2f\n", t_mix / t_lame);
  std::printf("pipeline seconds: %.4f\n", t_mix);

  DeleteFileA(split_mp3.c_str());
  if (keep.empty()) {
    DeleteFileA(mixed_mp3.c_str());
    DeleteFileA(mixed_pcm.c_str());
  }
  return 0;
}
