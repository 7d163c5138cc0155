/*
 * Lets std::unique_ptr own the FFmpeg objects: each deleter wraps the FFmpeg free call for one
 * object type, and each alias pairs that type with its deleter. Moving such a pointer hands the
 * object on, and reset or destruction frees it.
 */
#pragma once
// Owning pointers for the FFmpeg objects the library holds, so that every exit
// path frees them.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace zarn::ffrecord {

struct CodecContextDeleter {
  // The free calls take the address of a pointer and clear it; here that is the deleter's own
  // parameter copy. std::unique_ptr calls its deleter only for a non-null pointer.
  void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct SwrContextDeleter {
  void operator()(SwrContext* s) const noexcept { swr_free(&s); }
};
struct BsfContextDeleter {
  void operator()(AVBSFContext* b) const noexcept { av_bsf_free(&b); }
};
struct CodecParametersDeleter {
  void operator()(AVCodecParameters* p) const noexcept { avcodec_parameters_free(&p); }
};
struct InputContextDeleter {
  // avformat_close_input belongs to contexts opened for reading; OutputFile frees its output
  // context with avformat_free_context instead.
  void operator()(AVFormatContext* c) const noexcept { avformat_close_input(&c); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using BsfContextPtr = std::unique_ptr<AVBSFContext, BsfContextDeleter>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersDeleter>;
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;

}  // namespace zarn::ffrecord
