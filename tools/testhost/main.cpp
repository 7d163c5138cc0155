// zarn-testhost: plays the host's side of the pipe against a worker program.
//
//   zarn-testhost --worker <exe> [--script <file.jsonl>] [--out <file.jsonl>]
//                 [--pipe <name>] [--env NAME=VALUE]... [--hello-name <name>]
//                 [--no-hello] [--exit-timeout <ms>] [--host-window <title>]
//                 [-- worker arguments...]
// --host-window shows a window of the host's class with that title for the
// worker to follow, as long as the host runs.
//
// The script is JSON lines (blank lines and lines starting with # are skipped):
//   {"op":"hello"}                                     send the host's hello now
//   {"op":"send","from":"zarn-webapp","to":"zarn-video-render","json":{...}}
//   {"op":"send","from":..,"to":..,"type":0,"text":"raw payload"}
//   {"op":"bytes","hex":"5046..."}                     unframed bytes, written as-is
//   {"op":"sleep","ms":200}
//   {"op":"waitFor","match":{"json":{"type":2}},"timeoutMs":5000}
//   {"op":"quiet","ms":300}                            until nothing arrives for 300 ms
//   {"op":"close"}                                     the host closes the pipe
//   {"op":"waitExit","timeoutMs":5000}
//   {"op":"kill"}
// "match" is a subset of the received record (recursively for objects); each
// waitFor looks only at frames after the one the previous waitFor matched.
//
// Every event is written as one JSON line: frames as
//   {"event":"frame","t":ms,"type":2,"reserved":0,"src":..,"dst":..,"text":..,"json":..,"hex":..}
// and "connected", "disconnected", "exit" (with "code"), "unframed" (with "hex"),
// "error" (with "op" and "reason").
// Exit status: 0 when every step succeeded, 1 when one failed, 2 for bad usage.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tools/testhost/HostWindow.h"
#include "tools/testhost/TestHost.h"

using nlohmann::json;
using namespace zarn::testhost;

namespace {

// Text that may hold any bytes, as a JSON string (invalid UTF-8 replaced).
json SafeText(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) s.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  // Valid UTF-8 is kept as it is.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0) >
          0 ||
      bytes.empty())
    return bytes;
  return s;
}

json Record(const Received& r) {
  json j = {{"event", "frame"},   {"t", r.t_ms},        {"type", r.frame.type},       {"reserved", r.frame.reserved},
            {"src", r.frame.src}, {"dst", r.frame.dst}, {"len", r.frame.data.size()}, {"text", SafeText(r.frame.data)},
            {"hex", ToHex(r.raw)}};
  json parsed = json::parse(r.frame.data, nullptr, false);
  if (!parsed.is_discarded()) j["json"] = parsed;
  return j;
}

bool IsSubset(const json& pattern, const json& value) {
  if (pattern.is_object()) {
    if (!value.is_object()) return false;
    for (auto it = pattern.begin(); it != pattern.end(); ++it) {
      auto v = value.find(it.key());
      if (v == value.end() || !IsSubset(it.value(), *v)) return false;
    }
    return true;
  }
  return pattern == value;
}

struct Output {
  std::ostream* os;
  // Readable fields first, the raw bytes last.
  void Write(const json& j) {
    static const char* const kOrder[] = {"event", "t",    "src",  "dst", "type", "reserved", "len",
                                         "json",  "text", "code", "op",  "step", "reason",   "hex"};
    nlohmann::ordered_json o;
    for (const char* k : kOrder)
      if (j.contains(k)) o[k] = j[k];
    for (auto it = j.begin(); it != j.end(); ++it)
      if (!o.contains(it.key())) o[it.key()] = it.value();
    *os << o.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    os->flush();
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  HostOptions options;
  std::string script_path, out_path;
  DWORD exit_timeout = 10000;
  std::wstring worker_args;
  std::wstring host_window_title;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    auto next = [&]() -> std::wstring {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "missing value after %ls\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == L"--worker")
      options.worker = next();
    else if (a == L"--script")
      script_path = Narrow(next());
    else if (a == L"--out")
      out_path = Narrow(next());
    else if (a == L"--pipe")
      options.pipe_name = next();
    else if (a == L"--hello-name")
      options.hello_name = Narrow(next());
    else if (a == L"--no-hello")
      options.auto_hello = false;
    else if (a == L"--exit-timeout")
      exit_timeout = static_cast<DWORD>(std::stoul(next()));
    else if (a == L"--host-window")
      host_window_title = next();
    else if (a == L"--env") {
      std::string kv = Narrow(next());
      size_t eq = kv.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "--env wants NAME=VALUE\n");
        return 2;
      }
      options.env[kv.substr(0, eq)] = kv.substr(eq + 1);
    } else if (a == L"--") {
      for (++i; i < argc; ++i) worker_args += (worker_args.empty() ? L"" : L" ") + std::wstring(argv[i]);
    } else {
      std::fprintf(stderr, "unknown argument %ls\n", a.c_str());
      return 2;
    }
  }
  if (options.worker.empty()) {
    std::fprintf(stderr, "usage: zarn-testhost --worker <exe> [--script f] [--out f] ...\n");
    return 2;
  }
  options.worker_args = worker_args;

  std::vector<json> script;
  if (!script_path.empty()) {
    std::ifstream in(Widen(script_path).c_str());
    if (!in) {
      std::fprintf(stderr, "cannot read script %s\n", script_path.c_str());
      return 2;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      size_t first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos || line[first] == '#') continue;
      json j = json::parse(line, nullptr, false);
      if (j.is_discarded() || !j.is_object() || !j.contains("op")) {
        std::fprintf(stderr, "%s:%d: not a script step\n", script_path.c_str(), n);
        return 2;
      }
      script.push_back(j);
    }
  }

  std::ofstream file;
  Output out{&std::cout};
  if (!out_path.empty()) {
    file.open(Widen(out_path).c_str(), std::ios::binary | std::ios::trunc);
    out.os = &file;
  }

  std::unique_ptr<HostWindow> host_window;
  if (!host_window_title.empty())
    host_window = std::make_unique<HostWindow>(host_window_title, RECT{60, 60, 1020, 700});
  TestHost host;
  if (!host.Start(options)) {
    out.Write({{"event", "error"}, {"op", "start"}, {"reason", host.LastError()}});
    return 1;
  }
  bool ok = true;
  size_t reported = 0;
  auto flush_frames = [&] {
    auto frames = host.Frames();
    for (; reported < frames.size(); ++reported) out.Write(Record(frames[reported]));
  };
  size_t wait_from = 0;  // each waitFor looks past the frame the previous one matched
  if (host.WaitConnected(30000)) {
    out.Write({{"event", "connected"}, {"t", host.NowMs()}});
  } else {
    out.Write({{"event", "error"}, {"op", "connect"}, {"reason", "worker did not connect"}});
    ok = false;
  }

  bool worker_exited = false;
  for (size_t step = 0; ok && step < script.size(); ++step) {
    const json& s = script[step];
    std::string op = s.value("op", "");
    auto fail = [&](const std::string& reason) {
      flush_frames();
      out.Write({{"event", "error"}, {"t", host.NowMs()}, {"op", op}, {"step", step}, {"reason", reason}});
      ok = false;
    };
    if (op == "hello") {
      if (!host.SendHello()) fail(host.LastError());
    } else if (op == "send") {
      PfFrame f;
      f.src = s.value("from", "zarn-webapp");
      f.dst = s.value("to", "");
      f.type = static_cast<uint8_t>(s.value("type", 2));
      f.reserved = static_cast<uint8_t>(s.value("reserved", 0));
      if (s.contains("json"))
        f.data = s["json"].dump();
      else
        f.data = s.value("text", "");
      if (!host.SendFrame(f)) fail(host.LastError());
    } else if (op == "bytes") {
      std::string bytes;
      if (!FromHex(s.value("hex", ""), &bytes))
        fail("bad hex");
      else if (!host.SendBytes(bytes))
        fail(host.LastError());
    } else if (op == "sleep") {
      Sleep(s.value("ms", 0));
    } else if (op == "quiet") {
      host.WaitQuiet(s.value("ms", 300), s.value("timeoutMs", 10000));
    } else if (op == "waitFor") {
      json pattern = s.value("match", json::object());
      int idx = host.WaitFor([&](const Received& r) { return IsSubset(pattern, Record(r)); },
                             s.value("timeoutMs", 5000), wait_from);
      if (idx < 0)
        fail("timeout waiting for " + pattern.dump());
      else
        wait_from = static_cast<size_t>(idx) + 1;
    } else if (op == "close") {
      flush_frames();
      host.ClosePipe();
      out.Write({{"event", "closed"}, {"t", host.NowMs()}});
    } else if (op == "waitExit") {
      DWORD code = 0;
      if (host.WaitExit(s.value("timeoutMs", 5000), &code)) {
        flush_frames();
        out.Write({{"event", "exit"}, {"t", host.NowMs()}, {"code", code}});
        worker_exited = true;
      } else {
        fail("worker did not exit");
      }
    } else if (op == "kill") {
      host.KillWorker();
    } else {
      fail("unknown op");
    }
    flush_frames();
  }

  // Give the worker the end of the pipe, as a host that goes away would.
  if (!worker_exited) {
    host.WaitQuiet(200, 2000);
    flush_frames();
    host.ClosePipe();
    DWORD code = 0;
    if (host.WaitExit(exit_timeout, &code)) {
      out.Write({{"event", "exit"}, {"t", host.NowMs()}, {"code", code}});
    } else {
      out.Write({{"event", "error"}, {"op", "exit"}, {"reason", "worker still running; killed"}});
      host.KillWorker();
      ok = false;
    }
  }
  flush_frames();
  if (host.disconnected()) out.Write({{"event", "disconnected"}});
  std::string junk = host.UnframedBytes();
  if (!junk.empty()) out.Write({{"event", "unframed"}, {"hex", ToHex(junk)}});
  return ok ? 0 : 1;
}
