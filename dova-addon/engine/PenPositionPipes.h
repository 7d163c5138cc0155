#pragma once
// The two position pipes of the pen bridge, named after the host's pipe:
// "<pipe>-dova-pos-sk", whose reader takes precedence, and "<pipe>-dova-pos-zy".
//
// Threads: Start once, from the host link's start (its creating thread); Send
// from the SDK's callback thread; Stop at exit.
#include <string>

#include "dova-addon/engine/PenPosPipe.h"

namespace zarn::dova {

class PenPositionPipes {
 public:
  static constexpr const char* kZySuffix = "-dova-pos-zy";
  static constexpr const char* kSkSuffix = "-dova-pos-sk";
  static constexpr DWORD kBufferSize = 1024;

  // The program's pipes.
  static PenPositionPipes& Instance();

  // host_pipe: the host's pipe path; empty starts nothing.
  void Start(const std::string& host_pipe);
  void Stop();
  // One JSON text (ANSI): written as UTF-8 with a line feed to the "-sk"
  // reader when one is connected and reading, else to a "-zy" reader that
  // reads, else queued for a stalled reader, else dropped. Each pipe has its
  // own bounded queue and threads.
  void SendPenPosition(const std::string& text);

  PenPosPipe& zy() { return zy_; }
  PenPosPipe& sk() { return sk_; }

 private:
  PenPosPipe zy_;
  PenPosPipe sk_;
};

}  // namespace zarn::dova
