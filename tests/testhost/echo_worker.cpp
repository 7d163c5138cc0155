// Test-only worker: connects to the host's pipe the way the workers do, answers
// the hello, and echoes every frame back to its sender. Payload "env" answers
// with the four host variables as JSON; payload "exit" ends with code 7.
#include <windows.h>

#include <string>

#include "Util/WinHandle.h"
#include "tools/testhost/PfFrame.h"

using namespace zarn::testhost;

namespace {

// Used as the source of every reply and as the Name in the hello.
const char kName[] = "zarn-echo-worker";

std::string Env(const char* name) {
  char buf[1024];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof(buf));
  // Returns empty when the variable is unset or empty. It also returns empty when the value needs
  // 1024 or more bytes, because GetEnvironmentVariableA then returns the size required, which is
  // not below sizeof(buf).
  return (n > 0 && n < sizeof(buf)) ? std::string(buf, n) : std::string();
}

// Only quotes and backslashes are escaped, so C:\app becomes "C:\\app". Control characters pass
// through as they are.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// WriteFile may accept fewer bytes than asked, so the loop resumes from the offset written so far.
// It returns false on the first failed call.
bool WriteAll(HANDLE pipe, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(pipe, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr)) return false;
    done += n;
  }
  return true;
}

}  // namespace

int main() {
  std::string pipe_name = Env("zarn-pipe-name");
  // Each failure point has its own exit code: 3 when there is no pipe name, 4 when the pipe is not
  // ready within 30 s, 5 when the open fails, and 6 when a write fails.
  if (pipe_name.empty()) return 3;
  if (!WaitNamedPipeA(pipe_name.c_str(), 30000)) return 4;
  zarn::UniqueHandle pipe(
      CreateFileA(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!pipe) return 5;

  PfDecoder decoder;
  bool hello_seen = false;
  char buf[4096];
  for (;;) {
    DWORD got = 0;
    // A failed or empty read ends the worker with code 0, which the close test expects.
    if (!ReadFile(pipe.get(), buf, sizeof(buf), &got, nullptr) || got == 0) return 0;  // host went away
    decoder.Feed(buf, got);
    PfDecoder::Result r;
    while (decoder.Next(&r)) {
      PfFrame reply;
      reply.src = kName;
      reply.dst = r.frame.src;
      // The first frame, whatever it holds, is answered with the type-0 hello and is not echoed.
      if (!hello_seen) {
        hello_seen = true;
        reply.type = 0;
        reply.data = std::string("{ \"Name\":\"") + kName + "\", \"Features\":[],\"Pid\":0}";
      } else if (r.frame.data == "exit") {
        return 7;
      } else if (r.frame.data == "env") {
        reply.type = 2;
        reply.data = "{\"zarn-current-dir\":" + JsonString(Env("zarn-current-dir")) +
                     ",\"zarn-device-id\":" + JsonString(Env("zarn-device-id")) +
                     ",\"zarn-pipe-name\":" + JsonString(pipe_name) +
                     ",\"zarn-temp-dir\":" + JsonString(Env("zarn-temp-dir")) + "}";
      } else {
        // An echo keeps the type, reserved field and data, and only swaps source and destination.
        reply.type = r.frame.type;
        reply.reserved = r.frame.reserved;
        reply.data = r.frame.data;
      }
      if (!WriteAll(pipe.get(), EncodePfFrame(reply))) return 6;
    }
  }
}
