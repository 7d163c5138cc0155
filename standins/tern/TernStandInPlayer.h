#pragma once
// The stand-in of the Tern SDK's player: after Open and Start it sends the
// pictures (kind 1) and the sound (kind 2, the user's own tone) of the user
// who publishes the opened stream, unless muted.
//
// Threads: the caller's for every call; the media and event threads deliver
// under the delivery lock, which Stop and Uninit take.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "VideoEngine/Tern/TernMediaSdk.h"
#include "standins/kit/MediaPump.h"
#include "standins/kit/ToneMixer.h"

namespace zarn::standin {

class TernStandInService;

class TernStandInPlayer final : public TernMediaSdk::IRtcPlayer {
 public:
  TernStandInPlayer(TernStandInService& service, int serial);

  int32_t SetPlayerCallback(TernMediaSdk::IPlayerCallback* callback) override;
  int32_t RegisterMediaCallback(int32_t kind, TernMediaSdk::IMediaCallBack* callback, void* context) override;
  int32_t MuteRemoteAudio(bool mute) override;
  int32_t Setup(int32_t mode) override;
  int32_t Start() override;
  int32_t Stop() override;
  void Uninit() override;
  int32_t Open(const char* stream_id) override;
  int32_t MuteRemoteVideo(bool mute) override;

  // Media of a remote user (media and event threads); ignored unless this
  // player plays the user's stream.
  void SendPicture(uint32_t uid, const SentPicture& picture);
  void SendSound(uint32_t uid, int count, int sample_rate, int channels);
  void SendBadSound(uint32_t uid);

 private:
  ~TernStandInPlayer() = default;
  bool Plays(uint32_t uid);
  void Deliver(int32_t kind, const TernMediaSdk::MediaData& data);

  TernStandInService& service_;
  const int serial_;
  std::atomic<bool> video_muted_{false};
  std::atomic<bool> audio_muted_{false};
  std::mutex delivery_lock_;
  bool started_ = false;
  std::string stream_;
  std::map<int32_t, std::pair<TernMediaSdk::IMediaCallBack*, void*>> media_;
  std::unique_ptr<ToneMixer> mixer_;
  std::vector<int16_t> sound_;
};

}  // namespace zarn::standin
