// The AnyChat engine against a BRAnyChatCore.dll built the way the vendor
// builds it (probes/anychat_probe.cpp: clang in MSVC mode, no runtime). This
// program lies in the probe's folder and imports its C functions by the names
// it exports. The probe calls the engine's notify, picture and sound functions
// by the Windows compiler's convention, the bitmap header and the sound
// format by value; each call must arrive with its values.
#include <windows.h>

#include <gtest/gtest.h>

#include "VideoEngine/AnyChat/AnyChatVideoEngine.h"
#include "VideoEngine/CurrentEngine.h"
#include "tests/VideoEngine/ProbeSdk.h"
#include "tests/VideoEngine/probes/AnyChatProbe.h"

using zarn::test::EngineLog;
using zarn::test::EngineReports;
using zarn::test::ProbeSdk;
namespace acp = anychat_probe;

TEST(AnyChatWindowsAbi, EveryCallbackArrivesWithItsValues) {
  EngineLog log(L"anychat-windows-abi");
  ProbeSdk probe(L"BRAnyChatCore.dll");
  ASSERT_TRUE(probe.loaded()) << "this program imports the probe BRAnyChatCore.dll of its folder";

  zarn::test::EnterProbeRoom(zarn::kEngineAnyChat);

  EngineReports reports;
  zarn::IVideoEngine* engine = new zarn::CAnyChatVideoEngine(nullptr);
  engine->Start({{"roomId", "77"}}, &reports);

  // Connect, login and room results came through the notify function.
  ASSERT_TRUE(reports.WaitEvent("0|1001|0")) << "the own user entered the room";
  EXPECT_TRUE(log.WaitFor("connect success..."));
  EXPECT_TRUE(log.WaitFor(R"("code":0,"describe":"local user login success","type":"Login","uid":501})"));
  EXPECT_EQ(probe.LastText("BRAC_Login"), "1001_pc");
  EXPECT_TRUE(log.WaitFor("local enter room start open devices"));

  struct Row {
    int event;
    std::string log;
    std::string event_report;
  } rows[] = {
      {acp::kMicState, "user id: 502 open microphone", ""},
      {acp::kUserJoined, "", "0|3003|0"},
      {acp::kOnlineUser, "online user numbers  2|room id 77", ""},
      {acp::kUserAtRoom, "user request  enter room|user id: 503", ""},
      {acp::kVideoStatus, "user id: 503 video status:2", ""},
      {acp::kSdkWarning, "sdk warning code: 71", ""},
      {acp::kUserLeft, "", "1|3003|0"},
      {acp::kPicture, "", ""},
      {acp::kSoundBadAlign, "acrtc sound block dropped: 640 bytes, block alignment 0, 2 channels", ""},
      {acp::kLinkClose, "link close", ""},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(probe.Fire(row.event), 1) << "event " << row.event << ": the engine registered its function";
    if (!row.log.empty()) {
      EXPECT_TRUE(log.WaitFor(row.log)) << row.log;
    }
    if (!row.event_report.empty()) {
      EXPECT_TRUE(reports.WaitEvent(row.event_report)) << row.event_report;
    }
  }
  ASSERT_TRUE(reports.WaitFrame("2002")) << "the picture reached the main window under its user";
  for (const EngineReports::Frame& frame : reports.frames())
    EXPECT_TRUE(frame.width == 8 && frame.height == 4 && frame.bits == 24) << frame.user;
  EXPECT_TRUE(probe.WaitCalls("BRAC_Connect", 2)) << "a closed link connects again";

  engine->Stop();
  engine->Release();
  EXPECT_EQ(probe.Calls("BRAC_SetCallBack:null"), 1);
  EXPECT_EQ(probe.Calls("BRAC_Release"), 1);
}
