#pragma once
// The media-engine interface of the stand-in engine: observer registration.
// Deletes itself on release.
#include "standins/agora/AgoraStandInEngine.h"

namespace zarn::standin {

class AgoraStandInMediaEngine final : public agora::media::IMediaEngine {
 public:
  explicit AgoraStandInMediaEngine(AgoraStandInEngine& engine) : engine_(engine) {}
  void release() override;
  int registerAudioFrameObserver(agora::media::IAudioFrameObserver* observer) override {
    return engine_.RegisterAudioObserver(observer);
  }
  int registerVideoFrameObserver(agora::media::IVideoFrameObserver* observer) override {
    return engine_.RegisterVideoObserver(observer);
  }

 private:
  ~AgoraStandInMediaEngine() = default;
  AgoraStandInEngine& engine_;
};

}  // namespace zarn::standin
