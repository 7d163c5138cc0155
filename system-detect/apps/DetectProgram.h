#pragma once
// zarn-system-detect from its entry point to its end: host link, log and dump
// names, old-log clean-up, windows and the message loop.
#include <windows.h>

namespace zarn::detect {

constexpr const char* kProgramVersion = "1.1.32";

// Runs the program with the device tester and measuring side installed in
// DetectServices; returns the exit code.
int RunDetectProgram(HINSTANCE instance);

}  // namespace zarn::detect
