#pragma once
// The output container of a muxer: format chosen from the file name, the file,
// its header and trailer, and the packet writer. Destroying it without Finish
// abandons the file (no trailer); a file whose header was never written is
// removed, so a failed start leaves nothing behind.
#include "ffrecord/FFmpegPtr.h"

namespace zarn::ffrecord {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // A container for the format the name's extension asks for; a name that no
  // format claims gets an MPEG program stream.
  bool Create(const char* fileName);
  // Opens the file (unless the format writes none itself) and writes the header.
  bool Start();
  // Writes one packet through the interleaving writer and flushes the file, so
  // what is on disk is current up to the last packet. Takes the packet's data.
  bool Write(AVPacket* packet);
  // Trailer (when the header was written), file closed, container freed.
  void Finish();
  // File closed and removed, container freed: for a muxer whose Open failed.
  void Discard();

  AVFormatContext* Context() const { return context_; }
  bool HeaderWritten() const { return header_written_; }

 private:
  // Closes the file; removes it when asked to or when it holds no header.
  void Free(bool remove = false);

  AVFormatContext* context_ = nullptr;
  bool file_open_ = false;
  bool header_written_ = false;
};

}  // namespace zarn::ffrecord
