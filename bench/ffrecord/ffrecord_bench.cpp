// How much QFFmpegRecord.dll adds to the encoding it wraps: 300 pictures of
// 1200 x 600 I420 at 15 fps with 16 kHz mono audio, encoded and muxed into an
// MP4 through the library (bound by name, as its callers bind it), against a
// bare libavcodec/libx264 encode of the same pictures with the same settings
// and no file. Two more runs show where the time goes: the bare encode with
// the same audio through libavcodec's AAC encoder, and the library without
// audio. Rounds alternate between the runs; the best round of each counts.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ffrecord/QFFmpegRecord.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 600;
constexpr int kFps = 15;
constexpr int kPictures = 300;
constexpr int kRate = 16000;

using Clock = std::chrono::steady_clock;

// Screen-like content: a slowly scrolling gradient with a moving block and a
// little noise, so the encoder has real work on every picture.
std::vector<std::vector<uint8_t>> MakePictures() {
  std::vector<std::vector<uint8_t>> pictures(kPictures);
  uint32_t seed = 12345;
  for (int n = 0; n < kPictures; ++n) {
    auto& pic = pictures[n];
    pic.resize(kWidth * kHeight * 3 / 2);
    uint8_t* y = pic.data();
    for (int r = 0; r < kHeight; ++r)
      for (int c = 0; c < kWidth; ++c) {
        seed = seed * 1664525u + 1013904223u;
        y[r * kWidth + c] = static_cast<uint8_t>(((r + c + n * 3) & 0xFF) ^ ((seed >> 28) & 0x3));
      }
    const int bx = (n * 7) % (kWidth - 120), by = (n * 3) % (kHeight - 120);
    for (int r = by; r < by + 120; ++r)
      for (int c = bx; c < bx + 120; ++c) y[r * kWidth + c] = static_cast<uint8_t>(255 - (r + n) % 64);
    uint8_t* u = y + kWidth * kHeight;
    uint8_t* v = u + kWidth * kHeight / 4;
    for (int r = 0; r < kHeight / 2; ++r)
      for (int c = 0; c < kWidth / 2; ++c) {
        u[r * (kWidth / 2) + c] = static_cast<uint8_t>(96 + ((c + n) & 63));
        v[r * (kWidth / 2) + c] = static_cast<uint8_t>(96 + ((r + n) & 63));
      }
  }
  return pictures;
}

std::vector<int16_t> MakeTone(int samples) {
  std::vector<int16_t> pcm(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i)
    pcm[i] = static_cast<int16_t>(16000 * std::sin(2 * 3.14159265358979 * 440.0 * i / kRate));
  return pcm;
}

// Seconds for the library: open, every picture with its share of audio, close.
double RunLibrary(CreateQVideoMuxerFn create, const std::string& file,
                  const std::vector<std::vector<uint8_t>>& pictures, const std::vector<int16_t>& tone,
                  bool withAudio) {
  IVideoMuxer* m = create();
  const auto start = Clock::now();
  if (!m->Open(file.c_str(), kWidth, kHeight, kFps, kRate, 1, 1, 0xFFFFFFFFu)) {
    std::fprintf(stderr, "library: Open failed\n");
    m->Release();
    std::exit(1);
  }
  const int block = m->GetAudioFrameSize();
  int64_t audio = 0;
  const int ySize = kWidth * kHeight, cSize = ySize / 4;
  for (int n = 0; n < kPictures; ++n) {
    const uint8_t* y = pictures[n].data();
    m->WriteVideo(y, ySize, y + ySize, cSize, y + ySize + cSize, cSize);
    while (withAudio && audio * kFps < static_cast<int64_t>(n + 1) * kRate) {
      m->WriteAudio(reinterpret_cast<const uint8_t*>(tone.data() + (audio % kRate)), block);
      audio += block;
    }
  }
  m->Close();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m->Release();
  return seconds;
}

// libavcodec's AAC encoder as the library sets it up, fed float samples.
class BareAac {
 public:
  BareAac() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    c_ = avcodec_alloc_context3(codec);
    c_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c_->bit_rate = 16000;
    c_->sample_rate = kRate;
    av_channel_layout_default(&c_->ch_layout, 1);
    c_->time_base = AVRational{1, kRate};
    c_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c_, codec, nullptr) < 0) {
      std::fprintf(stderr, "bare: AAC did not open\n");
      std::exit(1);
    }
    f_ = av_frame_alloc();
    f_->format = AV_SAMPLE_FMT_FLTP;
    f_->nb_samples = c_->frame_size;
    f_->sample_rate = kRate;
    av_channel_layout_copy(&f_->ch_layout, &c_->ch_layout);
    av_frame_get_buffer(f_, 0);
    p_ = av_packet_alloc();
  }
  ~BareAac() {
    av_packet_free(&p_);
    av_frame_free(&f_);
    avcodec_free_context(&c_);
  }
  int FrameSize() const { return c_->frame_size; }
  void Encode(const int16_t* samples, int64_t pts) {
    av_frame_make_writable(f_);
    auto* d = reinterpret_cast<float*>(f_->data[0]);
    for (int i = 0; i < f_->nb_samples; ++i) d[i] = samples[i] / 32768.0f;
    f_->pts = pts;
    avcodec_send_frame(c_, f_);
    Drain();
  }
  void Flush() {
    avcodec_send_frame(c_, nullptr);
    Drain();
  }

 private:
  void Drain() {
    while (avcodec_receive_packet(c_, p_) >= 0) av_packet_unref(p_);
  }
  AVCodecContext* c_;
  AVFrame* f_;
  AVPacket* p_;
};

// Seconds for libx264 through libavcodec alone, with the library's settings,
// and, when asked, the same audio through the AAC encoder; nothing is written.
double RunBare(const std::vector<std::vector<uint8_t>>& pictures, const std::vector<int16_t>& tone,
               bool withAudio) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  AVFrame* f = av_frame_alloc();
  AVPacket* p = av_packet_alloc();
  const auto start = Clock::now();
  std::unique_ptr<BareAac> aac;
  if (withAudio) aac = std::make_unique<BareAac>();
  int64_t audio = 0;
  c->bit_rate = static_cast<int64_t>(kWidth) * kHeight * kFps / 20;
  c->width = kWidth;
  c->height = kHeight;
  av_opt_set(c->priv_data, "preset", "veryfast", 0);
  av_opt_set(c->priv_data, "tune", "stillimage", 0);
  av_opt_set(c->priv_data, "profile", "baseline", AV_OPT_SEARCH_CHILDREN);
  c->time_base = AVRational{1, kFps};
  c->gop_size = 12;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // as for MP4
  if (avcodec_open2(c, codec, nullptr) < 0) {
    std::fprintf(stderr, "bare: libx264 did not open\n");
    std::exit(1);
  }
  f->format = AV_PIX_FMT_YUV420P;
  f->width = kWidth;
  f->height = kHeight;
  av_frame_get_buffer(f, 32);
  size_t bytes = 0;
  auto drain = [&] {
    while (avcodec_receive_packet(c, p) >= 0) {
      bytes += static_cast<size_t>(p->size);
      av_packet_unref(p);
    }
  };
  for (int n = 0; n < kPictures; ++n) {
    av_frame_make_writable(f);
    const uint8_t* src = pictures[n].data();
    for (int r = 0; r < kHeight; ++r) memcpy(f->data[0] + r * f->linesize[0], src + r * kWidth, kWidth);
    const uint8_t* u = src + kWidth * kHeight;
    const uint8_t* v = u + kWidth * kHeight / 4;
    for (int r = 0; r < kHeight / 2; ++r) {
      memcpy(f->data[1] + r * f->linesize[1], u + r * kWidth / 2, kWidth / 2);
      memcpy(f->data[2] + r * f->linesize[2], v + r * kWidth / 2, kWidth / 2);
    }
    f->pts = n;
    avcodec_send_frame(c, f);
    drain();
    while (aac && audio * kFps < static_cast<int64_t>(n + 1) * kRate) {
      aac->Encode(tone.data() + (audio % kRate), audio);
      audio += aac->FrameSize();
    }
  }
  avcodec_send_frame(c, nullptr);
  drain();
  if (aac) aac->Flush();
  aac.reset();
  // Freeing the codec joins x264's threads: part of every encode's cost, and
  // part of the library's Close.
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (bytes == 0) std::fprintf(stderr, "bare: no output\n");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  av_log_set_level(AV_LOG_QUIET);
  HMODULE lib = LoadLibraryW(L"QFFmpegRecord.dll");
  auto create = lib ? reinterpret_cast<CreateQVideoMuxerFn>(
                          reinterpret_cast<void*>(GetProcAddress(lib, "CreateQVideoMuxer")))
                    : nullptr;
  if (!create) {
    std::fprintf(stderr, "QFFmpegRecord.dll or CreateQVideoMuxer not found\n");
    return 1;
  }
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string file = std::string(tmp) + "zarn-ffrecord-bench-" +
                           std::to_string(GetCurrentProcessId()) + ".mp4";

  const auto pictures = MakePictures();
  const auto tone = MakeTone(2 * kRate);
  std::printf("%d pictures %dx%d I420 at %d fps, 16 kHz mono audio; %d rounds\n", kPictures,
              kWidth, kHeight, kFps, rounds);
  std::printf("per round: bare / bare + AAC / library / library without audio\n");
  // Best seconds of: bare video, bare video + audio, library with audio, library without.
  double best[4] = {1e9, 1e9, 1e9, 1e9};
  for (int r = 0; r < rounds; ++r) {
    const double t[4] = {RunBare(pictures, tone, false), RunBare(pictures, tone, true),
                         RunLibrary(create, file, pictures, tone, true),
                         RunLibrary(create, file, pictures, tone, false)};
    std::printf("round %d: %.1f / %.1f / %.1f / %.1f fps\n", r + 1, kPictures / t[0],
                kPictures / t[1], kPictures / t[2], kPictures / t[3]);
    for (int i = 0; i < 4; ++i) best[i] = std::min(best[i], t[i]);
  }
  auto ratio = [](double a, double b) { return a / b; };
  std::printf("bare libx264 encode:                    %7.1f fps\n", kPictures / best[0]);
  std::printf("bare libx264 + AAC encode:              %7.1f fps\n", kPictures / best[1]);
  std::printf("library, video + audio, MP4 file:       %7.1f fps\n", kPictures / best[2]);
  std::printf("library, video only, MP4 file:          %7.1f fps\n", kPictures / best[3]);
  std::printf("library (with audio) / bare libx264:       %.3f (%+.1f%%)\n", ratio(best[2], best[0]),
              (ratio(best[2], best[0]) - 1) * 100);
  std::printf("library (with audio) / bare libx264 + AAC: %.3f (%+.1f%%)\n", ratio(best[2], best[1]),
              (ratio(best[2], best[1]) - 1) * 100);
  std::printf("library (video only) / bare libx264:       %.3f (%+.1f%%)\n", ratio(best[3], best[0]),
              (ratio(best[3], best[0]) - 1) * 100);
  DeleteFileA(file.c_str());
  FreeLibrary(lib);
  return 0;
}
