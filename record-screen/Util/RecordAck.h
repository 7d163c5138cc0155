#pragma once
// One acknowledgement of a "videoRecord" command, as the host reads it:
// {"file","messageType","reason","status","unique"} with the file in UTF-8.
#include <cstdint>
#include <string>

namespace zarn::recscreen {

// Statuses of a recording task.
enum RecordStatus : int32_t {
  kRecordStarted = 100,
  kRecordFinished = 200,
  kRecordRefused = 300,
  kRecordBusy = 301,
};

struct RecordAck {
  int32_t status = 0;
  int64_t unique = 0;
  std::string messageType = "videoRecordACK";
  std::string file;  // ANSI code page
  std::string reason;

  std::string ToJson() const;
};

}  // namespace zarn::recscreen
