// The Zego engine against a zegoliveroom.dll built the way the vendor builds
// it (probes/zego_probe.cpp: clang in MSVC mode, no runtime). This program
// lies in the probe's folder and imports it: it starts only when it binds the
// names such a DLL exports. The probe calls every callback of the engine by
// its position in the Windows compiler's tables, from a table of positions of
// its own (not our header), and destroys the room callback through its
// destructor slot, answering what the slot returned; each call must reach the
// operation it means.
#include <windows.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "VideoEngine/CurrentEngine.h"
#include "VideoEngine/Zego/ZegoEngine.h"
#include "tests/VideoEngine/ProbeSdk.h"
#include "tests/VideoEngine/probes/ZegoProbe.h"

using zarn::test::EngineLog;
using zarn::test::EngineReports;
using zarn::test::ProbeSdk;
namespace zp = zego_probe;

// Which memory this program frees: the room callback's destructor slot must
// free the engine when the flag word says so.
namespace {
void* volatile watched_block = nullptr;
volatile LONG watched_freed = 0;
void NoteFree(void* block) {
  if (block && block == watched_block) InterlockedExchange(&watched_freed, 1);
}
}  // namespace

void operator delete(void* block) noexcept {
  NoteFree(block);
  free(block);
}
void operator delete(void* block, size_t) noexcept {
  NoteFree(block);
  free(block);
}

namespace {

// The event-log record of a callback, as the engine writes it.
std::string Record(const std::string& object) { return R"({"E":0,"M":)" + object + R"(,"T":"I"})"; }

}  // namespace

TEST(ZegoWindowsAbi, BindsTheExportedNamesAndEveryCallbackReachesItsOperation) {
  EngineLog log(L"zego-windows-abi");
  ProbeSdk probe(L"zegoliveroom.dll");
  ASSERT_TRUE(probe.loaded()) << "this program imports the probe zegoliveroom.dll of its folder";

  zarn::test::EnterProbeRoom(zarn::kEngineZego, {"2002", "3003"});

  EngineReports reports;
  auto* engine = new zarn::CZegoEngine(nullptr);
  engine->Start({{"userId", "1001_pc"}, {"roomId", zp::kRoom}}, &reports);

  // The init and login results come from inside InitSDK and LoginRoom (room slots 1 and 2).
  ASSERT_TRUE(reports.WaitEvent("0|1001|0")) << "the login result reached the engine";
  EXPECT_TRUE(log.WaitFor(Record(R"({"error":0,"func":"CZegoEngine::OnInitSDK"})")));
  EXPECT_TRUE(probe.WaitCalls("EnableAux")) << "the init result's handler ran";
  ASSERT_TRUE(probe.WaitCalls("StartPlayingStream"));
  EXPECT_EQ(probe.LastText("StartPlayingStream"), zp::kStream2002);

  // Each callback in turn; pictures and qualities of 2002's stream come before its play state drops it.
  struct Row {
    int event;
    std::string log;
  } rows[] = {
      {zp::kKickOut, R"({"func":"CZegoEngine::OnKickOut","reason":31,"roomid":"77"})"},
      {zp::kDisconnect, R"({"error":32,"func":"CZegoEngine::OnDisconnect","roomid":"77"})"},
      {zp::kReconnect, R"({"error":33,"func":"CZegoEngine::OnReconnect","roomid":"77"})"},
      {zp::kTempBroken, R"({"error":34,"func":"CZegoEngine::OnTempBroken","roomid":"77"})"},
      {zp::kStreamAdded,
       R"({"func":"CZegoEngine::OnStreamUpdated","roomid":"77","streamCount":1,"streamupdatetype":2001})"},
      {zp::kStreamExtraInfo, R"({"func":"CZegoEngine::OnStreamExtraInfoUpdated","roomid":"77","streamCount":4})"},
      {zp::kCustomCommand, R"({"error":35,"func":"CZegoEngine::OnCustomCommand","requestSeq":36,"roomid":"77"})"},
      {zp::kRecvCustomCommand,
       R"({"func":"CZegoEngine::OnRecvCustomCommand","pszContent":"hi","pszUserId":"u7","pszUserName":"n7","roomid":"77"})"},
      {zp::kUserAdded, ""},
      {zp::kAVEngineStop, R"({"func":"CZegoEngine::OnAVEngineStop"})"},
      {zp::kAudioDeviceState,
       R"({"deviceid":"mic-1","devicename":"Probe Mic","devicetype":0,"func":"CZegoEngine::OnAudioDeviceStateChanged","state":0})"},
      {zp::kVideoDeviceState,
       R"({"deviceid":"cam-1","devicename":"Probe Cam","func":"CZegoEngine::OnVideoDeviceStateChanged","state":1})"},
      {zp::kAudioVolume,
       R"({"bmuted":true,"deviceid":"spk-1","devicetype":1,"func":"CZegoEngine::OnAudioVolumeChanged","volume":37,"volumetype":1})"},
      {zp::kDeviceError, R"({"devicename":"Probe Cam","error":38,"func":"CZegoEngine::OnDeviceError"})"},
      {zp::kVideoFrame, ""},
      {zp::kAudioRecord8Bit, ""},
      {zp::kPublishState,
       R"({"flvurLcount":2,"func":"CZegoEngine::OnPublishStateUpdate","hlsurLcount":3,"rtmpurLcount":1,"statecode":39,"streamid":"s-own"})"},
      {zp::kJoinLiveRequest,
       R"({"fromuserid":"u8","fromusername":"n8","func":"CZegoEngine::OnJoinLiveRequest","roomid":"77","seq":40})"},
      {zp::kInviteJoinLiveResponse,
       R"({"fromuserid":"u9","fromusername":"n9","func":"CZegoEngine::OnInviteJoinLiveResponse","result":41,"seq":42})"},
      {zp::kEndJoinLive, R"({"func":"CZegoEngine::OnEndJoinLive","result":43,"roomid":"77","seq":44})"},
      {zp::kPublishQuality,
       R"({"akbps":48.0,"func":"CZegoEngine::OnPublishQualityUpdate","kbps":300.0,"kps":15.0,"pklostrate":46,"quality":3,"rtt":45,"streamid":"s-own"})"},
      {zp::kCaptureSizeOfChannel,
       R"({"func":"CZegoEngine::OnCaptureVideoSizeChanged","height":480,"index":1,"width":640})"},
      {zp::kMainCaptureSize, R"({"func":"CZegoEngine::OnCaptureVideoSizeChanged","height":240,"width":320})"},
      {zp::kPlayQuality,
       R"({"akbps":32.0,"audioBreakRate":0.5,"fps":12.0,"func":"CZegoEngine::OnPlayQualityUpdate","kbps":200.0,"pktLostRate":49,"quality":4,"rtt":48,"streamid":"s-2002"})"},
      {zp::kPlayState, R"({"func":"CZegoEngine::OnPlayStateUpdate","statecode":47,"streamid":"s-2002"})"},
      {zp::kJoinLiveResponse,
       R"({"fromuserid":"u10","fromusername":"n10","func":"CZegoEngine::OnJoinLiveResponse","result":50,"seq":51})"},
      {zp::kRecvEndJoinLiveCommand,
       R"({"fromuserid":"u11","fromusername":"n11","func":"CZegoEngine::OnRecvEndJoinLiveCommand","roomid":"77"})"},
      {zp::kInviteJoinLiveRequest,
       R"({"fromuserid":"u12","fromusername":"n12","func":"CZegoEngine::OnInviteJoinLiveRequest","roomid":"77","seq":52})"},
      {zp::kLogoutRoom, R"({"error":0,"func":"CZegoEngine::OnLogoutRoom","roomid":"77"})"},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(probe.Fire(row.event), 1) << "event " << row.event << ": the engine registered its callback";
    if (!row.log.empty()) {
      EXPECT_TRUE(log.WaitFor(Record(row.log))) << row.log;
    }
    switch (row.event) {
      case zp::kStreamAdded:
        EXPECT_TRUE(probe.WaitCalls("StartPlayingStream", 2));
        EXPECT_EQ(probe.LastText("StartPlayingStream"), zp::kStream3003);
        break;
      case zp::kUserAdded: EXPECT_TRUE(reports.WaitEvent("0|3003|0")) << "the user list reached the engine"; break;
      case zp::kVideoFrame:
        EXPECT_TRUE(reports.WaitFrame("2002")) << "the picture reached the main window under its user";
        break;
      case zp::kAudioRecord8Bit:
        EXPECT_TRUE(log.WaitFor("unsupported audio type")) << "the recorded sound reached the engine";
        break;
    }
  }
  for (const EngineReports::Frame& frame : reports.frames())
    if (frame.user == "2002") {
      EXPECT_TRUE(frame.width == 4 && frame.height == 2 && frame.bits == 32);
    }

  engine->Stop();

  // As the Windows compiler's code deletes an object: the destructor slot with flag 1.
  auto destroy = reinterpret_cast<zp::DestroyRoomCallbackFn>(GetProcAddress(probe.module(), zp::kDestroyRoomCallback));
  ASSERT_NE(destroy, nullptr);
  void* room_callback = static_cast<ZEGO::LIVEROOM::IRoomCallback*>(engine);
  watched_block = engine;
  EXPECT_EQ(destroy(1), room_callback) << "the slot answers the object's address";
  EXPECT_EQ(probe.Calls("UnInitSDK"), 1) << "the engine was destroyed, its release work done";
  EXPECT_EQ(watched_freed, 1) << "and its memory freed";
  watched_block = nullptr;
}
