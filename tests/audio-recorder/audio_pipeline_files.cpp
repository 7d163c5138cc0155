// Test program: records synthetic tones through the encoders into each kind of
// file, the way the recorder wires them, so audio_files_check.py can inspect
// the files with Linux tools. Usage: audio_pipeline_files <output folder>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio-recorder/AudioCapture/CAudioEncoder.h"
#include "audio-recorder/AudioCapture/CAudioFileWriter.h"
#include "tests/audio-recorder/StepClock.h"
#include "tests/audio-recorder/ToneSource.h"

using namespace zarn::audio;
using zarn::audio::test::MakeFormat;
using zarn::audio::test::MakeTarget;
using zarn::audio::test::ToneSource;

namespace {

constexpr double kStep = 0.25;  // exact in binary, so the stop lands on the promised frame

struct Source {
  AudioFormat format;
  double frequency;
  uint32_t channels = 0xFFFFFFFF;
};

struct Recording {
  std::string file;
  TargetAudioFormat target;
  std::vector<Source> sources;  // one: single stream; two: microphone and speaker of a mixing writer
  bool mix = false;             // the shell's default is channel separation
  double seconds = 3.0;
};

bool Record(const std::string& dir, const Recording& r) {
  const int n = static_cast<int>(r.sources.size());
  test::StepClock clock(n);
  CAudioFileWriter writer;
  writer.SetFile(dir + r.file);
  writer.SetFormat(&r.target);
  writer.SetMixSources(r.mix);
  if (!writer.Open()) return false;

  std::vector<std::unique_ptr<CAudioEncoder>> encoders;
  std::vector<ToneSource> tones;
  std::vector<SourceEntry*> entries;
  for (int i = 0; i < n; ++i) {
    auto enc = std::make_unique<CAudioEncoder>(&clock);
    enc->SetId(i == 0 ? 'C' : 'R');
    enc->SetWriter(&writer);
    if (n == 1) {
      enc->SetOutputMode(CAudioEncoder::kOutputSingle);
    } else if (i == 0) {
      writer.AddMicSource(&r.target);
      enc->SetOutputMode(CAudioEncoder::kOutputMic);
    } else {
      writer.AddSpeakerSource(&r.target);
      enc->SetOutputMode(CAudioEncoder::kOutputSpeaker);
    }
    enc->SetTargetFormat(&r.target);
    enc->Open();
    tones.emplace_back(r.sources[static_cast<size_t>(i)].format, r.sources[static_cast<size_t>(i)].frequency, 0.4,
                       r.sources[static_cast<size_t>(i)].channels);
    entries.push_back(enc->AddSource(zarn::audio::NewSourceKey(), &r.sources[static_cast<size_t>(i)].format));
    encoders.push_back(std::move(enc));
  }
  for (auto& enc : encoders) enc->Start();
  const double start = clock.Now();
  for (auto& enc : encoders) enc->SetStartTime(start);

  for (double t = 0; t < r.seconds; t += kStep) {
    // Each capture hands over 10 ms packets, as a device poll would.
    for (int i = 0; i < n; ++i) {
      const int rate = r.sources[static_cast<size_t>(i)].format.sampleRate;
      int left = static_cast<int>(rate * kStep);
      while (left > 0) {
        const int frames = std::min(left, rate / 100);
        auto data = tones[static_cast<size_t>(i)].Next(frames);
        encoders[static_cast<size_t>(i)]->Write(data.data(), static_cast<int>(data.size()), frames,
                                                entries[static_cast<size_t>(i)]);
        left -= frames;
      }
    }
    if (!clock.Advance(kStep)) return false;
  }
  for (auto& enc : encoders) enc->SetStopTime(start + r.seconds);
  clock.Release();
  for (auto& enc : encoders) enc->Stop(true);
  writer.CloseFile();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: audio_pipeline_files <output folder>\n");
    return 2;
  }
  std::string dir = argv[1];
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';

  const Source mic48f{MakeFormat(2, 48000, kSampleFloat), 440.0};
  const Source speaker44s16{MakeFormat(2, 44100, kSampleS16), 1000.0};
  const std::vector<Recording> recordings = {
      {"single_f48_stereo_1k.raw", MakeTarget(2, 22050), {{MakeFormat(2, 48000, kSampleFloat), 1000.0}}},
      {"single_s16_44k_mono_440.wav", MakeTarget(1, 22050), {{MakeFormat(1, 44100, kSampleS16), 440.0}}},
      {"split_stereo.mp3", MakeTarget(2, 22050), {mic48f, speaker44s16}},
      {"mix_mono.mp3", MakeTarget(1, 22050), {mic48f, speaker44s16}},
      {"mix_stereo.wav", MakeTarget(2, 22050), {mic48f, speaker44s16}},
      {"hq_stereo_1k.mp3", MakeTarget(2, 44100, 128000), {{MakeFormat(2, 48000, kSampleFloat), 1000.0}}},
      // A 5.1 device in packed 24-bit with the tone on front left and right.
      {"six_channel_24bit_1k.wav",
       MakeTarget(2, 22050),
       {{MakeFormat(6, 48000, kSampleS32, 24), 1000.0, 0x3}},
       false,
       2.0},
  };
  int failed = 0;
  for (const Recording& r : recordings) {
    if (!Record(dir, r)) {
      std::fprintf(stderr, "recording failed: %s\n", r.file.c_str());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
