/*
 * Shared stream setup and codec calls for the encoders. AddStream finds the encoder, adds the
 * container stream and allocates the codec context. The send and receive wrappers pass frames and
 * packets through that context, and each returns false when there is no context or FFmpeg reports
 * an error.
 */
#include "ffrecord/IEncoder.h"

namespace zarn::ffrecord {

IEncoder::~IEncoder() = default;

// The stream pointer is only dropped, not freed, because the container owns the stream.
void IEncoder::Close() {
  frame_.reset();
  context_.reset();
  stream_ = nullptr;
  codec_ = nullptr;
  next_pts_ = 0;
}

// {0, 1} stands for "no codec context yet".
AVRational IEncoder::GetCodecTimeBase() const { return context_ ? context_->time_base : AVRational{0, 1}; }

AVRational IEncoder::GetStreamTimeBase() const { return stream_ ? stream_->time_base : AVRational{0, 1}; }

int IEncoder::GetStreamIndex() const { return stream_ ? stream_->index : -1; }

bool IEncoder::AddStream(AVFormatContext* container, int codecId) {
  codec_ = avcodec_find_encoder(static_cast<AVCodecID>(codecId));
  if (!codec_) return false;
  stream_ = avformat_new_stream(container, nullptr);
  if (!stream_) return false;
  // The stream just added is the container's last, so its id equals its index.
  stream_->id = static_cast<int>(container->nb_streams) - 1;
  context_.reset(avcodec_alloc_context3(codec_));
  if (!context_) return false;
  context_->codec_id = static_cast<AVCodecID>(codecId);
  // Formats that keep codec headers globally need the codec to write its extradata once rather
  // than into the stream.
  if (container->oformat->flags & AVFMT_GLOBALHEADER) context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  return true;
}

bool IEncoder::SendFrame(const AVFrame* frame) { return context_ && avcodec_send_frame(context_.get(), frame) >= 0; }

bool IEncoder::SendEndOfStream() { return context_ && avcodec_send_frame(context_.get(), nullptr) >= 0; }

bool IEncoder::ReceivePacket(AVPacket* packet) {
  return context_ && avcodec_receive_packet(context_.get(), packet) >= 0;
}

}  // namespace zarn::ffrecord
