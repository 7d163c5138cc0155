#pragma once
// Windows XP still gets a few special cases (no Tern engine, other DPI threshold).

namespace zarn {

// True when GetVersionExA reports the NT platform, version 5.1.
bool IsWindowsXP();

}  // namespace zarn
