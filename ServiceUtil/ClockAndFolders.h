#pragma once
// Clocks over the performance counter, the date stamp and the program's own folders.
#include <cstdint>
#include <string>

namespace zarn {

// Program file's folder, ending with a backslash.
std::wstring GetExeDirW();
std::string GetExeDirFromWide();  // in the thread's ANSI code page; empty on failure
std::string GetExeDirUtf8();

// Local date as "%d%02d%02d", e.g. 20240105.
std::string GetDateString();

// Switches GetTickMs/GetTickSeconds to the performance counter; false leaves them on GetTickCount.
bool InitTickTimer();
uint32_t GetTickMs();
double GetTickSeconds();

// "<exe dir>pluginlog\", or "<exe dir>..\..\pluginlog\" when installed under an "ext\" folder;
// created if missing. UTF-8.
std::string GetPluginLogDir();
// "<exe dir>zarnmp4\" (or "..\..\zarnmp4\" under "ext\"); created if missing. UTF-8.
std::string GetMp4DirW();

}  // namespace zarn
