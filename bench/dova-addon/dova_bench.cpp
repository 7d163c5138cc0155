// Pen points from the stand-in pen's callback thread through the engine, the
// event sender and the "-sk" position pipe to a reading client: points per
// second and latency percentiles, against a bare named-pipe write and read of
// the same lines in the same run. Prints figures; not a test.
//
//   zarn-dova-bench [points]   (the stroke comes all at once, so latency includes queueing)
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Util/WinHandle.h"
#include "dova-addon/engine/CPPenEngine.h"
#include "dova-addon/engine/CPPenToJSEngine.h"
#include "dova-addon/engine/DOvaInterface.h"
#include "dova-addon/engine/PenPositionPipes.h"

using namespace zarn;
using namespace zarn::dova;
using nlohmann::json;

namespace {

double Now() {
  static LARGE_INTEGER f = [] {
    LARGE_INTEGER v;
    QueryPerformanceFrequency(&v);
    return v;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

struct Figures {
  double rate = 0;
  double p50 = 0, p99 = 0;
};

// Reads lines from a pipe client until n have come; the arrival time of each
// line by the number in its "x" text.
void ReadLines(HANDLE pipe, int n, std::vector<double>* arrived) {
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  int lines = 0;
  while (lines < n && ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    const double t = Now();
    pending.append(buffer, got);
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const size_t x = pending.find("\"x\":\"");
      if (x != std::string::npos && x < end) {
        const int i = std::atoi(pending.c_str() + x + 5);
        if (i >= 0 && i < n) (*arrived)[i] = t;
      }
      pending.erase(0, end + 1);
      ++lines;
    }
  }
}

Figures Summarise(const std::vector<double>& sent, const std::vector<double>& arrived) {
  std::vector<double> latency;
  for (size_t i = 0; i < sent.size(); ++i)
    if (sent[i] > 0 && arrived[i] > 0) latency.push_back(arrived[i] - sent[i]);
  Figures f;
  if (latency.empty()) return f;
  std::sort(latency.begin(), latency.end());
  f.p50 = latency[latency.size() / 2];
  f.p99 = latency[latency.size() * 99 / 100];
  const double first = *std::min_element(sent.begin(), sent.end());
  const double last = *std::max_element(arrived.begin(), arrived.end());
  f.rate = latency.size() / ((last - first) / 1000.0);
  return f;
}

HANDLE OpenClient(const std::string& name) {
  for (int i = 0; i < 500; ++i) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    Sleep(10);
  }
  return INVALID_HANDLE_VALUE;
}

std::string Line(int i) { return "{\"penstatus\":{\"e\":2,\"x\":\"" + std::to_string(i) + ".00\",\"y\":\"1.00\"}}\n"; }

Figures Bare(int n) {
  const std::string name = "\\\\.\\pipe\\zarn-dova-bench-bare-" + std::to_string(GetCurrentProcessId());
  UniqueHandle server(
      CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1024, 1024, 0, nullptr));
  std::vector<double> sent(n, 0), arrived(n, 0);
  std::thread reader([&] {
    UniqueHandle client(OpenClient(name));
    ReadLines(client.get(), n, &arrived);
  });
  ConnectNamedPipe(server.get(), nullptr);
  for (int i = 0; i < n; ++i) {
    const std::string line = Line(i);
    DWORD written = 0;
    sent[i] = Now();
    WriteFile(server.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  reader.join();
  return Summarise(sent, arrived);
}

Figures ThroughTheBridge(int n) {
  // The stand-in pen draws n points when the board mode is set.
  json points = json::array();
  for (int i = 0; i < n; ++i) points.push_back({i, 1, 1, 17});
  const json scenario = {
      {"pen", {{"devices", {{{"model", 6}, {"width", 2000}, {"height", 1500}}}}}},
      {"timeline", {{{"after", "SetDeviceMode"}, {"event", "stroke"}, {"pointEveryMs", 0}, {"points", points}}}}};
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string path = std::string(temp) + "zarn-dova-bench-" + std::to_string(GetCurrentProcessId()) + ".json";
  std::ofstream(path) << scenario.dump();
  SetEnvironmentVariableA("ZARN_STANDIN_SCENARIO", path.c_str());

  const std::string base = "\\\\.\\pipe\\zarn-dova-bench-" + std::to_string(GetCurrentProcessId());
  PenPositionPipes pipes;
  pipes.Start(base);
  std::vector<double> sent(n, 0), arrived(n, 0);
  std::atomic<bool> reader_ready{false};
  std::thread reader([&] {
    UniqueHandle client(OpenClient(base + PenPositionPipes::kSkSuffix));
    reader_ready = true;
    ReadLines(client.get(), n, &arrived);
  });
  while (!reader_ready || !pipes.sk().connected()) Sleep(10);

  Figures figures;
  {
    CPPenToJSEngine events([](const std::string&) {}, [&](const std::string& t) { pipes.SendPenPosition(t); });
    DOvaInterface stamping;  // outlives the engine, which releases the SDK
    CPPenEngine engine(events);
    engine.PostTask([&] { engine.OpenRobot(); });
    Sleep(300);  // opened and its canvas applied
    // The bench's receiver stamps each point as the SDK hands it over.
    stamping.SetEventCallback([&](int code, const void* payload, int size) {
      if (code == kCmdPenPoint) {
        PenPoint p;
        std::memcpy(&p, payload, sizeof(p));
        const int i = static_cast<int>(p.x);
        if (i >= 0 && i < n) sent[i] = Now();
      }
      engine.OnRobotCmd(code, payload, size);
    });
    GetInstance()->SetEventHandler(0, &stamping);
    engine.RecvInfoFromNodeJs({{"boardModel", true}});
    reader.join();
    figures = Summarise(sent, arrived);
  }
  pipes.Stop();
  DeleteFileA(path.c_str());
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
  const Figures bare = Bare(n);
  const Figures pen = ThroughTheBridge(n);
  std::printf("bare pipe:   %10.0f lines/s  latency p50 %.3f ms p99 %.3f ms\n", bare.rate, bare.p50, bare.p99);
  std::printf("pen bridge:  %10.0f points/s latency p50 %.3f ms p99 %.3f ms\n", pen.rate, pen.p50, pen.p99);
  std::printf("ratio (pen bridge / bare pipe) points per second: %.3f\n", bare.rate > 0 ? pen.rate / bare.rate : 0.0);
  return pen.rate > 0 ? 0 : 1;
}
