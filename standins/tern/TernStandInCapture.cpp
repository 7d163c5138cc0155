#include "standins/tern/TernStandInCapture.h"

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

TernStandInCapture::TernStandInCapture(TernStandInService& service) : service_(service) {}

int32_t TernStandInCapture::SetCaptureCallback(sdk::ICaptureCallback* callback, void* context) {
  {
    std::lock_guard<std::mutex> lock(delivery_lock_);
    callback_ = callback;
    callback_context_ = context;
  }
  return service_.Answer("capture.SetCaptureCallback", {{"set", callback != nullptr}}, 0);
}

int32_t TernStandInCapture::RegisterMediaCallback(int32_t kind, sdk::IMediaCallBack* callback, void* context) {
  {
    std::lock_guard<std::mutex> lock(delivery_lock_);
    media_[kind] = {callback, context};
  }
  return service_.Answer("capture.RegisterMediaCallback", {{"kind", kind}, {"set", callback != nullptr}}, 0);
}

void TernStandInCapture::Uninit() {
  service_.Forget(this);
  { std::lock_guard<std::mutex> lock(delivery_lock_); }
  service_.Answer("capture.Uninit", json::object(), 0);
  delete this;
}

int32_t TernStandInCapture::SelectMicrophone(const char* device_id) {
  return service_.Answer("capture.SelectMicrophone", {{"id", Text(device_id)}}, 0);
}

int32_t TernStandInCapture::SetEncodeSize(int32_t width, int32_t height, int32_t fps) {
  return service_.Answer("capture.SetEncodeSize", {{"width", width}, {"height", height}, {"fps", fps}}, 0);
}

int32_t TernStandInCapture::SetBitrate(int32_t bits_per_second) {
  return service_.Answer("capture.SetBitrate", {{"bps", bits_per_second}}, 0);
}

int32_t TernStandInCapture::ApplyCamera(int32_t reserved) {
  return service_.Answer("capture.ApplyCamera", {{"reserved", reserved}}, 0);
}

int32_t TernStandInCapture::Setup(int32_t mode, int32_t quality) {
  return service_.Answer("capture.Setup", {{"mode", mode}, {"quality", quality}}, 0);
}

int32_t TernStandInCapture::MuteLocalAudio(bool mute) {
  audio_muted_ = mute;
  return service_.Answer("capture.MuteLocalAudio", {{"mute", mute}}, 0);
}

int32_t TernStandInCapture::StartCapture() {
  std::string camera;
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    camera = camera_;
  }
  int32_t result = service_.Answer("capture.StartCapture", {{"camera", camera}}, 0);
  // A camera that is not there cannot be opened: reported as the SDK does.
  if (!video_off_ && !camera.empty() && !service_.HasDevice(DeviceKind::kCamera, camera))
    service_.Post(5, {{"event", "captureEvent"}, {"code", sdk::kCaptureCameraOpenFailed}});
  service_.ScheduleAfter("StartCapture");
  return result;
}

int32_t TernStandInCapture::StopSend() {
  sending_ = false;
  return service_.Answer("capture.StopSend", json::object(), 0);
}

int32_t TernStandInCapture::StopCapture() { return service_.Answer("capture.StopCapture", json::object(), 0); }

int32_t TernStandInCapture::StartSend() {
  sending_ = true;
  return service_.Answer("capture.StartSend", json::object(), 0);
}

int32_t TernStandInCapture::PublishStream(const char* stream_id) {
  return service_.Answer("capture.PublishStream", {{"stream", Text(stream_id)}}, 0);
}

int32_t TernStandInCapture::MuteLocalVideo(bool off) {
  video_off_ = off;
  return service_.Answer("capture.MuteLocalVideo", {{"off", off}}, 0);
}

int32_t TernStandInCapture::SelectCamera(const char* device_id) {
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    camera_ = device_id ? device_id : "";
  }
  if (device_id && *device_id) service_.devices().Select(DeviceKind::kCamera, device_id);
  return service_.Answer("capture.SelectCamera", {{"id", Text(device_id)}}, 0);
}

int32_t TernStandInCapture::SetCaptureSize(int32_t width, int32_t height, int32_t fps) {
  return service_.Answer("capture.SetCaptureSize", {{"width", width}, {"height", height}, {"fps", fps}}, 0);
}

void TernStandInCapture::ReturnMediaData(const sdk::MediaData& data) {
  bool first;
  {
    std::lock_guard<std::mutex> lock(handed_back_lock_);
    first = handed_back_.insert({data.kind, data.sender, data.channels}).second;
  }
  if (first)
    service_.journal().Note("handBack", {{"kind", data.kind}, {"uid", data.sender}, {"channels", data.channels}});
}

bool TernStandInCapture::Capturing() {
  if (!sending_ || video_off_) return false;
  std::lock_guard<std::mutex> lock(state_lock_);
  return !camera_.empty() && service_.HasDevice(DeviceKind::kCamera, camera_);
}

void TernStandInCapture::Deliver(int32_t kind, const sdk::MediaData& data) {
  std::lock_guard<std::mutex> lock(delivery_lock_);
  auto it = media_.find(kind);
  if (it == media_.end() || !it->second.first) return;
  it->second.first->OnMediaData(data, it->second.second);
}

void TernStandInCapture::SendPicture(const SentPicture& p) {
  if (!Capturing()) return;
  Deliver(sdk::kLocalVideo, PictureRecord(sdk::kLocalVideo, p, 0));
}

void TernStandInCapture::SendSound(const int16_t* samples, int count, int channels, int sample_rate) {
  if (!sending_ || audio_muted_) return;
  Deliver(sdk::kLocalAudio, SoundRecord(sdk::kLocalAudio, samples, count * channels * 2, channels, sample_rate, 0));
}

void TernStandInCapture::SendBadSound() {
  static const int16_t silence[kSilentBlockBytes / 2] = {};
  service_.journal().Note("badAudio", {{"uid", 0}});
  Deliver(sdk::kLocalAudio, SoundRecord(sdk::kLocalAudio, silence, kSilentBlockBytes, 0, kBadSoundRate, 0));
}

void TernStandInCapture::Fire(int32_t code) {
  std::lock_guard<std::mutex> lock(delivery_lock_);
  service_.journal().Callback("OnCaptureEvent", {{"code", code}});
  if (callback_) callback_->OnCaptureEvent(code, 0, 0, callback_context_);
}

}  // namespace zarn::standin
