/*
 * A process-wide registry, reached through GetInstance, keeps the lesson's identities, announced
 * users, stream switches, report stamps and non-use device bits, each group behind its own mutex.
 * Every getter returns a copy taken under its lock. GetRemoteUsers and GetPullStream join two
 * groups: they read the announced users under the main lock and add pull options for them, so
 * reading switches also grows the stored list.
 */
#include "VideoEngine/RoomContext.h"

#include "Util/QDeviceInfo.h"

namespace zarn {
namespace {

// The white space of "\S" in the classic locale.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

CRoomContext& CRoomContext::GetInstance() {
  static CRoomContext instance;
  return instance;
}

// Example: "ab_cd_e" splits at the "_" before "e" and gives "ab_cd"; "ab_" and "_ab" stay whole
// because one part would be empty.
std::string CRoomContext::BareUserId(const std::string& id) {
  // Same result as matching "(\S+)_(\S+)" with a greedy first group, without a
  // backtracking regex on text from the host.
  for (char c : id)
    if (IsBlank(c)) return id;
  if (id.size() < 3) return id;
  // The search starts one before the end so a trailing "_" never counts; p == 0 would leave the
  // first part empty.
  size_t p = id.rfind('_', id.size() - 2);
  if (p == std::string::npos || p == 0) return id;
  return id.substr(0, p);
}

int CRoomContext::MapUserType(int host_type) {
  switch (host_type) {
    case 0: return 2;
    case 1: return 1;
    case 4: return 4;
    case 5: return 3;
    default: return 0;  // 2, 3 and anything else
  }
}

void CRoomContext::SetUserId(const std::string& id) {
  std::lock_guard<std::mutex> lock(main_lock_);
  user_id_ = id;
}

std::string CRoomContext::GetUserId(bool raw) {
  std::string id;
  {
    std::lock_guard<std::mutex> lock(main_lock_);
    id = user_id_;
  }
  return raw ? id : BareUserId(id);
}

void CRoomContext::SetRoomId(const std::string& id) {
  std::lock_guard<std::mutex> lock(main_lock_);
  room_id_ = id;
}

std::string CRoomContext::GetRoomId() {
  std::lock_guard<std::mutex> lock(main_lock_);
  return room_id_;
}

void CRoomContext::SetLessonPlanId(const std::string& id) {
  std::lock_guard<std::mutex> lock(main_lock_);
  lesson_plan_id_ = id;
}

std::string CRoomContext::GetLessonPlanId() {
  std::lock_guard<std::mutex> lock(main_lock_);
  return lesson_plan_id_;
}

void CRoomContext::SetTimeOffset(int64_t offset) {
  std::lock_guard<std::mutex> lock(main_lock_);
  time_offset_ = offset;
}

int64_t CRoomContext::GetTimeOffset() {
  std::lock_guard<std::mutex> lock(main_lock_);
  return time_offset_;
}

void CRoomContext::SetUsers(const std::vector<RoomUserInfo>& users) {
  std::lock_guard<std::mutex> lock(main_lock_);
  for (const RoomUserInfo& user : users) users_.emplace(user.id, user);
}

void CRoomContext::AddUser(const std::string& id, int type) {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (users_.count(id)) return;
  RoomUserInfo user;
  user.type = type;
  user.id = id;
  users_.emplace(id, user);
}

int CRoomContext::GetUserType(const std::string& id) {
  std::lock_guard<std::mutex> lock(main_lock_);
  // BareUserId runs on the field directly because calling GetUserId here would lock the main mutex
  // a second time on the same thread.
  auto it = users_.find(id.empty() ? BareUserId(user_id_) : id);
  return it == users_.end() ? 0 : it->second.type;
}

int CRoomContext::IsUserFemale(const std::string& id) {
  std::lock_guard<std::mutex> lock(main_lock_);
  auto it = users_.find(id);
  if (it == users_.end()) return -1;
  return it->second.sex ? 0 : 1;
}

void CRoomContext::SetPushStream(const PushStreamOption& option) {
  std::lock_guard<std::mutex> lock(push_lock_);
  push_ = option;
}

PushStreamOption CRoomContext::GetPushStream() {
  std::lock_guard<std::mutex> lock(push_lock_);
  return push_;
}

void CRoomContext::SetPullStreams(const TArrary<PullStreamOption>& options, int count) {
  std::lock_guard<std::mutex> pull(pull_lock_);
  // The own id is read once per batch, taking the main lock inside the pull lock as the header's
  // order allows.
  const bool own_empty = GetUserId(false).empty();
  for (int i = 0; i < count; ++i) {
    const PullStreamOption* option = options.At(i);
    // A missing entry ends the batch even when count is larger.
    if (!option) break;
    if (option->userId.empty() && own_empty) continue;
    bool merged = false;
    // Only the two switches are copied into a stored option; when the batch repeats an id, the
    // later option overwrites the earlier one's switches.
    for (PullStreamOption& stored : pulls_) {
      if (stored.userId == option->userId) {
        stored.audio = option->audio;
        stored.video = option->video;
        merged = true;
        break;
      }
    }
    if (!merged) pulls_.push_back(*option);
  }
}

std::vector<PullStreamOption> CRoomContext::GetRemoteUsers() {
  std::lock_guard<std::mutex> pull(pull_lock_);
  std::vector<std::string> ids;
  std::string own;
  {
    std::lock_guard<std::mutex> lock(main_lock_);
    own = BareUserId(user_id_);
    for (const auto& entry : users_) ids.push_back(entry.first);
  }
  for (const std::string& id : ids) {
    // Entries are only added here; Clear is the only place pull options are removed.
    if (id == own) continue;
    bool stored = false;
    for (const PullStreamOption& option : pulls_) {
      if (option.userId == id) {
        stored = true;
        break;
      }
    }
    if (!stored) {
      PullStreamOption option;
      option.userId = id;
      pulls_.push_back(option);
    }
  }
  return pulls_;
}

PullStreamOption CRoomContext::GetPullStream(const std::string& id) {
  // Going through GetRemoteUsers means asking for one user also adds options for every announced
  // user; an id in neither list gets a default option with only userId set, and it is not stored.
  for (const PullStreamOption& option : GetRemoteUsers())
    if (option.userId == id) return option;
  PullStreamOption none;
  none.userId = id;
  return none;
}

bool CRoomContext::UpdateUserStamp(const std::string& id, uint64_t stamp, uint64_t least_gap) {
  if (id.empty()) return false;
  std::lock_guard<std::mutex> lock(stamp_lock_);
  auto it = stamps_.find(id);
  if (it == stamps_.end()) {
    stamps_.emplace(id, stamp);
    return false;
  }
  // Example: last 1000 and stamp 5000 with least_gap 10000 give 4000, so false, and the stored
  // 1000 stays; the gap is measured from the last accepted report, not the last call.
  if (stamp - it->second < least_gap) return false;
  it->second = stamp;
  return true;
}

void CRoomContext::SetNonuseDevices(const std::string& text) {
  uint64_t bits = 0;
  size_t start = 0;
  for (;;) {
    // Pieces must match exactly and case matters: "mic||Camera" sets only the mic bit, and an
    // empty text gives one empty piece and no bits.
    size_t end = text.find('|', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (piece == "mic")
      bits |= kDeviceMic;
    else if (piece == "speaker")
      bits |= kDeviceSpeaker;
    else if (piece == "camera")
      bits |= kDeviceCamera;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  nonuse_devices_.fetch_or(bits);
}

// Example: with the mic kind marked, asking with the mic and camera bits shares the mic bit, so
// the answer is false.
bool CRoomContext::IsDetectDevice(uint64_t device_bits) const { return (nonuse_devices_.load() & device_bits) == 0; }

void CRoomContext::Clear() {
  // The stamp lock is held for the whole call and the others are taken one at a time after it, as
  // the lock order requires; a reader between steps can see the users gone while switches remain.
  std::lock_guard<std::mutex> stamps(stamp_lock_);
  stamps_.clear();
  {
    std::lock_guard<std::mutex> lock(main_lock_);
    users_.clear();
    room_id_.clear();
    user_id_.clear();
    time_offset_ = 0;
  }
  {
    std::lock_guard<std::mutex> lock(push_lock_);
    push_ = PushStreamOption();
  }
  std::lock_guard<std::mutex> pull(pull_lock_);
  pulls_.clear();
}

}  // namespace zarn
