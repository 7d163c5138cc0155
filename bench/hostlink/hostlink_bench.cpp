// Notifications per second through the host link to the test host over a real
// named pipe: from SendNotify on the calling thread to the last frame read by
// the host. Prints figures; not a test.
//
//   zarn-hostlink-bench [count] [info bytes]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ServiceUtil/MessageHandling.h"
#include "tools/testhost/TestHost.h"

using namespace zarn;

namespace {

std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s.push_back(static_cast<char>(c));  // pipe names are ASCII
  return s;
}

double Run(int count, size_t info_bytes) {
  testhost::TestHost host;
  if (!host.Start(testhost::HostOptions{})) {
    std::fprintf(stderr, "test host: %s\n", host.LastError().c_str());
    return -1;
  }
  ServiceSettings settings;
  settings.pipe_name = Narrow(host.pipe_name());
  CMessageHandling link(HostLinkPolicy::VideoCall(), settings);
  if (host.WaitFor([](const testhost::Received& r) { return r.frame.type == 0; }, 10000) < 0) {
    std::fprintf(stderr, "no hello answer\n");
    return -1;
  }
  std::string info = "{\"messageType\":\"netQuality\",\"pad\":\"" + std::string(info_bytes, 'x') + "\"}";
  LARGE_INTEGER f, t0, t1;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t0);
  for (int i = 0; i < count; ++i) link.SendNotify(info);
  // Frame 0 is the hello answer, so the last notification is frame `count`.
  int last = host.WaitFor([](const testhost::Received&) { return true; }, 120000, static_cast<size_t>(count));
  QueryPerformanceCounter(&t1);
  if (last < 0) {
    std::fprintf(stderr, "only %zu of %d notifications arrived\n", host.Frames().size() - 1, count);
    return -1;
  }
  return count / (static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(f.QuadPart));
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  size_t sizes[] = {argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 64, 1500};
  for (size_t bytes : sizes) {
    double rate = Run(count, bytes);
    if (rate < 0) return 1;
    std::printf("host link: %d notifications of %zu info bytes: %.0f notifications/s\n", count, bytes, rate);
  }
  return 0;
}
