#pragma once
// Plain records that the shell fills from the host's JSON and hands to the room
// registry, the engines and the recorder.
#include <cstdint>
#include <string>

// Per-user receive switches.
struct PullStreamOption {
  std::string userId;
  bool audio = false;
  bool video = false;
};

// One user of the room as the host describes it.
struct RoomUserInfo {
  int type = 0;  // internal user type
  bool sex = true;
  bool isIn = false;
  int intoRoomCount = 0;
  std::string headImageUrl;
  std::string id;
  std::string name;
  std::string phone;  // the host sends a number; kept as its decimal text
  int64_t firstIntoDate = 0;
};

// One pane of a highlight clip.
struct VideoRecordConfig {
  int kind = 0;  // 0 snapshot, 1 student, 2 teacher, 3 background
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  std::string file;
};
