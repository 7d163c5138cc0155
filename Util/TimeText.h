#pragma once
// Time and version texts of the video call program.
#include <string>

namespace zarn {

// Local time as "%d-%02d-%02d %02d:%02d:%02d.%03d", e.g. 2024-01-05 09:03:07.042.
std::string GetLocalTimeString();
// "1.3.139": part of the log and dump names and of what the engines log.
std::string GetVersionString();

}  // namespace zarn
