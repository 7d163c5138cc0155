#pragma once
// The type of the engine that runs (4: none). Only the main window changes it,
// by atomic exchange; the engines read it from their own threads and may see
// the new type while they are still stopping.
#include <atomic>

namespace zarn {

std::atomic<int>& CurrentEngineType();

}  // namespace zarn
