#pragma once
// The script of a stand-in SDK's room, read from the JSON file that the
// environment variable ZARN_STANDIN_SCENARIO names. Without it (or when it
// does not parse) the default holds: an empty room that works, one camera,
// one microphone, one speaker, joins answered after 30 ms.
//
//   {
//     "join":    {"delayMs": 30, "elapsedMs": 30, "result": 0, "never": false},
//     "leave":   {"delayMs": 10},
//     "calls":   {"<call name>": {"result": -1, "delayMs": 0}},
//     "media":   {"width": 320, "height": 240, "fps": 15, "sampleRate": 16000, "channels": 1, "frameMs": 10},
//     "devices": {"camera": [{"name": "...", "id": "..."}], "microphone": [...], "speaker": [...]},
//     "timeline": [
//       {"at": 200, "event": "userJoined", "uid": 2002, "elapsedMs": 150},
//       {"at": 900, "after": "start", "event": "deviceRemoved", "kind": "microphone", "id": "..."},
//       {"at": 1000, "event": "warning", "code": 103, "repeat": 3, "everyMs": 10}
//     ]
//   }
//
// Timeline entries fire "at" ms after the own join was reported ("after":
// "join", the default) or after the SDK was initialised ("after": "start");
// "repeat" fires an entry that many times, "everyMs" apart. Leaving the room
// drops the entries anchored at the join that have not fired. A stand-in may
// anchor entries at words of its own (e.g. a call's name); it reads "after".
// What an "event"
// means is the stand-in's; the kit's own words are in RemoteUsers and DeviceSet.
// "delayMs" of a call makes the call itself take that long; "result" replaces
// its result; "never" on "join" means the join is never answered.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standins/kit/Timeline.h"

namespace zarn::standin {

struct Reaction {
  int result = 0;
  int64_t delay_ms = 0;
  int64_t elapsed_ms = 0;  // what an answer reports as elapsed time
  bool never = false;
};

struct MediaSettings {
  int width = 320;
  int height = 240;
  int fps = 15;
  int sample_rate = 16000;
  int channels = 1;
  int frame_ms = 10;
};

struct TimelineEntry {
  // kAfterWord: a word of the stand-in's own; such an entry never fires at the join.
  enum Anchor { kAfterJoin, kAfterStart, kAfterWord };
  Anchor anchor = kAfterJoin;
  std::string after = "join";  // the anchor's own word, for stand-ins with anchors of their own
  int64_t at_ms = 0;
  int repeat = 1;
  int64_t every_ms = 0;
  std::string event;
  nlohmann::json args;  // the whole entry
};

class Scenario {
 public:
  static constexpr const char* kPathVariable = "ZARN_STANDIN_SCENARIO";

  // The default scenario.
  Scenario();
  // Parses a scenario text; on failure the default holds and error() says why.
  static Scenario FromText(const std::string& text);
  // The file the environment names, or the default.
  static Scenario FromEnvironment();

  const std::string& error() const { return error_; }
  const nlohmann::json& doc() const { return doc_; }

  // "join", "leave" or any call name of "calls"; defaults where absent.
  Reaction ReactionFor(const std::string& name, int64_t default_delay_ms = 0) const;
  const MediaSettings& media() const { return media_; }
  const std::vector<TimelineEntry>& timeline() const { return timeline_; }
  // "camera", "microphone" or "speaker": the devices as listed.
  const nlohmann::json& devices() const { return devices_; }

 private:
  void Parse();

  nlohmann::json doc_;
  std::string error_;
  MediaSettings media_;
  std::vector<TimelineEntry> timeline_;
  nlohmann::json devices_;
};

// Posts every entry of the anchor to the timeline at its times (repeats
// included), under the tag; run gets the entry on the timeline's thread.
void PostTimeline(const Scenario& scenario, TimelineEntry::Anchor anchor, Timeline& timeline, int tag,
                  const std::function<void(const nlohmann::json&)>& run);

// Small tolerant readers for scenario entries: a member of the wrong kind gives the default.
int64_t EntryInt(const nlohmann::json& entry, const char* key, int64_t def);
bool EntryBool(const nlohmann::json& entry, const char* key, bool def);
std::string EntryText(const nlohmann::json& entry, const char* key, const std::string& def);

}  // namespace zarn::standin
