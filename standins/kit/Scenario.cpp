#include "standins/kit/Scenario.h"

#include <windows.h>

#include <fstream>
#include <sstream>

#include "standins/kit/Journal.h"

namespace zarn::standin {

using nlohmann::json;

int64_t EntryInt(const json& entry, const char* key, int64_t def) {
  if (!entry.is_object()) return def;
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number()) return def;
  return it->is_number_float() ? static_cast<int64_t>(it->get<double>()) : it->get<int64_t>();
}

bool EntryBool(const json& entry, const char* key, bool def) {
  if (!entry.is_object()) return def;
  auto it = entry.find(key);
  return it != entry.end() && it->is_boolean() ? it->get<bool>() : def;
}

std::string EntryText(const json& entry, const char* key, const std::string& def) {
  if (!entry.is_object()) return def;
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : def;
}

namespace {

const json& DefaultDevices() {
  static const json devices = {
      {"camera", {{{"name", "Stand-in Camera"}, {"id", "\\\\?\\usb#vid_0001&pid_0001#standin#{camera-0001}"}}}},
      {"microphone", {{{"name", "Stand-in Microphone"}, {"id", "{0.0.1.00000000}.{mic-0001}"}}}},
      {"speaker", {{{"name", "Stand-in Speakers"}, {"id", "{0.0.0.00000000}.{spk-0001}"}}}},
  };
  return devices;
}

std::string ReadFileUtf8Path(const std::string& path, bool* ok) {
  int chars = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(chars > 0 ? chars : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), chars);
  std::ifstream in(wide.c_str(), std::ios::binary);
  *ok = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Scenario::Scenario() : doc_(json::object()) { Parse(); }

Scenario Scenario::FromText(const std::string& text) {
  Scenario s;
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    s.error_ = "scenario is not a JSON object";
    return s;
  }
  s.doc_ = std::move(doc);
  s.Parse();
  return s;
}

Scenario Scenario::FromEnvironment() {
  std::string path = EnvironmentText(kPathVariable);
  if (path.empty()) return Scenario();
  bool ok = false;
  std::string text = ReadFileUtf8Path(path, &ok);
  if (!ok) {
    Scenario s;
    s.error_ = "scenario file not readable: " + path;
    return s;
  }
  return FromText(text);
}

void Scenario::Parse() {
  const json& media = doc_.contains("media") ? doc_["media"] : json::object();
  media_.width = static_cast<int>(EntryInt(media, "width", media_.width));
  media_.height = static_cast<int>(EntryInt(media, "height", media_.height));
  media_.fps = static_cast<int>(EntryInt(media, "fps", media_.fps));
  media_.sample_rate = static_cast<int>(EntryInt(media, "sampleRate", media_.sample_rate));
  media_.channels = static_cast<int>(EntryInt(media, "channels", media_.channels));
  media_.frame_ms = static_cast<int>(EntryInt(media, "frameMs", media_.frame_ms));
  if (media_.fps < 1 || media_.fps > 120) media_.fps = 15;
  if (media_.frame_ms < 1 || media_.frame_ms > 1000) media_.frame_ms = 10;
  if (media_.channels < 1 || media_.channels > 8) media_.channels = 1;
  if (media_.sample_rate < 8000 || media_.sample_rate > 192000) media_.sample_rate = 16000;

  devices_ = DefaultDevices();
  auto devices = doc_.find("devices");
  if (devices != doc_.end() && devices->is_object()) {
    for (const char* kind : {"camera", "microphone", "speaker"}) {
      auto list = devices->find(kind);
      if (list != devices->end() && list->is_array()) devices_[kind] = *list;
    }
  }

  timeline_.clear();
  auto timeline = doc_.find("timeline");
  if (timeline == doc_.end() || !timeline->is_array()) return;
  for (const json& e : *timeline) {
    if (!e.is_object()) continue;
    TimelineEntry entry;
    entry.after = EntryText(e, "after", "join");
    entry.anchor = entry.after == "start"  ? TimelineEntry::kAfterStart
                   : entry.after == "join" ? TimelineEntry::kAfterJoin
                                           : TimelineEntry::kAfterWord;
    entry.at_ms = EntryInt(e, "at", 0);
    entry.repeat = static_cast<int>(EntryInt(e, "repeat", 1));
    entry.every_ms = EntryInt(e, "everyMs", 0);
    entry.event = EntryText(e, "event", "");
    entry.args = e;
    if (entry.repeat < 1) entry.repeat = 1;
    timeline_.push_back(std::move(entry));
  }
}

Reaction Scenario::ReactionFor(const std::string& name, int64_t default_delay_ms) const {
  Reaction r;
  r.delay_ms = default_delay_ms;
  const json* spec = nullptr;
  auto top = doc_.find(name);
  if (top != doc_.end() && top->is_object()) spec = &*top;
  auto calls = doc_.find("calls");
  if (!spec && calls != doc_.end() && calls->is_object()) {
    auto it = calls->find(name);
    if (it != calls->end() && it->is_object()) spec = &*it;
  }
  if (spec) {
    r.result = static_cast<int>(EntryInt(*spec, "result", 0));
    r.delay_ms = EntryInt(*spec, "delayMs", default_delay_ms);
    r.never = EntryBool(*spec, "never", false);
  }
  r.elapsed_ms = spec ? EntryInt(*spec, "elapsedMs", r.delay_ms) : r.delay_ms;
  return r;
}

void PostTimeline(const Scenario& scenario, TimelineEntry::Anchor anchor, Timeline& timeline, int tag,
                  const std::function<void(const nlohmann::json&)>& run) {
  for (const TimelineEntry& entry : scenario.timeline()) {
    if (entry.anchor != anchor) continue;
    for (int i = 0; i < entry.repeat; ++i) {
      nlohmann::json args = entry.args;
      timeline.Post(
          entry.at_ms + i * entry.every_ms, [run, args] { run(args); }, tag);
    }
  }
}

}  // namespace zarn::standin
