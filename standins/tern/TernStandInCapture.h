#pragma once
// The stand-in of the Tern SDK's capture object: the own camera and
// microphone and the publishing of the own stream. It sends media kinds 4 and
// 5 while published (pictures only with a camera selected, present and not
// switched off), reports capture events, and counts the media handed back.
//
// Threads: the caller's for every call; the event thread for capture events;
// the media thread for media data. Delivery runs under the delivery lock,
// which Uninit takes before it frees the object.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "VideoEngine/Tern/TernMediaSdk.h"
#include "standins/kit/MediaPump.h"

namespace zarn::standin {

class TernStandInService;

class TernStandInCapture final : public TernMediaSdk::IRtcCapture {
 public:
  explicit TernStandInCapture(TernStandInService& service);

  int32_t SetCaptureCallback(TernMediaSdk::ICaptureCallback* callback, void* context) override;
  int32_t RegisterMediaCallback(int32_t kind, TernMediaSdk::IMediaCallBack* callback, void* context) override;
  void Uninit() override;
  int32_t SelectMicrophone(const char* device_id) override;
  int32_t SetEncodeSize(int32_t width, int32_t height, int32_t fps) override;
  int32_t SetBitrate(int32_t bits_per_second) override;
  int32_t ApplyCamera(int32_t reserved) override;
  int32_t Setup(int32_t mode, int32_t quality) override;
  int32_t MuteLocalAudio(bool mute) override;
  int32_t StartCapture() override;
  int32_t StopSend() override;
  int32_t StopCapture() override;
  int32_t StartSend() override;
  int32_t PublishStream(const char* stream_id) override;
  int32_t MuteLocalVideo(bool off) override;
  int32_t SelectCamera(const char* device_id) override;
  int32_t SetCaptureSize(int32_t width, int32_t height, int32_t fps) override;
  void ReturnMediaData(const TernMediaSdk::MediaData& data) override;

  // The own camera's picture goes out (media thread).
  bool Capturing();
  void SendPicture(const SentPicture& picture);
  void SendSound(const int16_t* samples, int count, int channels, int sample_rate);
  void SendBadSound();
  // A capture event (event thread).
  void Fire(int32_t code);

 private:
  ~TernStandInCapture() = default;
  void Deliver(int32_t kind, const TernMediaSdk::MediaData& data);

  TernStandInService& service_;
  std::atomic<bool> sending_{false};  // published and started
  std::atomic<bool> video_off_{false};
  std::atomic<bool> audio_muted_{false};
  std::mutex state_lock_;
  std::string camera_;

  std::mutex delivery_lock_;
  TernMediaSdk::ICaptureCallback* callback_ = nullptr;
  void* callback_context_ = nullptr;
  std::map<int32_t, std::pair<TernMediaSdk::IMediaCallBack*, void*>> media_;
  // Media comes back from the deliveries of the capture and of every player,
  // each on its own thread and under its own lock.
  std::mutex handed_back_lock_;
  std::set<std::tuple<int32_t, uint32_t, int32_t>> handed_back_;  // kind, sender, channels: one note each
};

}  // namespace zarn::standin
