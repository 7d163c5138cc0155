#pragma once
// The media thread of a stand-in SDK: at the scenario's rates it paints the own
// camera's picture (tag 0) and one per remote user who publishes video and is
// not refused (tag = low 16 bits of the user id), and mixes the tones of the
// remote users who publish audio and are not refused. The stand-in turns them
// into its SDK's callbacks through the sinks. A picture of a user marked as
// rotated by 180 degrees is sent upside down; strides the scenario sets for a
// user are reported as they are.
//
// The journal gets a "firstFrame" note per user and, at Stop, a "mediaSummary"
// note with the pictures sent per user and the audio blocks sent.
//
// Threads: Start and Stop by the owner; the sinks run on the media thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "standins/kit/Journal.h"
#include "standins/kit/RemoteUsers.h"
#include "standins/kit/Scenario.h"
#include "standins/kit/SyntheticVideo.h"
#include "standins/kit/Timeline.h"
#include "standins/kit/ToneMixer.h"

namespace zarn::standin {

// One picture as sent: the image and the strides to report.
struct SentPicture {
  const I420Image* image = nullptr;
  int y_stride = 0;
  int u_stride = 0;
  int v_stride = 0;
  int rotation = 0;
};

class MediaPump {
 public:
  struct Sinks {
    std::function<bool()> sending;    // false: nothing is sent (e.g. not in a room)
    std::function<bool()> capturing;  // the own camera runs
    std::function<void(const SentPicture&)> captured;
    std::function<void(uint32_t uid, const SentPicture&)> received;
    std::function<void(const int16_t* samples, int count, int channels, int sample_rate)> mixed;
  };

  MediaPump(const MediaSettings& media, RemoteUsers& users, Journal& journal);
  ~MediaPump();
  MediaPump(const MediaPump&) = delete;
  MediaPump& operator=(const MediaPump&) = delete;

  void Start(Sinks sinks);
  // Joins the media thread; no sink runs afterwards.
  void Stop();

 private:
  void Tick();
  void SendVideo();
  void SendAudio();
  I420Image& ImageFor(uint32_t uid, int width, int height);

  const MediaSettings media_;
  RemoteUsers& users_;
  Journal& journal_;
  Sinks sinks_;
  Timeline thread_{"media"};
  ToneMixer mixer_;
  std::map<uint32_t, std::unique_ptr<I420Image>> images_;
  std::map<uint32_t, uint32_t> frames_;  // pictures sent per user, 0 = own camera
  uint64_t audio_blocks_ = 0;
  int64_t ticks_ = 0;
  Timeline::Clock::time_point audio_due_;
  Timeline::Clock::time_point video_due_;
  bool stopped_ = false;
};

}  // namespace zarn::standin
