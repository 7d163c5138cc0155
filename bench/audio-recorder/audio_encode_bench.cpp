// Benchmark: 60 s of two 48 kHz stereo float sources through two encoders and
// a mixing writer into a 22050 Hz stereo MP3, against LAME alone encoding the
// same mixed PCM. Prints the real-time factor of each and their ratio.
#include <windows.h>

#include <lame/lame.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace

int main() {
  const AudioFormat source = test::MakeFormat(2, kRate, kSampleFloat);
  std::vector<uint8_t> mic = test::ToneSource(source, 440.0, 0.4).Next(kRate * kSeconds);
  std::vector<uint8_t> speaker = test::ToneSource(source, 1000.0, 0.4).Next(kRate * kSeconds);

  const std::string mixed_mp3 = TempPath("mixed.mp3");
  const std::string split_mp3 = TempPath("split.mp3");
  const std::string mixed_pcm = TempPath("mixed.pcm");

  // Best of three runs each, so a cold first run (page faults, caches) doesn't count.
  auto best = [](auto run) {
    double t = 1e9;
    for (int i = 0; i < 3; ++i) t = std::min(t, run());
    return t;
  };
  const double t_mix = best([&] { return RunPipeline(mixed_mp3, true, mic, speaker); });
  const double t_split = best([&] { return RunPipeline(split_mp3, false, mic, speaker); });
  // The same mix as raw PCM: what LAME alone is given; its time is the pipeline without MP3.
  const double t_raw = best([&] { return RunPipeline(mixed_pcm, true, mic, speaker); });
  std::vector<int16_t> pcm = ReadPcm(mixed_pcm);
  size_t lame_bytes = 0;
  const double t_lame = best([&] { return RunLameAlone(pcm, &lame_bytes); });

  std::printf("audio pipeline benchmark: %d s of two 48 kHz stereo float sources -> 22050 Hz stereo MP3, 16 kbit/s\n",
              kSeconds);
  std::printf("pipeline, mixed     : %7.3f s  real-time factor %.4f (%.0fx real time)\n", t_mix, t_mix / kSeconds,
              kSeconds / t_mix);
  std::printf("pipeline, L/R split : %7.3f s  real-time factor %.4f (%.0fx real time)\n", t_split,
              t_split / kSeconds, kSeconds / t_split);
  std::printf("pipeline, raw PCM   : %7.3f s  real-time factor %.4f (resampling, mixing, pacing; no MP3)\n", t_raw,
              t_raw / kSeconds);
  std::printf("LAME alone, same mix: %7.3f s  real-time factor %.4f (%zu PCM frames, %zu MP3 bytes)\n", t_lame,
              t_lame / kSeconds, pcm.size() / 2, lame_bytes);
  std::printf("ratio pipeline / LAME alone: %.2f\n", t_lame > 0 ? t_mix / t_lame : 0.0);

  DeleteFileA(mixed_mp3.c_str());
  DeleteFileA(split_mp3.c_str());
  DeleteFileA(mixed_pcm.c_str());
  return t_mix > 0 && t_lame > 0 ? 0 : 1;
}
