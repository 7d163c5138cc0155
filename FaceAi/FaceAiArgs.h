#pragma once
// The face-recognition values of the command line. FaceAi::parseCommandLine
// fills them before any other thread exists; afterwards they are only read
// (the engines pick a 640 x 480 capture from them), so they need no lock.
#include <cstdint>
#include <string>

namespace zarn {

struct FaceAiArgs {
  bool face = false;     // "face=" begins with "true"
  int32_t width = 320;   // "w="
  int32_t height = 240;  // "h="
  int32_t role = 1;      // "role="
  std::string userId;    // "userId="
  std::string roomId;    // "roomId="

  // The process's values.
  static FaceAiArgs& Get();
};

}  // namespace zarn
