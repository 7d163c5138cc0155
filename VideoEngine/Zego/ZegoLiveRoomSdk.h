#pragma once
// Our description of the boundary of the Zego LiveRoom SDK (zegoliveroom.dll):
// the free functions of ZEGO::LIVEROOM the engine calls, the records it reads
// and the callback interfaces it implements. Only what the engine uses is
// described. The functions are C++ functions of a DLL built by the Windows
// compiler: zegoliveroom-<arch>.def binds each name mingw gives them to the
// name the Windows compiler gives the same declaration, which is what the DLL
// exports (the two targets decorate differently). Change a declaration only
// together with both files.
//
// The SDK calls the callback interfaces by position, as the Windows compiler
// lays their tables out: never reorder a declaration, never remove a reserved
// slot, never give two operations one name (that compiler would swap them).
// Only IRoomCallback has a destructor; the others have none.
//
// A bool result true means accepted; results of asynchronous calls come back
// through the callbacks, on the SDK's own threads. Texts are UTF-8 and end in a
// zero. Records and arrays the SDK passes to a callback are its own for the
// duration of the call only. A last argument "channel" is the publish channel
// index, 0 for the main one.
#include <cstddef>
#include <cstdint>

namespace ZEGO {

namespace AV {

// One audio or video device.
struct DeviceInfo {
  char szDeviceId[512];
  char szDeviceName[512];
};
static_assert(sizeof(DeviceInfo) == 1024, "device record size");

enum AudioDeviceType : int { AudioDevice_Input = 0, AudioDevice_Output = 1 };
enum DeviceState : int { DeviceState_Added = 0, DeviceState_Deleted = 1 };
enum VolumeType : int { Volume_Endpoint = 0, Volume_Simple = 1 };

// Masks of EnableSelectedAudioRecord.
enum AudioRecordMask : unsigned int { AudioRecord_None = 0, AudioRecord_Mix = 4 };

// A played stream's quality, passed by value; the fields the engine reads, the rest reserved.
struct ZegoPlayQuality {
  double fps;
  double reserved8[3];
  double kbps;
  double reserved40[4];
  double akbps;
  double audioBreakRate;
  double reserved88;
  int32_t rtt;
  int32_t pktLostRate;
  int32_t quality;
  int32_t delay;
  uint8_t reserved112[16];
};
static_assert(sizeof(ZegoPlayQuality) == 128, "play quality size");
static_assert(offsetof(ZegoPlayQuality, kbps) == 32 && offsetof(ZegoPlayQuality, akbps) == 72 &&
                  offsetof(ZegoPlayQuality, audioBreakRate) == 80 && offsetof(ZegoPlayQuality, rtt) == 96 &&
                  offsetof(ZegoPlayQuality, quality) == 104 && offsetof(ZegoPlayQuality, delay) == 108,
              "play quality layout");

// The own published stream's quality, passed by value.
struct ZegoPublishQuality {
  double reserved0[2];
  double fps;
  double kbps;
  double reserved32[2];
  double akbps;
  int32_t rtt;
  int32_t pktLostRate;
  int32_t quality;
  uint8_t reserved68[12];
};
static_assert(sizeof(ZegoPublishQuality) == 80, "publish quality size");
static_assert(offsetof(ZegoPublishQuality, fps) == 16 && offsetof(ZegoPublishQuality, akbps) == 48 &&
                  offsetof(ZegoPublishQuality, rtt) == 56 && offsetof(ZegoPublishQuality, quality) == 64,
              "publish quality layout");

class IZegoDeviceStateCallback {
 public:
  virtual void OnAudioDeviceStateChanged(AudioDeviceType type, DeviceInfo* device, DeviceState state) = 0;
  virtual void OnVideoDeviceStateChanged(DeviceInfo* device, DeviceState state) = 0;
  virtual void OnAudioVolumeChanged(AudioDeviceType type, const char* device_id, VolumeType volume_type,
                                    unsigned int volume, bool muted) = 0;
  virtual void OnDeviceError(const char* device_name, int error) = 0;

 protected:
  ~IZegoDeviceStateCallback() = default;
};

class IZegoAudioRecordCallback {
 public:
  virtual void OnAudioRecordReserved() {}
  // 16-bit PCM (bit_depth 16), interleaved channels; length in bytes.
  virtual void OnAudioRecordData(const unsigned char* data, int length, int sample_rate, int channels, int bit_depth,
                                 unsigned int type) = 0;

 protected:
  ~IZegoAudioRecordCallback() = default;
};

}  // namespace AV

namespace COMMON {

// One stream of a room.
struct ZegoStreamInfo {
  char szUserId[64];
  char szUserName[256];
  char szStreamId[512];
  char szExtraInfo[512];
};
static_assert(sizeof(ZegoStreamInfo) == 1344, "stream record size");

// One user of a room.
struct ZegoUserInfo {
  char szUserId[64];
  char szUserName[256];
  int32_t udapteFlag;  // ZegoUserUpdateFlag
  int32_t role;
};
static_assert(sizeof(ZegoUserInfo) == 328, "user record size");

enum ZegoStreamUpdateType : int { StreamAdded = 2001, StreamDeleted = 2002 };
enum ZegoUserUpdateType : int { UPDATE_TOTAL = 1, UPDATE_INCREASE = 2 };
enum ZegoUserUpdateFlag : int { USER_ADDED = 1, USER_DELETED = 2 };

// Where the own published stream can be played: only the three URL counts are read.
struct ZegoPublishingStreamInfo {
  uint8_t reserved0[40];
  uint32_t uiRtmpURLCount;
  uint8_t reserved44[40];
  uint32_t uiFlvURLCount;
  uint8_t reserved88[40];
  uint32_t uiHlsURLCount;
};
static_assert(offsetof(ZegoPublishingStreamInfo, uiFlvURLCount) == 84 &&
                  offsetof(ZegoPublishingStreamInfo, uiHlsURLCount) == 128,
              "publishing record layout");

}  // namespace COMMON

namespace LIVEROOM {

using COMMON::ZegoStreamInfo;
using COMMON::ZegoUserInfo;

class IRoomCallback {
 public:
  virtual void OnInitSDK(int error) = 0;
  virtual void OnLoginRoom(int error, const char* room_id, const ZegoStreamInfo* streams, unsigned int count) = 0;
  virtual void OnLogoutRoom(int error, const char* room_id) = 0;
  virtual void OnKickOut(int reason, const char* room_id) = 0;
  virtual void OnDisconnect(int error, const char* room_id) = 0;
  virtual void OnReconnect(int error, const char* room_id) = 0;
  virtual void OnTempBroken(int error, const char* room_id) = 0;
  virtual void OnStreamUpdated(COMMON::ZegoStreamUpdateType type, const ZegoStreamInfo* streams, unsigned int count,
                               const char* room_id) = 0;
  virtual void OnStreamExtraInfoUpdated(const ZegoStreamInfo* streams, unsigned int count, const char* room_id) = 0;
  virtual void OnCustomCommand(int error, int request_seq, const char* room_id) = 0;
  virtual void OnRecvCustomCommand(const char* user_id, const char* user_name, const char* content,
                                   const char* room_id) = 0;
  // The last slot is the destructor. The Windows compiler gives it one slot,
  // called with a flag word (bit 0: free the memory too), where mingw would
  // make two and push a deriving class's own operations one slot on. Built by
  // mingw, the slot is declared for what it is and the implementing class
  // fills it (DestroyRoomCallback below); the destructor is then not virtual.
#ifdef _MSC_VER
  virtual ~IRoomCallback() {}
#else
  virtual void* ScalarDeletingDestructor(unsigned int flags) = 0;

 protected:
  ~IRoomCallback() = default;
#endif
};

#ifndef _MSC_VER
// The destructor slot of a room callback whose object is a Callback: what the
// Windows compiler's scalar deleting destructor does, returning the address.
template <typename Callback>
void* DestroyRoomCallback(Callback* callback, unsigned int flags) {
  if (flags & 1)
    delete callback;
  else
    callback->~Callback();
  return callback;
}
#endif

class IIMCallback {
 public:
  virtual void OnUserListChanged(const ZegoUserInfo* users, unsigned int count, COMMON::ZegoUserUpdateType type) = 0;
  virtual void OnImReserved2() {}
  virtual void OnImReserved3() {}
  virtual void OnImReserved4() {}
  virtual void OnImReserved5() {}
  virtual void OnImReserved6() {}
  virtual void OnImReserved7() {}
  virtual void OnImReserved8() {}
  virtual void OnImReserved9() {}
  virtual void OnImReserved10() {}
  virtual void OnImReserved11() {}

 protected:
  ~IIMCallback() = default;
};

class IAVEngineCallback {
 public:
  virtual void OnAVEngineStart() {}
  virtual void OnAVEngineStop() = 0;

 protected:
  ~IAVEngineCallback() = default;
};

// Preview and played pictures when external rendering is on: 32-bit BGRA,
// rows top down. Pictures of the local preview carry the stream id given to
// SetViewMode (or none); played ones the stream id given to StartPlayingStream.
class IZegoVideoRenderCallback {
 public:
  virtual void OnVideoDataCallback(const unsigned char* data, unsigned int length, const char* stream_id, int width,
                                   int height, int strides[4]) = 0;
  virtual void OnVideoDataCallback2(const unsigned char** /*data*/, unsigned int* /*lengths*/,
                                    const char* /*stream_id*/, int /*width*/, int /*height*/, int* /*strides*/) {}

 protected:
  ~IZegoVideoRenderCallback() = default;
};

class ILivePublisherCallback {
 public:
  virtual void OnPublishStateUpdate(int state, const char* stream_id, const COMMON::ZegoPublishingStreamInfo& info) = 0;
  virtual void OnJoinLiveRequest(int seq, const char* from_user_id, const char* from_user_name,
                                 const char* room_id) = 0;
  virtual void OnInviteJoinLiveResponse(int result, const char* from_user_id, const char* from_user_name, int seq) = 0;
  virtual void OnEndJoinLive(int result, int seq, const char* room_id) = 0;
  virtual void OnPublisherReserved5() {}
  virtual void OnPublishQualityUpdate(const char* stream_id, AV::ZegoPublishQuality quality) = 0;
  // Two operations of one role: distinct names keep them in this order (the
  // Windows compiler would swap two overloads).
  virtual void OnCaptureVideoSizeChanged(int index, int width, int height) = 0;
  virtual void OnMainCaptureVideoSizeChanged(int width, int height) = 0;
  virtual void OnPublisherReserved9() {}
  virtual void OnPublisherReserved10() {}
  virtual void OnPublisherReserved11() {}
  virtual void OnPublisherReserved12() {}
  virtual void OnPublisherReserved13() {}
  virtual void OnPublisherReserved14() {}
  virtual void OnPublisherReserved15() {}
  virtual void OnPublisherReserved16() {}

 protected:
  ~ILivePublisherCallback() = default;
};

class ILivePlayerCallback {
 public:
  virtual void OnPlayStateUpdate(int state, const char* stream_id) = 0;
  virtual void OnPlayQualityUpdate(const char* stream_id, AV::ZegoPlayQuality quality) = 0;
  virtual void OnPlayerReserved3() {}
  virtual void OnJoinLiveResponse(int result, const char* from_user_id, const char* from_user_name, int seq) = 0;
  virtual void OnRecvEndJoinLiveCommand(const char* from_user_id, const char* from_user_name, const char* room_id) = 0;
  virtual void OnInviteJoinLiveRequest(int seq, const char* from_user_id, const char* from_user_name,
                                       const char* room_id) = 0;
  virtual void OnPlayerReserved7() {}
  virtual void OnPlayerReserved8() {}

 protected:
  ~ILivePlayerCallback() = default;
};

// Room roles of LoginRoom.
enum ZegoRoomRole : int { Anchor = 1, Audience = 2 };

const char* GetSDKVersion();
bool SetLogDir(const char* path);
void SetUseTestEnv(bool use);
void SetVerbose(bool verbose);
bool SetBusinessType(int type);
void EnableExternalRender(bool enable, int channel);
void SetExternalRenderCallback(IZegoVideoRenderCallback* callback);
void SetDeviceStateCallback(AV::IZegoDeviceStateCallback* callback);
bool SetLivePublisherCallback(ILivePublisherCallback* callback);
bool SetLivePlayerCallback(ILivePlayerCallback* callback);
bool SetRoomCallback(IRoomCallback* callback);
bool SetIMCallback(IIMCallback* callback);
bool SetAVEngineCallback(IAVEngineCallback* callback);
bool SetAudioRecordCallback(AV::IZegoAudioRecordCallback* callback);
// sign: sign_length bytes (32). True: OnInitSDK follows.
bool InitSDK(unsigned int app_id, unsigned char* sign, int sign_length);
bool UnInitSDK();
bool EnableSelectedAudioRecord(unsigned int mask, int sample_rate, int channels);

bool EnableAux(bool enable);
bool EnableAGC(bool enable);
bool EnableAEC(bool enable);
bool EnableNoiseSuppress(bool enable);
bool SetPlayVolume(int volume, const char* stream_id);
void SetRoomConfig(bool audience_create_room, bool user_state_update);
bool SetVideoFPS(int fps, int channel);
bool SetVideoBitrate(int bitrate, int channel);
bool SetVideoCaptureResolution(int width, int height, int channel);
bool SetVideoEncodeResolution(int width, int height, int channel);

bool SetUser(const char* user_id, const char* user_name);
// True: OnLoginRoom follows.
bool LoginRoom(const char* room_id, int role, const char* room_name);
// True: OnLogoutRoom follows.
bool LogoutRoom();

// An array of *count records or null; the caller frees it with FreeDeviceList.
AV::DeviceInfo* GetAudioDeviceList(AV::AudioDeviceType type, int* count);
AV::DeviceInfo* GetVideoDeviceList(int* count);
void FreeDeviceList(AV::DeviceInfo* list);
// A null id clears the device.
bool SetAudioDevice(AV::AudioDeviceType type, const char* device_id);
bool SetVideoDevice(const char* device_id, int channel);
bool EnableMic(bool enable);
bool EnableSpeaker(bool enable);
bool EnableCamera(bool enable, int channel);

void SetAudioChannelCount(int count);
bool SetViewMode(int mode, const char* stream_id);
bool StartPreview(int channel);
bool StopPreview(int channel);
// True: OnPublishStateUpdate follows.
bool StartPublishing(const char* title, const char* stream_id, int flag, const char* params);
bool StopPublishing(int flag, const char* message, int channel);
// True: OnPlayStateUpdate follows, then pictures under the stream id.
bool StartPlayingStream(const char* stream_id, void* view, const char* params);
// 0: done.
int ActivateAudioPlayStream(const char* stream_id, bool active);
int ActivateVideoPlayStream(const char* stream_id, bool active, int layer);

}  // namespace LIVEROOM

}  // namespace ZEGO

namespace AVE {

// Never registered; implemented so the engine carries the SDK's full callback set.
class AudioCaptureCallback {
 public:
  virtual void OnAudioCaptured(const unsigned char* /*data*/, size_t /*length*/, int /*sample_rate*/,
                               int /*channels*/) {}

 protected:
  ~AudioCaptureCallback() = default;
};

}  // namespace AVE
