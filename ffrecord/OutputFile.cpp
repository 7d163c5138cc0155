#include "ffrecord/OutputFile.h"

namespace zarn::ffrecord {

OutputFile::~OutputFile() { Free(); }

bool OutputFile::Create(const char* fileName) {
  Free();
  if (!fileName) return false;
  if (avformat_alloc_output_context2(&context_, nullptr, nullptr, fileName) < 0 || !context_) {
    context_ = nullptr;
    if (avformat_alloc_output_context2(&context_, nullptr, "mpeg", fileName) < 0 || !context_) {
      context_ = nullptr;
      return false;
    }
  }
  return true;
}

bool OutputFile::Start() {
  if (!context_ || headerWritten_) return false;
  if (!(context_->oformat->flags & AVFMT_NOFILE) && !fileOpen_) {
    if (avio_open(&context_->pb, context_->url, AVIO_FLAG_WRITE) < 0) return false;
    fileOpen_ = true;
  }
  if (avformat_write_header(context_, nullptr) < 0) return false;
  headerWritten_ = true;
  return true;
}

bool OutputFile::Write(AVPacket* packet) {
  if (!headerWritten_) {
    av_packet_unref(packet);
    return false;
  }
  const int rc = av_interleaved_write_frame(context_, packet);
  if (context_->pb) avio_flush(context_->pb);
  return rc >= 0;
}

void OutputFile::Finish() {
  if (context_ && headerWritten_) av_write_trailer(context_);
  Free();
}

void OutputFile::Free() {
  if (!context_) return;
  if (fileOpen_) avio_closep(&context_->pb);
  avformat_free_context(context_);
  context_ = nullptr;
  fileOpen_ = false;
  headerWritten_ = false;
}

}  // namespace zarn::ffrecord
