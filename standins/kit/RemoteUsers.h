#pragma once
// The remote users in a stand-in SDK's room, as the scenario moves them:
//   {"event": "userJoined", "uid": 2002, "video": true, "audio": true,
//    "width": 320, "height": 240, "rotation": 0, "yStride": 0, "uStride": 0, "vStride": 0}
//   {"event": "userLeft", "uid": 2002, "reason": 0}
//   {"event": "publish", "uid": 2002, "video": false}          (either switch, or both)
// Size and rotation default to the scenario's media; a stride of 0 is the
// picture's own, another value is sent as it is (to script broken frames).
// Besides, what the own side asked for: users whose video or audio it does not
// want to receive (kept per user id until the room is left).
//
// Threads: any; one lock.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standins/kit/Scenario.h"

namespace zarn::standin {

struct RemoteUser {
  uint32_t uid = 0;
  bool video = true;  // published by the user
  bool audio = true;
  int width = 0;
  int height = 0;
  int rotation = 0;
  int y_stride = 0;
  int u_stride = 0;
  int v_stride = 0;
  bool video_refused = false;  // by the own side
  bool audio_refused = false;
};

class RemoteUsers {
 public:
  // What an applied entry did.
  enum Change { kNone, kJoined, kLeft, kPublished };

  // Applies a "userJoined", "userLeft" or "publish" entry; *user gets the
  // user's state (before removal for kLeft).
  Change Apply(const nlohmann::json& entry, const MediaSettings& media, RemoteUser* user);
  void RefuseVideo(uint32_t uid, bool refused);
  void RefuseAudio(uint32_t uid, bool refused);
  std::vector<RemoteUser> Snapshot();
  bool Has(uint32_t uid);
  // Everyone leaves; refusals are forgotten.
  void Clear();

 private:
  std::mutex lock_;
  std::map<uint32_t, RemoteUser> users_;
  std::map<uint32_t, std::pair<bool, bool>> refused_;  // video, audio
};

}  // namespace zarn::standin
