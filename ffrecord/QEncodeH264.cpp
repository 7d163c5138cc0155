/*
 * Adds one video stream to a caller's container and feeds it I420 pictures. Open sets the size, a
 * bit rate scaled from the picture size, a time base of 1/fps, the keyframe interval and
 * codec-specific options. It then opens the codec, allocates one reusable picture frame and copies
 * the settings into the stream parameters. EncodeYUV420P checks the plane sizes and copies rows
 * into that frame at its own line strides. It stamps the frame with a picture counter and passes
 * it to SendFrame, and the codec's packets are then taken from ReceivePacket.
 */
#include "ffrecord/QEncodeH264.h"

#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

namespace zarn::ffrecord {

int QEncodeH264::Open(int width, int height, int fps, AVFormatContext* container, int codecId) {
  if (width <= 0 || height <= 0 || fps <= 0 || !container || codecId == 0) return -1;
  // Whatever an earlier Open left is closed first, so a reopen starts from a fresh stream and
  // frame.
  Close();
  codec_id_ = codecId;
  width_ = width;
  height_ = height;
  fps_ = fps;

  if (!AddStream(container, codecId)) return -1;
  AVCodecContext* c = context_.get();
  // The 64-bit product keeps large sizes from overflowing int. For example, 640 x 480 at 15 fps
  // gives 4608000 / 20 = 230400 bits per second.
  c->bit_rate = static_cast<int64_t>(width) * height * fps / 20;
  c->width = width;
  c->height = height;
  stream_->codecpar->width = width;
  stream_->codecpar->height = height;
  if (codecId == AV_CODEC_ID_H264) {
    // Screen and call pictures: cheap to encode, mostly still, playable everywhere.
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    av_opt_set(c->priv_data, "tune", "stillimage", 0);
    av_opt_set(c->priv_data, "profile", "baseline", AV_OPT_SEARCH_CHILDREN);
  }
  stream_->time_base = AVRational{1, fps};
  c->time_base = stream_->time_base;
  c->gop_size = 12;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  if (codecId == AV_CODEC_ID_MPEG2VIDEO) c->max_b_frames = 2;
  if (codecId == AV_CODEC_ID_MPEG1VIDEO) c->mb_decision = 2;
  if (codecId == AV_CODEC_ID_MPEG1VIDEO || codecId == AV_CODEC_ID_MPEG2VIDEO) {
    // The standard rates start at 23.976; the recorders run at 15 (and 5, 10,
    // 12), which MPEG players know as the unofficial rate codes.
    c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  }

  int rc = avcodec_open2(c, codec_, nullptr);
  if (rc < 0) return rc;

  // The frame comes after the codec opens. IsOpen needs both context_ and frame_, so until this
  // succeeds the encoder reports closed.
  frame_.reset(av_frame_alloc());
  if (!frame_) return AVERROR(ENOMEM);
  frame_->format = AV_PIX_FMT_YUV420P;
  frame_->width = width;
  frame_->height = height;
  // The buffer is aligned to 32 bytes, so a frame's linesize may be wider than the picture. That
  // is why the planes below are copied row by row.
  rc = av_frame_get_buffer(frame_.get(), 32);
  if (rc < 0) {
    // The frame is dropped so that IsOpen stays false after this failure.
    frame_.reset();
    return rc;
  }
  return avcodec_parameters_from_context(stream_->codecpar, c);
}

void QEncodeH264::Close() {
  IEncoder::Close();
  width_ = height_ = fps_ = 0;
}

bool QEncodeH264::EncodeYUV420P(const uint8_t* y, int ySize, const uint8_t* u, int uSize, const uint8_t* v, int vSize) {
  if (!IsOpen() || !y || !u || !v) return false;
  if (av_frame_make_writable(frame_.get()) < 0) return false;
  const int64_t lumaSize = static_cast<int64_t>(width_) * height_;
  // For 640 x 480, Y must be 307200 bytes, and U and V 76800 each.
  if (ySize != lumaSize || uSize != lumaSize / 4 || vSize != lumaSize / 4) return false;

  AVFrame* f = frame_.get();
  const int chromaWidth = width_ / 2;
  // The source rows are tightly packed at width bytes, while the destination rows step by
  // linesize.
  for (int i = 0; i < height_; ++i) {
    std::memcpy(f->data[0] + static_cast<ptrdiff_t>(i) * f->linesize[0], y + static_cast<ptrdiff_t>(i) * width_,
                static_cast<size_t>(width_));
  }
  for (int i = 0; i < height_ / 2; ++i) {
    std::memcpy(f->data[1] + static_cast<ptrdiff_t>(i) * f->linesize[1], u + static_cast<ptrdiff_t>(i) * chromaWidth,
                static_cast<size_t>(chromaWidth));
    std::memcpy(f->data[2] + static_cast<ptrdiff_t>(i) * f->linesize[2], v + static_cast<ptrdiff_t>(i) * chromaWidth,
                static_cast<size_t>(chromaWidth));
  }
  f->pts = next_pts_;
  if (!SendFrame(f)) return false;
  // The stamp counts pictures in 1/fps ticks. It moves on only after the codec accepts the frame.
  ++next_pts_;
  return true;
}

}  // namespace zarn::ffrecord
