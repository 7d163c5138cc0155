#include "standins/kit/RemoteUsers.h"

namespace zarn::standin {

RemoteUsers::Change RemoteUsers::Apply(const nlohmann::json& entry, const MediaSettings& media, RemoteUser* user) {
  std::string event = EntryText(entry, "event", "");
  int64_t uid64 = EntryInt(entry, "uid", -1);
  if (uid64 < 0 || uid64 > 0xffffffffLL) return kNone;
  uint32_t uid = static_cast<uint32_t>(uid64);
  std::lock_guard<std::mutex> lock(lock_);
  if (event == "userJoined") {
    RemoteUser u;
    u.uid = uid;
    u.video = EntryBool(entry, "video", true);
    u.audio = EntryBool(entry, "audio", true);
    u.width = static_cast<int>(EntryInt(entry, "width", media.width));
    u.height = static_cast<int>(EntryInt(entry, "height", media.height));
    u.rotation = static_cast<int>(EntryInt(entry, "rotation", 0));
    u.y_stride = static_cast<int>(EntryInt(entry, "yStride", 0));
    u.u_stride = static_cast<int>(EntryInt(entry, "uStride", 0));
    u.v_stride = static_cast<int>(EntryInt(entry, "vStride", 0));
    auto refused = refused_.find(uid);
    if (refused != refused_.end()) {
      u.video_refused = refused->second.first;
      u.audio_refused = refused->second.second;
    }
    users_[uid] = u;
    *user = u;
    return kJoined;
  }
  auto it = users_.find(uid);
  if (it == users_.end()) return kNone;
  if (event == "userLeft") {
    *user = it->second;
    users_.erase(it);
    return kLeft;
  }
  if (event == "publish") {
    it->second.video = EntryBool(entry, "video", it->second.video);
    it->second.audio = EntryBool(entry, "audio", it->second.audio);
    *user = it->second;
    return kPublished;
  }
  return kNone;
}

void RemoteUsers::RefuseVideo(uint32_t uid, bool refused) {
  std::lock_guard<std::mutex> lock(lock_);
  refused_[uid].first = refused;
  auto it = users_.find(uid);
  if (it != users_.end()) it->second.video_refused = refused;
}

void RemoteUsers::RefuseAudio(uint32_t uid, bool refused) {
  std::lock_guard<std::mutex> lock(lock_);
  refused_[uid].second = refused;
  auto it = users_.find(uid);
  if (it != users_.end()) it->second.audio_refused = refused;
}

std::vector<RemoteUser> RemoteUsers::Snapshot() {
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<RemoteUser> users;
  for (const auto& [uid, user] : users_) users.push_back(user);
  return users;
}

bool RemoteUsers::Has(uint32_t uid) {
  std::lock_guard<std::mutex> lock(lock_);
  return users_.count(uid) != 0;
}

void RemoteUsers::Clear() {
  std::lock_guard<std::mutex> lock(lock_);
  users_.clear();
  refused_.clear();
}

}  // namespace zarn::standin
