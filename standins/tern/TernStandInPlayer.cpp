#include "standins/tern/TernStandInPlayer.h"

#include "standins/tern/TernStandInMedia.h"
#include "standins/tern/TernStandInService.h"

namespace zarn::standin {

using nlohmann::json;
namespace sdk = TernMediaSdk;

namespace {

constexpr int kSilentBlockBytes = 320;
constexpr int kBadSoundRate = 16000;

json Text(const char* text) { return text ? json(text) : json(nullptr); }

}  // namespace

TernStandInPlayer::TernStandInPlayer(TernStandInService& service, int serial) : service_(service), serial_(serial) {}

int32_t TernStandInPlayer::SetPlayerCallback(sdk::IPlayerCallback* callback) {
  return service_.Answer("player.SetPlayerCallback", {{"player", serial_}, {"set", callback != nullptr}}, 0);
}

int32_t TernStandInPlayer::RegisterMediaCallback(int32_t kind, sdk::IMediaCallBack* callback, void* context) {
  {
    std::lock_guard<std::mutex> lock(delivery_lock_);
    media_[kind] = {callback, context};
  }
  return service_.Answer("player.RegisterMediaCallback",
                         {{"player", serial_}, {"kind", kind}, {"set", callback != nullptr}}, 0);
}

int32_t TernStandInPlayer::MuteRemoteAudio(bool mute) {
  audio_muted_ = mute;
  return service_.Answer("player.MuteRemoteAudio", {{"player", serial_}, {"mute", mute}}, 0);
}

int32_t TernStandInPlayer::MuteRemoteVideo(bool mute) {
  video_muted_ = mute;
  return service_.Answer("player.MuteRemoteVideo", {{"player", serial_}, {"mute", mute}}, 0);
}

int32_t TernStandInPlayer::Setup(int32_t mode) {
  return service_.Answer("player.Setup", {{"player", serial_}, {"mode", mode}}, 0);
}

int32_t TernStandInPlayer::Open(const char* stream_id) {
  {
    std::lock_guard<std::mutex> lock(delivery_lock_);
    stream_ = stream_id ? stream_id : "";
  }
  return service_.Answer("player.Open", {{"player", serial_}, {"stream", Text(stream_id)}}, 0);
}

int32_t TernStandInPlayer::Start() {
  std::string stream;
  {
    std::lock_guard<std::mutex> lock(delivery_lock_);
    started_ = true;
    stream = stream_;
  }
  return service_.Answer("player.Start", {{"player", serial_}, {"stream", stream}}, 0);
}

int32_t TernStandInPlayer::Stop() {
  std::string stream;
  {
    std::lock_guard<std::mutex> lock(delivery_lock_);
    started_ = false;
    stream = stream_;
  }
  return service_.Answer("player.Stop", {{"player", serial_}, {"stream", stream}}, 0);
}

void TernStandInPlayer::Uninit() {
  service_.Forget(this);
  { std::lock_guard<std::mutex> lock(delivery_lock_); }
  service_.Answer("player.Uninit", {{"player", serial_}}, 0);
  delete this;
}

bool TernStandInPlayer::Plays(uint32_t uid) {
  return started_ && !stream_.empty() && service_.UserOfStream(stream_) == uid;
}

void TernStandInPlayer::Deliver(int32_t kind, const sdk::MediaData& data) {
  auto it = media_.find(kind);
  if (it == media_.end() || !it->second.first) return;
  it->second.first->OnMediaData(data, it->second.second);
}

void TernStandInPlayer::SendPicture(uint32_t uid, const SentPicture& p) {
  std::lock_guard<std::mutex> lock(delivery_lock_);
  if (video_muted_ || !Plays(uid)) return;
  Deliver(sdk::kRemoteVideo, PictureRecord(sdk::kRemoteVideo, p, uid));
}

void TernStandInPlayer::SendSound(uint32_t uid, int count, int sample_rate, int channels) {
  std::lock_guard<std::mutex> lock(delivery_lock_);
  if (audio_muted_ || !Plays(uid) || count <= 0 || channels <= 0) return;
  if (!mixer_ || mixer_->sample_rate() != sample_rate || mixer_->channels() != channels)
    mixer_ = std::make_unique<ToneMixer>(sample_rate, channels);
  sound_.resize(static_cast<size_t>(count) * static_cast<size_t>(channels));
  mixer_->Mix({static_cast<uint16_t>(uid & 0xffff)}, count, sound_.data());
  Deliver(sdk::kRemoteAudio, SoundRecord(sdk::kRemoteAudio, sound_.data(), static_cast<int32_t>(sound_.size() * 2),
                                         channels, sample_rate, uid));
}

void TernStandInPlayer::SendBadSound(uint32_t uid) {
  static const int16_t silence[kSilentBlockBytes / 2] = {};
  std::lock_guard<std::mutex> lock(delivery_lock_);
  if (!Plays(uid)) return;
  service_.journal().Note("badAudio", {{"uid", uid}});
  Deliver(sdk::kRemoteAudio, SoundRecord(sdk::kRemoteAudio, silence, kSilentBlockBytes, 0, kBadSoundRate, uid));
}

}  // namespace zarn::standin
