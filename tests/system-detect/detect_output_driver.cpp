// Makes the files that detect_outputs_check.sh checks with Linux tools:
// zarn-system-detect (its test build) zips a tree with nested folders,
// non-ASCII names and a file another program is writing, snaps a window with
// a known picture, and stores chosen devices. Output folder: $DETECT_OUT_DIR
// (a Windows path): reference\run (the tree as it was), temp\ (the program's
// host temp folder, with the archive, snapshot and store), expected.json.
#include <windows.h>

#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Util/WinHandle.h"
#include "tests/deskgrab/PatternWindow.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WorkerHost.h"

using nlohmann::json;
using zarn::test::Narrow;
using zarn::test::Widen;
using zarn::test::WriteFileBytes;

namespace {

// The same tree under two roots: one to zip, one to compare the extracted archive with.
void MakeTree(const std::wstring& root) {
  std::mt19937 random(7);
  std::string binary(300000, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "2026-12-13 23:00:00.000 INFO  line " + std::to_string(i) + "\n";
  for (const wchar_t* folder : {L"", L"\\a", L"\\a\\b", L"\\\u65e5\u5fd7", L"\\empty"})
    CreateDirectoryW((root + folder).c_str(), nullptr);
  WriteFileBytes(root + L"\\top.log", text);
  WriteFileBytes(root + L"\\a\\data.bin", binary);
  WriteFileBytes(root + L"\\a\\b\\deep.txt", "deep\n");
  WriteFileBytes(root + L"\\\u65e5\u5fd7\\caf\u00e9 \u6587\u4ef6.log", "non-ascii name\n");
  WriteFileBytes(root + L"\\a\\zero.txt", "");
}

TEST(DetectOutputs, Make) {
  char out_env[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableA("DETECT_OUT_DIR", out_env, MAX_PATH), 0u);
  std::wstring out = Widen(out_env);
  if (out.back() != L'\\') out += L'\\';
  std::wstring temp = out + L"temp\\";
  CreateDirectoryW(temp.c_str(), nullptr);
  CreateDirectoryW((out + L"reference").c_str(), nullptr);
  CreateDirectoryW((temp + L"upload").c_str(), nullptr);
  MakeTree(out + L"reference\\run");
  std::wstring run = temp + L"upload\\run";
  MakeTree(run);
  const std::string busy = "written by another program\n";
  WriteFileBytes(out + L"reference\\run\\current.log", busy);

  zarn::test::WorkerHost host(L"zarn-system-detect-fakes.exe", "zarn-system-detect", temp);
  ASSERT_TRUE(host.Start());
  json expected;
  {
    zarn::UniqueHandle writer(CreateFileW((run + L"\\current.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(writer);
    DWORD put = 0;
    WriteFile(writer.get(), busy.data(), static_cast<DWORD>(busy.size()), &put, nullptr);
    json reply = host.Call("z1", "util", "zipFoldler", {{"data", {{"srcPath", Narrow(run)}}}}, 60000);
    json answer = json::parse(reply.value("info", std::string("null")));
    ASSERT_EQ(answer["data"]["dstPath"], Narrow(run) + ".zip") << reply.dump();
  }

  deskgrab::test::PatternWindow window(40, 60, 160, 120);
  ASSERT_TRUE(window.ok());
  json reply = host.Call(
      "s1", "util", "snap",
      {{"data", {{"role", 1}, {"title", window.title()}, {"left", 10}, {"top", 20}, {"width", 120}, {"height", 80}}}});
  json snap = json::parse(reply.value("info", std::string("null")))["data"];
  ASSERT_FALSE(snap["name"].get<std::string>().empty()) << reply.dump();
  expected["snap"] = snap["name"];
  expected["snap_origin"] = {10, 20};  // the picture's pixel at the snapshot's (0, 0)
  expected["snap_size"] = {120, 80};

  ASSERT_TRUE(host.Call("l1", "util", "detectDevices", json::object()).is_object());
  reply = host.Call("d1", "util", "selDevices",
                    {{"data",
                      {{{"devtype", 0}, {"index", 2}, {"devname", "x"}},
                       {{"devtype", 1}, {"index", 0}, {"devname", "y"}},
                       {{"devtype", 1}, {"index", 0}, {"devname", "y"}}}}});
  ASSERT_EQ(json::parse(reply.value("info", std::string("null")))["data"]["flag"], true) << reply.dump();

  host.Send(zarn::test::WorkerHost::Request("x1", "window", "exit"));
  ASSERT_TRUE(host.WaitExit(15000));
  std::ofstream(Narrow(out + L"expected.json")) << expected.dump();
}

}  // namespace
