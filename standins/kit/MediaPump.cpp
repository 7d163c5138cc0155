#include "standins/kit/MediaPump.h"

#include <algorithm>
#include <vector>

namespace zarn::standin {

using Clock = Timeline::Clock;

MediaPump::MediaPump(const MediaSettings& media, RemoteUsers& users, Journal& journal)
    : media_(media), users_(users), journal_(journal), mixer_(media.sample_rate, media.channels) {}

MediaPump::~MediaPump() { Stop(); }

void MediaPump::Start(Sinks sinks) {
  sinks_ = std::move(sinks);
  thread_.Start();
  thread_.Post(0, [this] { Tick(); });
}

void MediaPump::Stop() {
  if (stopped_) return;
  stopped_ = true;
  thread_.Stop();
  nlohmann::json video = nlohmann::json::object();
  for (const auto& [uid, count] : frames_) video[std::to_string(uid)] = count;
  journal_.Note("mediaSummary", {{"video", video}, {"audioBlocks", audio_blocks_}});
}

void MediaPump::Tick() {
  // Audio every frame_ms, video every 1000/fps ms, both on the clock rather
  // than on the number of ticks, so a slow tick does not slow the rates down.
  Clock::time_point& audio_due = audio_due_;
  Clock::time_point& video_due = video_due_;
  auto now = Clock::now();
  if (ticks_++ == 0) audio_due = video_due = now;
  const auto audio_step = std::chrono::milliseconds(media_.frame_ms);
  const auto video_step = std::chrono::microseconds(1000000 / media_.fps);
  bool sending = !sinks_.sending || sinks_.sending();
  for (int i = 0; i < 5 && now >= audio_due; ++i) {
    if (sending) SendAudio();
    audio_due += audio_step;
  }
  if (now >= audio_due) audio_due = now + audio_step;  // far behind: skip rather than burst
  if (now >= video_due) {
    if (sending) SendVideo();
    video_due += video_step;
    if (now >= video_due) video_due = now + video_step;
  }
  auto next = std::min(audio_due, video_due);
  auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
  thread_.Post(std::max<int64_t>(0, delay), [this] { Tick(); });
}

I420Image& MediaPump::ImageFor(uint32_t uid, int width, int height) {
  std::unique_ptr<I420Image>& image = images_[uid];
  if (!image || image->width != width || image->height != height) image = std::make_unique<I420Image>(width, height);
  return *image;
}

void MediaPump::SendVideo() {
  auto send = [&](uint32_t uid, int width, int height, const SentPicture& shape, bool captured) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return;
    I420Image& image = ImageFor(uid, width, height);
    uint32_t& count = frames_[uid];
    SyntheticVideo::Paint(image, static_cast<uint16_t>(uid & 0xffff), count);
    if (shape.rotation == 180) SyntheticVideo::FlipRows(image);
    SentPicture picture = shape;
    picture.image = &image;
    if (picture.y_stride == 0) picture.y_stride = image.y_stride;
    if (picture.u_stride == 0) picture.u_stride = image.uv_stride;
    if (picture.v_stride == 0) picture.v_stride = image.uv_stride;
    if (count++ == 0)
      journal_.Note("firstFrame", {{"uid", uid}, {"width", width}, {"height", height}, {"rotation", shape.rotation}});
    if (captured) {
      if (sinks_.captured) sinks_.captured(picture);
    } else if (sinks_.received) {
      sinks_.received(uid, picture);
    }
  };
  if (!sinks_.capturing || sinks_.capturing()) send(0, media_.width, media_.height, SentPicture{}, true);
  for (const RemoteUser& u : users_.Snapshot()) {
    if (!u.video || u.video_refused) continue;
    SentPicture shape;
    shape.y_stride = u.y_stride;
    shape.u_stride = u.u_stride;
    shape.v_stride = u.v_stride;
    shape.rotation = u.rotation;
    send(u.uid, u.width, u.height, shape, false);
  }
}

void MediaPump::SendAudio() {
  std::vector<uint16_t> tags;
  for (const RemoteUser& u : users_.Snapshot())
    if (u.audio && !u.audio_refused) tags.push_back(static_cast<uint16_t>(u.uid & 0xffff));
  int count = media_.sample_rate * media_.frame_ms / 1000;
  std::vector<int16_t> block(static_cast<size_t>(count) * media_.channels);
  mixer_.Mix(tags, count, block.data());
  ++audio_blocks_;
  if (sinks_.mixed) sinks_.mixed(block.data(), count, media_.channels, media_.sample_rate);
}

}  // namespace zarn::standin
