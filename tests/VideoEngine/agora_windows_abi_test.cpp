// The Agora engine against an agora_rtc_sdk.dll built the way the vendor
// builds it (probes/agora_probe.cpp: clang in MSVC mode, no runtime). This
// program lies in the probe's folder and imports it by ordinal. The engine
// calls the probe's objects through our description of them, the probe calls
// every operation of the engine's event handler and observers through the
// Windows compiler's tables; each call must reach the operation it means.
#include <windows.h>

#include <gtest/gtest.h>

#include "VideoEngine/Agora/AgoraEngine.h"
#include "VideoEngine/CaptureReleasedEvent.h"
#include "VideoEngine/CurrentEngine.h"
#include "tests/VideoEngine/ProbeSdk.h"
#include "tests/VideoEngine/probes/AgoraProbe.h"

using zarn::test::EngineLog;
using zarn::test::EngineReports;
using zarn::test::ProbeSdk;
namespace ap = agora_probe;

namespace {

// A record of the engine's event log: {"E":code,"M":object,"T":letter}.
std::string Record(int code, const std::string& object, const char* letter = "I") {
  return R"({"E":)" + std::to_string(code) + R"(,"M":)" + object + R"(,"T":")" + letter + R"("})";
}

}  // namespace

TEST(AgoraWindowsAbi, EveryOperationOfTheHandlerAndObserversReachesItsBody) {
  EngineLog log(L"agora-windows-abi");
  ProbeSdk probe(L"agora_rtc_sdk.dll");
  ASSERT_TRUE(probe.loaded()) << "this program imports the probe agora_rtc_sdk.dll of its folder";

  zarn::test::EnterProbeRoom(zarn::kEngineAgora);

  EngineReports reports;
  zarn::IVideoEngine* engine = new zarn::CAgoraEngine(nullptr);
  // Interval 0: every quality report after a user's first is logged.
  engine->Start({{"roomId", "77"}, {"key", "k"}, {"netQualityLogInterval", 0}}, &reports);

  // The engine's calls reached the probe's objects, and the join's answers the engine.
  ASSERT_TRUE(reports.WaitEvent("0|1001|0")) << "the own join";
  ASSERT_TRUE(reports.WaitEvent("0|2002|0")) << "2002's join";
  EXPECT_EQ(probe.LastText("joinChannel"), "77");
  EXPECT_EQ(probe.LastText("joinChannel:token"), "k");
  EXPECT_EQ(probe.Calls("registerVideoFrameObserver"), 1);
  EXPECT_EQ(probe.Calls("registerAudioFrameObserver"), 1);
  EXPECT_EQ(probe.LastText("setString:key"), "rtc.log_file");
  EXPECT_GE(probe.Calls("IText::release"), 1) << "the converted path was released";
  EXPECT_EQ(probe.LastText("setProfile"), R"({"audioEngine":{"aecOn":true,"agcOn":true,"nsOn":true}})");

  struct Row {
    int event;
    std::string log;
  } rows[] = {
      {ap::kWarning,
       Record(104, R"({"code":104,"func":"CAgoraEngine::cbWarning","msg":"w1","warn":"probe text"})", "W")},
      {ap::kError, Record(5, R"({"code":5,"err":"probe text","func":"CAgoraEngine::cbError","msg":"e1"})", "E")},
      {ap::kRejoin,
       Record(0, R"({"channel":"77","elapsed":7,"func":"CAgoraEngine::onRejoinChannelSuccess","uid":1001})")},
      {ap::kRemoteOffline, Record(0, R"({"func":"CAgoraEngine::cbUserOffline","reason":1,"uid":2002})")},
      {ap::kInterrupted, "connection interrupted"},
      {ap::kLost, "connection lost"},
      {ap::kAudioQuality,
       Record(0, R"({"delay":8,"func":"CAgoraEngine::onAudioQuality","lost":9,"quality":3,"uid":2002})")},
      {ap::kNetworkQuality,
       Record(
           0,
           R"x({"rxQuality":5,"status":"(txQuality4,rxQuality5)","txQuality":4,"type":"NetworkState","uid":2002})x")},
      {ap::kActiveSpeaker, Record(0, R"({"func":"CAgoraEngine::onActiveSpeaker","uid":2002})")},
      {ap::kVideoStopped, "video stopped"},
      {ap::kUserMutedAudio, Record(0, R"({"func":"CAgoraEngine::onUserMuteAudio","muted":true,"uid":2002})")},
      {ap::kUserMutedVideo, Record(0, R"({"func":"CAgoraEngine::onUserMuteVideo","muted":false,"uid":2002})")},
      {ap::kUserEnabledVideo, Record(0, R"({"enabled":true,"func":"CAgoraEngine::onUserEnableVideo","uid":2002})")},
      {ap::kAudioDeviceState,
       Record(
           0,
           R"({"deviceId":"dev-a","deviceState":4,"deviceType":1,"func":"CAgoraEngine::cbAudioDeviceStateChanged"})")},
      {ap::kCameraReady, "camera ready"},
      {ap::kVideoDeviceState,
       Record(
           0,
           R"({"deviceId":"cam-x","deviceState":4,"deviceType":3,"func":"CAgoraEngine::cbVideoDeviceStateChanged"})")},
      {ap::kRemoteVideoState, R"("bCarton":true)"},
      {ap::kUserVideoSwitch, ""},
      {ap::kRemoteAudioDelay, R"("audioDelay":10,"audiolostRate":11,)"},
      {ap::kRemoteVideoDelay, R"("videoDelay":13,"videoLostRate":14})"},
  };
  for (const Row& row : rows) {
    if (row.event == ap::kUserVideoSwitch)
      while (WaitForSingleObject(zarn::CaptureReleasedEvent(), 0) == WAIT_OBJECT_0) {
      }
    ASSERT_EQ(probe.Fire(row.event), 1) << "event " << row.event;
    if (!row.log.empty()) {
      EXPECT_TRUE(log.WaitFor(row.log)) << row.log;
    }
    if (row.event == ap::kRemoteOffline) {
      EXPECT_TRUE(reports.WaitEvent("1|2002|0"));
    }
    if (row.event == ap::kUserVideoSwitch) {
      EXPECT_EQ(WaitForSingleObject(zarn::CaptureReleasedEvent(), 10000), WAIT_OBJECT_0)
          << "the own camera's switch-off released the camera";
    }
  }

  // Observers answer true, and pictures reach the main window under their users.
  for (int event :
       {ap::kCaptureFrame, ap::kRenderFrame, ap::kRecordAudio, ap::kPlaybackAudio, ap::kMixedAudio, ap::kUserAudio})
    EXPECT_EQ(probe.Fire(event), 1) << "event " << event << " answered true";
  ASSERT_TRUE(reports.WaitFrame("1001"));
  ASSERT_TRUE(reports.WaitFrame("2002"));
  for (const EngineReports::Frame& frame : reports.frames())
    EXPECT_TRUE(frame.width == 8 && frame.height == 4 && frame.bits == 24) << frame.user;

  // Stopping leaves; the own leave releases the camera.
  while (WaitForSingleObject(zarn::CaptureReleasedEvent(), 0) == WAIT_OBJECT_0) {
  }
  engine->Stop();
  EXPECT_EQ(WaitForSingleObject(zarn::CaptureReleasedEvent(), 10000), WAIT_OBJECT_0) << "the own leave came";
  engine->Release();
  EXPECT_EQ(probe.Calls("unregisterVideoFrameObserver"), 1);
  EXPECT_EQ(probe.Calls("release"), 1);
}
