// The Tern engine against a TernMedia.dll built the way the vendor builds it
// (probes/tern_probe.cpp: clang in MSVC mode, no runtime). This program lies
// in the probe's folder and imports it. The engine calls the probe's capture,
// player and room objects through our description of them; the probe calls
// the engine's five callback interfaces through the Windows compiler's tables,
// media and device records by value. Each call must reach what it means.
#include <windows.h>

#include <gtest/gtest.h>

#include "VideoEngine/CurrentEngine.h"
#include "VideoEngine/Tern/TernEngine.h"
#include "tests/VideoEngine/ProbeSdk.h"
#include "tests/VideoEngine/probes/TernProbe.h"

using zarn::test::EngineLog;
using zarn::test::EngineReports;
using zarn::test::ProbeSdk;
namespace tp = tern_probe;

TEST(TernWindowsAbi, EveryCallbackReachesItsOperationWithItsRecords) {
  EngineLog log(L"tern-windows-abi");
  ProbeSdk probe(L"TernMedia.dll");
  ASSERT_TRUE(probe.loaded()) << "this program imports the probe TernMedia.dll of its folder";

  zarn::test::EnterProbeRoom(zarn::kEngineTern);

  EngineReports reports;
  zarn::IVideoEngine* engine = new zarn::TernEngine(nullptr);
  engine->Start({{"roomId", "77"}}, &reports);

  // The join result came from inside Join; the own stream is published.
  ASSERT_TRUE(reports.WaitEvent("0|1001|0"));
  ASSERT_TRUE(probe.WaitCalls("IRtcCapture::StartSend"));
  EXPECT_EQ(probe.LastText("IRtcCapture::PublishStream"), "s-win-1001-77");
  EXPECT_EQ(probe.LastText("IRtcCapture::SelectCamera"), "cam-1");
  EXPECT_EQ(probe.LastText("IRtcCapture::SelectMicrophone"), "mic-1");
  EXPECT_EQ(probe.LastText("SetSpeakerDevice"), "spk-1");

  struct Row {
    int event;
    std::string log;
    std::string event_report;
  } rows[] = {
      {tp::kUserJoined, "user joined room,userid:3003", "0|3003|0"},
      {tp::kUserStartPublish, "user start publish, userid:2002,push stream,streamid:s-2002", "0|2002|0"},
      {tp::kRemoteVideo, "", ""},
      {tp::kRemoteAudio, "", ""},
      {tp::kLocalVideo, "", ""},
      {tp::kLocalAudio, "", ""},
      {tp::kCaptureEvent, "", "2|1001|1"},
      {tp::kPlayError, "OnPlayError 61", ""},
      {tp::kPlayStatus, "OnPlayStatus 62", ""},
      {tp::kUserCameraState, "user:2002,opened camera", ""},
      {tp::kDeviceState, "remove camera device,name:Cam Nine,guid:cam-9", ""},
      {tp::kUserStopPublish, "user stop publish,userid:2002,push stream,streamid:s-2002", ""},
      {tp::kUserLeft, "", "1|3003|0"},
      {tp::kSelfLeave, "OnSelfLeave 3", ""},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(probe.Fire(row.event), 1) << "event " << row.event << ": the engine registered its callback";
    if (!row.log.empty()) {
      EXPECT_TRUE(log.WaitFor(row.log)) << row.log;
    }
    if (!row.event_report.empty()) {
      EXPECT_TRUE(reports.WaitEvent(row.event_report)) << row.event_report;
    }
    switch (row.event) {
      case tp::kUserStartPublish: EXPECT_EQ(probe.LastText("IRtcPlayer::Open"), "s-2002"); break;
      case tp::kRemoteVideo:
        EXPECT_TRUE(reports.WaitFrame("2002")) << "the player's picture, under the user of its context";
        EXPECT_TRUE(probe.WaitCalls("IRtcCapture::ReturnMediaData:video", 1)) << "and handed back";
        break;
      case tp::kRemoteAudio: EXPECT_TRUE(probe.WaitCalls("IRtcCapture::ReturnMediaData:audio", 1)); break;
      case tp::kLocalVideo:
        EXPECT_TRUE(reports.WaitFrame("1001")) << "the capture's picture, under the own user";
        EXPECT_TRUE(probe.WaitCalls("IRtcCapture::ReturnMediaData:video", 2));
        break;
      case tp::kLocalAudio: EXPECT_TRUE(probe.WaitCalls("IRtcCapture::ReturnMediaData:audio", 2)); break;
    }
  }
  EXPECT_TRUE(log.WaitFor("discounted with server"));
  for (const EngineReports::Frame& frame : reports.frames())
    EXPECT_TRUE(frame.width == 8 && frame.height == 4 && frame.bits == 24) << frame.user;

  engine->Stop();
  EXPECT_TRUE(log.WaitFor("OnSelfLeave 0")) << "leaving answered through the room callback";
  engine->Release();
  EXPECT_EQ(probe.Calls("UnInitMediaSdk"), 1);
  EXPECT_EQ(probe.Calls("IRtcCapture::Uninit"), 1);
}
