// What QFFmpegRecord.dll adds to the work it wraps: 300 pictures of 1200 x 600
// I420 at 15 fps with 16 kHz mono 16-bit audio, encoded and muxed into an MP4
// through the library (bound by name, as its callers bind it), against the
// same work done with libavcodec, libswresample and libavformat directly: the
// same encoders and settings, the same MP4 with the output flushed after every
// packet, the same AAC track. The two runs alternate their order round by
// round; the best round of each counts. Both files must hold the same video
// bytes, and it is checked.
//
//   ffrecord-bench [rounds] [--keep DIR]
// --keep writes DIR\pictures.yuv, DIR\tone.pcm (the raw input, for a run of
// Linux ffmpeg on the same data) and keeps DIR\library.mp4 and DIR\bare.mp4.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ffrecord/QFFmpegRecord.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/md5.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 600;
constexpr int kFps = 15;
constexpr int kPictures = 300;
constexpr int kRate = 16000;
// One luma plane holds 1200 × 600 = 720000 bytes.
constexpr int kYSize = kWidth * kHeight;
// I420 halves both dimensions for chroma, so each of U and V is 600 × 300 = 180000 bytes, a
// quarter of the luma plane.
constexpr int kCSize = kYSize / 4;

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "ffrecord-bench: %s\n", what);
  std::exit(1);
}

// Screen-like content: a slowly scrolling gradient with a moving block and a
// little noise, so the encoder has real work on every picture.
std::vector<std::vector<uint8_t>> MakePictures() {
  std::vector<std::vector<uint8_t>> pictures(kPictures);
  uint32_t seed = 12345;
  for (int n = 0; n < kPictures; ++n) {
    auto& pic = pictures[n];
    // Each picture is laid out as Y, then U, then V: 720000 + 2 × 180000 = 1080000 bytes, which is
    // kYSize * 3 / 2.
    pic.resize(kYSize * 3 / 2);
    uint8_t* y = pic.data();
    for (int r = 0; r < kHeight; ++r)
      for (int c = 0; c < kWidth; ++c) {
        // The seed advances once per luma pixel and carries over from picture to picture, so the
        // noise never repeats from one picture to the next.
        seed = seed * 1664525u + 1013904223u;
        // The gradient (r + c + 3n) wraps at 256 and shifts 3 steps per picture; XOR with two seed
        // bits adds noise of 0 to 3.
        y[r * kWidth + c] = static_cast<uint8_t>(((r + c + n * 3) & 0xFF) ^ ((seed >> 28) & 0x3));
      }
    // The 120 × 120 block's corner wraps within width − 120 and height − 120, so the block always
    // fits; e.g. n = 200 gives bx = 1400 % 1080 = 320 and by = 600 % 480 = 120.
    const int bx = (n * 7) % (kWidth - 120), by = (n * 3) % (kHeight - 120);
    for (int r = by; r < by + 120; ++r)
      for (int c = bx; c < bx + 120; ++c) y[r * kWidth + c] = static_cast<uint8_t>(255 - (r + n) % 64);
    uint8_t* u = y + kYSize;
    uint8_t* v = u + kCSize;
    // Chroma rows are kWidth / 2 = 600 bytes wide and there are kHeight / 2 = 300 of them; values
    // stay in 96..159.
    for (int r = 0; r < kHeight / 2; ++r)
      for (int c = 0; c < kWidth / 2; ++c) {
        u[r * (kWidth / 2) + c] = static_cast<uint8_t>(96 + ((c + n) & 63));
        v[r * (kWidth / 2) + c] = static_cast<uint8_t>(96 + ((r + n) & 63));
      }
  }
  return pictures;
}

// 20 s of a 440 Hz tone: the audio that goes with the 300 pictures.
std::vector<int16_t> MakeTone() {
  // 300 pictures / 15 fps = 20 s, and 20 × 16000 = 320000 samples; the division is exact.
  std::vector<int16_t> pcm(static_cast<size_t>(kPictures / kFps) * kRate);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(16000 * std::sin(2 * 3.14159265358979 * 440.0 * i / kRate));
  return pcm;
}

// Both runs hand audio over the same way: after each picture, every whole
// block up to that picture's time.
template <typename WriteBlock>
void AudioUpTo(int picture, int block, const std::vector<int16_t>& tone, int64_t* done, WriteBlock write) {
  // A block is written only if it fits entirely in the tone and starts before the end of this
  // picture's time. That end is (picture + 1) × 16000 / 15 samples, compared here without
  // division. With a block of 1024, picture 0 writes blocks at 0 and 1024, since 1024 × 15 = 15360
  // < 16000; the third block fails the test. A tail shorter than one block is never written.
  while (*done + block <= static_cast<int64_t>(tone.size()) &&
         *done * kFps < static_cast<int64_t>(picture + 1) * kRate) {
    write(tone.data() + *done);
    *done += block;
  }
}

// The timer starts after create() and covers Open through Close; Release falls outside the timing.
double RunLibrary(CreateQVideoMuxerFn create, const std::string& file,
                  const std::vector<std::vector<uint8_t>>& pictures, const std::vector<int16_t>& tone) {
  IVideoMuxer* m = create();
  const auto start = Clock::now();
  // The arguments are width, height, fps, sample rate, one channel and 16-bit signed samples.
  if (!m->Open(file.c_str(), kWidth, kHeight, kFps, kRate, 1, AV_SAMPLE_FMT_S16, 0xFFFFFFFFu)) {
    m->Release();
    Fail("library: Open failed");
  }
  // The block length comes from the library and is used both to step through the tone and as
  // WriteAudio's length argument.
  const int block = m->GetAudioFrameSize();
  int64_t audio = 0;
  for (int n = 0; n < kPictures; ++n) {
    const uint8_t* y = pictures[n].data();
    // The three planes are passed by offset into one buffer: Y at 0 (720000), U at 720000
    // (180000), V at 900000 (180000).
    m->WriteVideo(y, kYSize, y + kYSize, kCSize, y + kYSize + kCSize, kCSize);
    AudioUpTo(n, block, tone, &audio,
              [&](const int16_t* s) { m->WriteAudio(reinterpret_cast<const uint8_t*>(s), block); });
  }
  m->Close();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m->Release();
  return seconds;
}

// The library's work written out with the FFmpeg libraries alone.
class BareMp4 {
 public:
  explicit BareMp4(const std::string& file) {
    // With no format and no format name given, libavformat chooses the container from the file
    // name's extension.
    if (avformat_alloc_output_context2(&oc_, nullptr, nullptr, file.c_str()) < 0) Fail("bare: no container");
    // For MP4 this flag is set, so both encoders are asked below to put their headers in extradata
    // rather than in the stream.
    const bool global = oc_->oformat->flags & AVFMT_GLOBALHEADER;

    const AVCodec* h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
    vs_ = avformat_new_stream(oc_, nullptr);
    vs_->id = 0;
    vc_ = avcodec_alloc_context3(h264);
    vc_->codec_id = AV_CODEC_ID_H264;
    // This gives 1200 × 600 × 15 / 20 = 540000 bits per second; the video check only passes if
    // this and the options below give the library's output byte for byte.
    vc_->bit_rate = static_cast<int64_t>(kWidth) * kHeight * kFps / 20;
    vc_->width = kWidth;
    vc_->height = kHeight;
    av_opt_set(vc_->priv_data, "preset", "veryfast", 0);
    av_opt_set(vc_->priv_data, "tune", "stillimage", 0);
    av_opt_set(vc_->priv_data, "profile", "baseline", AV_OPT_SEARCH_CHILDREN);
    // A time base of 1/15 makes each video pts a picture number.
    vs_->time_base = AVRational{1, kFps};
    vc_->time_base = vs_->time_base;
    vc_->gop_size = 12;
    vc_->pix_fmt = AV_PIX_FMT_YUV420P;
    if (global) vc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoder is opened only after every field and private option is set, because options set
    // after opening are not applied.
    if (avcodec_open2(vc_, h264, nullptr) < 0) Fail("bare: libx264 did not open");
    vf_ = av_frame_alloc();
    vf_->format = AV_PIX_FMT_YUV420P;
    vf_->width = kWidth;
    vf_->height = kHeight;
    // With 32-byte alignment a linesize may exceed the width, which is why Picture copies row by
    // row.
    av_frame_get_buffer(vf_, 32);
    // Parameters are copied after avcodec_open2, so the stream receives the extradata the encoder
    // produced.
    avcodec_parameters_from_context(vs_->codecpar, vc_);

    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    as_ = avformat_new_stream(oc_, nullptr);
    as_->id = 1;
    ac_ = avcodec_alloc_context3(aac);
    ac_->codec_id = AV_CODEC_ID_AAC;
    // The encoder's first listed sample format is used; the input is S16, so swr_ converts between
    // the two.
    ac_->sample_fmt = aac->sample_fmts[0];
    ac_->bit_rate = 16000;
    ac_->sample_rate = kRate;
    av_channel_layout_default(&ac_->ch_layout, 1);
    // A time base of 1/16000 makes each audio pts a sample count.
    as_->time_base = AVRational{1, kRate};
    ac_->time_base = as_->time_base;
    if (global) ac_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(ac_, aac, nullptr) < 0) Fail("bare: AAC did not open");
    in_ = av_frame_alloc();
    in_->format = AV_SAMPLE_FMT_S16;
    // Both audio frames hold exactly one encoder frame, so each Audio call must be given exactly
    // Block() samples.
    in_->nb_samples = ac_->frame_size;
    in_->sample_rate = kRate;
    av_channel_layout_copy(&in_->ch_layout, &ac_->ch_layout);
    av_frame_get_buffer(in_, 0);
    af_ = av_frame_alloc();
    af_->format = ac_->sample_fmt;
    af_->nb_samples = ac_->frame_size;
    af_->sample_rate = kRate;
    av_channel_layout_copy(&af_->ch_layout, &ac_->ch_layout);
    av_frame_get_buffer(af_, 0);
    // Layout and rate are the same on both sides, so only the sample format changes and the output
    // count equals the input count.
    swr_alloc_set_opts2(&swr_, &ac_->ch_layout, ac_->sample_fmt, kRate, &ac_->ch_layout, AV_SAMPLE_FMT_S16, kRate, 0,
                        nullptr);
    if (!swr_ || swr_init(swr_) < 0) Fail("bare: no resampler");
    avcodec_parameters_from_context(as_->codecpar, ac_);

    // One packet is allocated here and reused by every Drain call.
    packet_ = av_packet_alloc();
    if (avio_open(&oc_->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) Fail("bare: file not created");
    // The header is written only after both streams' codecpar are filled and the file is open.
    if (avformat_write_header(oc_, nullptr) < 0) Fail("bare: header not written");
  }

  int Block() const { return ac_->frame_size; }

  void Picture(const uint8_t* y) {
    // This makes vf_ writable before overwriting it, allocating a fresh buffer if its current one
    // is still shared.
    av_frame_make_writable(vf_);
    for (int r = 0; r < kHeight; ++r) std::memcpy(vf_->data[0] + r * vf_->linesize[0], y + r * kWidth, kWidth);
    const uint8_t* u = y + kYSize;
    const uint8_t* v = u + kCSize;
    for (int r = 0; r < kHeight / 2; ++r) {
      // Source chroma rows are kWidth / 2 = 600 bytes; destination rows follow the frame's
      // linesize.
      std::memcpy(vf_->data[1] + r * vf_->linesize[1], u + r * kWidth / 2, kWidth / 2);
      std::memcpy(vf_->data[2] + r * vf_->linesize[2], v + r * kWidth / 2, kWidth / 2);
    }
    // pts counts 0, 1, 2, … in units of 1/15 s.
    vf_->pts = nextPicture_++;
    if (avcodec_send_frame(vc_, vf_) >= 0) Drain(vc_, vs_);
  }

  void Audio(const int16_t* samples) {
    av_frame_make_writable(in_);
    // Mono S16 is 2 bytes per sample, so one block is Block() × 2 bytes.
    std::memcpy(in_->data[0], samples, static_cast<size_t>(Block()) * 2);
    av_frame_make_writable(af_);
    // If conversion yields anything other than one whole block, the block is dropped and
    // nextSample_ does not advance.
    if (swr_convert(swr_, af_->data, af_->nb_samples, const_cast<const uint8_t**>(in_->data), Block()) != Block())
      return;
    // The pts is the running sample count; e.g. the third block gets pts 2 × Block().
    af_->pts = nextSample_;
    nextSample_ += Block();
    if (avcodec_send_frame(ac_, af_) >= 0) Drain(ac_, as_);
  }

  void Finish() {
    // A null frame puts the encoder in drain mode, and Drain collects every packet it still holds;
    // the trailer must follow the last packet of both streams.
    if (avcodec_send_frame(vc_, nullptr) >= 0) Drain(vc_, vs_);
    if (avcodec_send_frame(ac_, nullptr) >= 0) Drain(ac_, as_);
    av_write_trailer(oc_);
    // The output file is closed before the contexts are freed; avformat_free_context also frees
    // vs_ and as_, which oc_ owns.
    avio_closep(&oc_->pb);
    av_packet_free(&packet_);
    swr_free(&swr_);
    av_frame_free(&in_);
    av_frame_free(&af_);
    av_frame_free(&vf_);
    avcodec_free_context(&ac_);
    avcodec_free_context(&vc_);
    avformat_free_context(oc_);
  }

 private:
  // This loops until the encoder has no more packets ready.
  void Drain(AVCodecContext* c, AVStream* s) {
    while (avcodec_receive_packet(c, packet_) >= 0) {
      // avformat_write_header may change a stream's time base, so timestamps are rescaled from the
      // codec's base to the stream's.
      av_packet_rescale_ts(packet_, c->time_base, s->time_base);
      packet_->stream_index = s->index;
      av_interleaved_write_frame(oc_, packet_);
      // Flushing after every packet matches the library's per-packet output flushing.
      avio_flush(oc_->pb);
    }
  }

  // oc_ owns both streams and the output file; everything else here is freed in Finish.
  AVFormatContext* oc_ = nullptr;
  AVStream* vs_ = nullptr;
  AVStream* as_ = nullptr;
  AVCodecContext* vc_ = nullptr;
  AVCodecContext* ac_ = nullptr;
  AVFrame* vf_ = nullptr;
  AVFrame* in_ = nullptr;
  AVFrame* af_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVPacket* packet_ = nullptr;
  // nextPicture_ counts pictures and nextSample_ counts audio samples; they serve as the next pts
  // of each stream.
  int64_t nextPicture_ = 0;
  int64_t nextSample_ = 0;
};

// The timer starts before construction, so encoder and file set-up are timed, just as Open is
// inside RunLibrary's timing.
double RunBare(const std::string& file, const std::vector<std::vector<uint8_t>>& pictures,
               const std::vector<int16_t>& tone) {
  const auto start = Clock::now();
  BareMp4 out(file);
  int64_t audio = 0;
  for (int n = 0; n < kPictures; ++n) {
    out.Picture(pictures[n].data());
    AudioUpTo(n, out.Block(), tone, &audio, [&](const int16_t* s) { out.Audio(s); });
  }
  // Closing joins x264's threads: part of the library's Close as well.
  out.Finish();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// bytes and packets cover only the digested stream; md5 is 32 lowercase hex digits.
struct StreamDigest {
  int64_t bytes = 0;
  int packets = 0;
  std::string md5;
};

// Size, packet count and MD5 of one stream's packets in a file.
StreamDigest Digest(const std::string& file, AVMediaType type) {
  StreamDigest d;
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, file.c_str(), nullptr, nullptr) < 0) Fail("cannot read an output back");
  avformat_find_stream_info(ic, nullptr);
  // The stream of the requested type is chosen; packets of every other stream are read and
  // skipped.
  const int index = av_find_best_stream(ic, type, -1, -1, nullptr, 0);
  AVMD5* md5 = av_md5_alloc();
  av_md5_init(md5);
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(ic, p) >= 0) {
    if (p->stream_index == index) {
      av_md5_update(md5, p->data, p->size);
      d.bytes += p->size;
      ++d.packets;
    }
    av_packet_unref(p);
  }
  uint8_t sum[16];
  av_md5_final(md5, sum);
  char hex[33];
  // Each call writes two digits plus a terminator, which the next call overwrites; the last
  // terminator ends the 32-character string.
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
  d.md5 = hex;
  av_free(md5);
  av_packet_free(&p);
  avformat_close_input(&ic);
  return d;
}

// Returns −1 if the attributes cannot be read; otherwise it joins the high and low 32-bit halves.
int64_t FileSize(const std::string& file) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &a)) return -1;
  return (static_cast<int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// Returns true only if every byte was written and the file closed without error.
bool WriteRaw(const std::string& file, const void* data, size_t bytes) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, bytes, f) == bytes;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::string keep;
  // Any argument other than "--keep DIR" is taken as the round count; text that atoi reads as 0 or
  // less becomes 1 round.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
      keep = argv[++i];
    else
      rounds = std::max(1, std::atoi(argv[i]));
  }
  // FFmpeg's own logging is silenced so only the benchmark's lines are printed.
  av_log_set_level(AV_LOG_QUIET);
  // The DLL is bound by name; create stays null if either the library or the export is missing.
  HMODULE lib = LoadLibraryW(L"QFFmpegRecord.dll");
  auto create =
      lib ? reinterpret_cast<CreateQVideoMuxerFn>(reinterpret_cast<void*>(GetProcAddress(lib, "CreateQVideoMuxer")))
          : nullptr;
  if (!create) Fail("QFFmpegRecord.dll or CreateQVideoMuxer not found");
  std::string dir = keep;
  if (dir.empty()) {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    // Without --keep, a per-process temporary folder keeps concurrent runs apart.
    dir = std::string(tmp) + "zarn-ffrecord-bench-" + std::to_string(GetCurrentProcessId());
  }
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string libraryFile = dir + "\\library.mp4";
  const std::string bareFile = dir + "\\bare.mp4";

  // Inputs are built once, outside any timing, and shared by every round.
  const auto pictures = MakePictures();
  const auto tone = MakeTone();
  if (!keep.empty()) {
    FILE* f = std::fopen((dir + "\\pictures.yuv").c_str(), "wb");
    bool ok = f != nullptr;
    // Once one write fails, ok stays false and the rest are skipped.
    for (const auto& p : pictures) ok = ok && std::fwrite(p.data(), 1, p.size(), f) == p.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok || !WriteRaw(dir + "\\tone.pcm", tone.data(), tone.size() * 2)) Fail("cannot write the raw input");
  }

  std::printf("%d pictures %dx%d I420 at %d fps with 16 kHz mono audio into MP4; %d rounds\n", kPictures, kWidth,
              kHeight, kFps, rounds);
  // 1e9 s exceeds any round's time, so the first round always sets both bests.
  double bestLibrary = 1e9, bestBare = 1e9;
  for (int r = 0; r < rounds; ++r) {
    // Alternate which one runs first, so neither always finds the caches warm.
    double library, bare;
    // Even rounds run the library first and odd rounds run bare first.
    if (r % 2 == 0) {
      library = RunLibrary(create, libraryFile, pictures, tone);
      bare = RunBare(bareFile, pictures, tone);
    } else {
      bare = RunBare(bareFile, pictures, tone);
      library = RunLibrary(create, libraryFile, pictures, tone);
    }
    std::printf("round %d (%s first): library %.1f fps, bare FFmpeg %.1f fps\n", r + 1, r % 2 == 0 ? "library" : "bare",
                kPictures / library, kPictures / bare);
    bestLibrary = std::min(bestLibrary, library);
    bestBare = std::min(bestBare, bare);
  }

  // Every round rewrites the same two files, so the digests describe the last round's output.
  const StreamDigest lv = Digest(libraryFile, AVMEDIA_TYPE_VIDEO), bv = Digest(bareFile, AVMEDIA_TYPE_VIDEO);
  const StreamDigest la = Digest(libraryFile, AVMEDIA_TYPE_AUDIO), ba = Digest(bareFile, AVMEDIA_TYPE_AUDIO);
  std::printf("library:     %7.1f fps  file %lld bytes, video %lld bytes in %d packets (md5 %s), audio %lld bytes\n",
              kPictures / bestLibrary, static_cast<long long>(FileSize(libraryFile)), static_cast<long long>(lv.bytes),
              lv.packets, lv.md5.c_str(), static_cast<long long>(la.bytes));
  std::printf("bare FFmpeg: %7.1f fps  file %lld bytes, video %lld bytes in %d packets (md5 %s), audio %lld bytes\n",
              kPictures / bestBare, static_cast<long long>(FileSize(bareFile)), static_cast<long long>(bv.bytes),
              bv.packets, bv.md5.c_str(), static_cast<long long>(ba.bytes));
  // The video must match and the library must have written exactly one packet per picture (300);
  // an audio mismatch is printed but does not change the exit code.
  const bool sameVideo = lv.md5 == bv.md5 && lv.packets == kPictures;
  std::printf("same video bytes: %s; same audio bytes: %s\n", sameVideo ? "yes" : "NO",
              la.md5 == ba.md5 ? "yes" : "NO");
  // For example, library 2.2 s and bare 2.0 s print 1.100 (+10.0%).
  std::printf("time library / bare FFmpeg: %.3f (%+.1f%%)\n", bestLibrary / bestBare,
              (bestLibrary / bestBare - 1) * 100);
  std::printf("library fps: %.2f\n", kPictures / bestLibrary);
  // Files and folder are removed only without --keep; RemoveDirectoryA succeeds only once the
  // folder is empty.
  if (keep.empty()) {
    DeleteFileA(libraryFile.c_str());
    DeleteFileA(bareFile.c_str());
    RemoveDirectoryA(dir.c_str());
  }
  FreeLibrary(lib);
  return sameVideo ? 0 : 1;
}
