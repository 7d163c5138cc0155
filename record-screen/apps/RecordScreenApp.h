#pragma once
// The screen recorder's start-up and shutdown order.
#include <windows.h>

#include <string>

namespace zarn::recscreen {

// The log folder: the message client's "logs" folder when it exists, else the
// host's temp folder beside a "packages\zarn-record-screen" install, else the
// program's folder. Ends with a backslash.
std::string GetRecordLogDir();
int RunRecordScreen(HINSTANCE instance);

}  // namespace zarn::recscreen
