#pragma once
// The archive of the logs folder that the detect report points the host to.
#include <string>

namespace zarn::detect {

// Zips <temp>\logs (every program's logs) under the folder name "logs" into
// <toolshelper>\<ms since 1970>.zip. The archive path (UTF-8); empty when zipping failed.
std::string ZipLogs();

}  // namespace zarn::detect
