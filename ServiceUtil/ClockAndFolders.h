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
// The host link's folder rule over a base folder (the host's temp folder, else
// the program's): null sub gives the base alone, nothing created. Otherwise
// base + sub + own name + "\" (own_name_last) or base + own name + "\" + sub,
// each level created; no separator is added after sub.
std::string MakeServiceDir(const std::string& base, const std::string& own_name, const char* sub, bool own_name_last);

// "<exe dir>zarnmp4\" (or "..\..\zarnmp4\" under "ext\"); created if missing. UTF-8.
std::string GetMp4DirW();

}  // namespace zarn
