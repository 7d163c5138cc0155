#pragma once
// The registry of the lesson the program is in: own user, room, lesson plan, the
// users the host announced, the stream switches, the host's clock offset, the
// device kinds whose detected devices are not to be used, and per user the time
// of the last network-quality report. The main window fills it from the host's
// commands; the engines read it and write their stream switches back.
//
// Threads: any. The main lock guards the texts, the users and the time offset;
// the stamp, push and pull locks guard their own fields. Lock order: the stamp
// lock before any other; the pull lock may be held while the main lock is taken,
// never the other way round. No lock is held while calling out.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Records/Records.h"
#include "Records/TArrary.h"

namespace zarn {

// Send switches of the own audio and video.
struct PushStreamOption {
  bool audio = false;
  bool video = false;
};

class CRoomContext {
 public:
  // The process-wide registry, created on first use.
  static CRoomContext& GetInstance();
  static CRoomContext& Instance() { return GetInstance(); }  // the same object

  // A separate registry (tests); the program uses GetInstance().
  CRoomContext() = default;
  CRoomContext(const CRoomContext&) = delete;
  CRoomContext& operator=(const CRoomContext&) = delete;

  // The id before its last "_" when the whole id is two non-blank parts joined
  // by "_" ("(\S+)_(\S+)", first part greedy); otherwise the id itself.
  static std::string BareUserId(const std::string& id);
  // Host user type -> stored type: 0->2, 1->1, 2->0, 3->0, 4->4, 5->3, other->0.
  static int MapUserType(int host_type);

  void SetUserId(const std::string& id);
  // raw: the id as stored; otherwise its bare form, which engines use as their SDK user id.
  std::string GetUserId(bool raw);
  void SetRoomId(const std::string& id);
  std::string GetRoomId();
  void SetLessonPlanId(const std::string& id);
  std::string GetLessonPlanId();
  void SetTimeOffset(int64_t offset);
  int64_t GetTimeOffset();

  // Adds each user under its id; a user already present keeps the old record.
  void SetUsers(const std::vector<RoomUserInfo>& users);
  // Adds a user with default fields, unless the id is present.
  void AddUser(const std::string& id, int type);
  // Stored type of the user; an empty id means the own bare id; unknown users give 0.
  int GetUserType(const std::string& id);
  // -1: not in the registry; 1: the user's sex flag is false; 0: it is true.
  int IsUserFemale(const std::string& id);
  // The same answer, under the name the picture saver asks for.
  int IsUserAbsent(const std::string& id) { return IsUserFemale(id); }

  void SetPushStream(const PushStreamOption& option);
  PushStreamOption GetPushStream();
  // Merges the first count options into the stored list by user id. Options
  // with an empty id are skipped while the own bare id is empty too.
  void SetPullStreams(const TArrary<PullStreamOption>& options, int count);
  // Every announced user but the own one gets an option (both switches off when
  // none was stored); returns the whole stored list.
  std::vector<PullStreamOption> GetRemoteUsers();
  // The user's option; both switches off when none is stored.
  PullStreamOption GetPullStream(const std::string& id);

  // True when the user's report may go out: stamp - last stamp >= least_gap
  // (unsigned, so an older stamp also counts). A user's first stamp is stored
  // and gives false; an empty id gives false.
  bool UpdateUserStamp(const std::string& id, uint64_t stamp, uint64_t least_gap);
  // "mic|speaker|camera" pieces add the kinds whose detected devices are not
  // used. Bits are only ever added.
  void SetNonuseDevices(const std::string& text);
  // True when none of the QDeviceType bits is a non-use kind.
  bool IsDetectDevice(uint64_t device_bits) const;

  // Empties stamps, users, room id, own id, time offset and stream switches;
  // the lesson plan id and the non-use kinds stay.
  void Clear();

 private:
  std::mutex main_lock_;
  std::string user_id_;
  std::string room_id_;
  std::string lesson_plan_id_;
  std::map<std::string, RoomUserInfo> users_;
  int64_t time_offset_ = 0;

  std::mutex stamp_lock_;
  std::map<std::string, uint64_t> stamps_;

  std::mutex push_lock_;
  PushStreamOption push_;

  std::mutex pull_lock_;
  std::vector<PullStreamOption> pulls_;

  std::atomic<uint64_t> nonuse_devices_{0};
};

}  // namespace zarn
