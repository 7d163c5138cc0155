#pragma once
// The pen bridge's start-up and shutdown, around its main window.
namespace zarn::dova {

constexpr const char* kProgramVersion = "1.1.18";

// Connects the host link (and the position pipes), sets up logging and
// crash dumps, runs the window; the exit code (0).
int RunDovaAddon();

}  // namespace zarn::dova
