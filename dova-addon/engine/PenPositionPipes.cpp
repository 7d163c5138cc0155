#include "dova-addon/engine/PenPositionPipes.h"

#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::dova {

PenPositionPipes& PenPositionPipes::Instance() {
  static PenPositionPipes pipes;
  return pipes;
}

void PenPositionPipes::Start(const std::string& host_pipe) {
  if (host_pipe.empty()) return;
  zy_.Init(host_pipe + kZySuffix, kBufferSize, kBufferSize);
  zy_.Start();
  sk_.Init(host_pipe + kSkSuffix, kBufferSize, kBufferSize);
  sk_.Start();
}

void PenPositionPipes::Stop() {
  sk_.Stop();
  zy_.Stop();
}

void PenPositionPipes::SendPenPosition(const std::string& text) {
  const std::string line = utils::AnsiToUtf8(text) + "\n";
  // The -sk reader comes first while it reads; one that stopped reading does
  // not hold back a -zy reader that does. With no reader that takes them, a
  // stalled -sk reader keeps the newest positions for when it reads again.
  if (sk_.taking())
    sk_.Post(line);
  else if (zy_.taking())
    zy_.Post(line);
  else if (sk_.connected())
    sk_.Post(line);
  else
    zy_.Post(line);
}

}  // namespace zarn::dova
