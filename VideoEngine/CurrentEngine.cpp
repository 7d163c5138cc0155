/*
 * Starts at 4, no engine, until the main window exchanges in a type.
 */
#include "VideoEngine/CurrentEngine.h"

namespace zarn {

std::atomic<int>& CurrentEngineType() {
  static std::atomic<int> type{4};
  return type;
}

}  // namespace zarn
