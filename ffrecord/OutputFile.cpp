/*
 * Takes one output AVFormatContext through its life. Create allocates it, Start opens the file and
 * writes the header, Write sends packets, and Finish or Discard end it. Every ending runs Free,
 * which closes the file and frees the context. The flags file_open_ and header_written_ record how
 * far things got, so Free can tell whether the file must be deleted.
 */
#include "ffrecord/OutputFile.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace zarn::ffrecord {

namespace {

// FFmpeg takes file names as UTF-8 (with an optional "file:" prefix).
void RemoveFile(const char* url) {
  if (!url) return;
  // FFmpeg's "file:" protocol prefix is not part of the path on disk.
  if (std::strncmp(url, "file:", 5) == 0) url += 5;
  // With length -1 the count includes the terminator. Any conversion failure leaves the file where
  // it is.
  const int n = MultiByteToWideChar(CP_UTF8, 0, url, -1, nullptr, 0);
  if (n <= 0) return;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, url, -1, wide.data(), n) <= 0) return;
  DeleteFileW(wide.c_str());
}

}  // namespace

OutputFile::~OutputFile() { Free(); }

bool OutputFile::Create(const char* fileName) {
  Free();
  if (!fileName) return false;
  // A name whose extension no format claims makes this call fail; the MPEG program stream is the
  // fallback.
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
  if (!context_ || header_written_) return false;
  // AVFMT_NOFILE formats do their own I/O. file_open_ stops a second Start, after a failed header
  // write, from opening the file again.
  if (!(context_->oformat->flags & AVFMT_NOFILE) && !file_open_) {
    if (avio_open(&context_->pb, context_->url, AVIO_FLAG_WRITE) < 0) return false;
    file_open_ = true;
  }
  if (avformat_write_header(context_, nullptr) < 0) return false;
  header_written_ = true;
  return true;
}

bool OutputFile::Write(AVPacket* packet) {
  if (!header_written_) {
    // The packet is released even on failure, so a caller can rely on Write always taking its
    // data.
    av_packet_unref(packet);
    return false;
  }
  const int rc = av_interleaved_write_frame(context_, packet);
  if (context_->pb) avio_flush(context_->pb);
  return rc >= 0;
}

void OutputFile::Finish() {
  if (context_ && header_written_) av_write_trailer(context_);
  Free();
}

void OutputFile::Discard() { Free(true); }

void OutputFile::Free(bool remove) {
  if (!context_) return;
  if (file_open_) {
    avio_closep(&context_->pb);
    // The file is deleted only after it is closed. A file without a header is removed even when
    // not asked.
    if (remove || !header_written_) RemoveFile(context_->url);
  }
  avformat_free_context(context_);
  context_ = nullptr;
  file_open_ = false;
  header_written_ = false;
}

}  // namespace zarn::ffrecord
