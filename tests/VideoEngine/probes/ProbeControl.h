#pragma once
// What a test asks of a probe SDK besides the SDK's own functions: plain C
// exports, named and called the same way by every compiler. Each probe
// journals the SDK calls the engine made (name, count, last text argument) and
// makes the callbacks a test fires, by the event numbers of its own header.
namespace probe_control {

// int ProbeFire(int event): makes the callback of that event; 0 when nothing
// is registered to receive it.
using FireFn = int (*)(int event);
// int ProbeCalls(const char* function): how often the engine called it.
using CallsFn = int (*)(const char* function);
// int ProbeLastText(function, out, size): copies the text argument of its last
// call (zero-terminated, cut to size); its length, -1 when never called.
using LastTextFn = int (*)(const char* function, char* out, int size);

constexpr const char* kFire = "ProbeFire";
constexpr const char* kCalls = "ProbeCalls";
constexpr const char* kLastText = "ProbeLastText";

}  // namespace probe_control
