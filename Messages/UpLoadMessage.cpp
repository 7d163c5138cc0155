/*
 * Collects the created engines and the function bits, then serialises them as names. AddEngine and
 * AddFunctions may be called any number of times before toJson. The map and the set drop
 * duplicates and keep their keys sorted.
 */
#include "Messages/UpLoadMessage.h"

#include "Messages/MessageJson.h"

using namespace zarn::messages;

namespace {

const char* FunctionName(unsigned bit) {
  switch (bit) {
    case 0x01: return "switchAV";
    case 0x02: return "queryState";
    case 0x04: return "aiRecogize";
    case 0x08: return "detectedDevice";
    case 0x10: return "recordPicture";
    case 0x20: return "logNetQuality";
    case 0x40: return "sale2Lesson";
    case 0x80: return "wonderful";
    default: return "";
  }
}

}  // namespace

UpLoadMessage::UpLoadMessage() : QMessage("engineFunctions") {}
UpLoadMessage::UpLoadMessage(std::string type) : QMessage(std::move(type)) {}
UpLoadMessage::~UpLoadMessage() = default;

void UpLoadMessage::AddEngine(int engine_type, int number) {
  static const char* const kWords[] = {"rodi", "acrtc", "zego", "tern"};
  // Types outside 0..3 add nothing; adding the same type again overwrites its number.
  if (engine_type >= 0 && engine_type < 4) engines[kWords[engine_type]] = number;
}

void UpLoadMessage::AddFunctions(unsigned mask) {
  // bit runs through 0x01, 0x02 … 0x80 and stops there, so mask 0x1FF adds only the eight low
  // bits.
  for (unsigned bit = 1; bit <= 0x80; bit <<= 1) {
    if (mask & bit) functions.insert(bit);
  }
}

std::string UpLoadMessage::toJson() {
  nlohmann::json j;
  j["messageType"] = Text(messageType);
  nlohmann::json engine_object = nullptr;
  // Each engine name becomes a key holding an empty array, and the stored number is not written.
  for (const auto& engine : engines) engine_object[engine.first] = nlohmann::json::array();
  j["engines"] = engine_object;
  nlohmann::json names = nullptr;
  // The first push_back turns null into an array; set order gives ascending bits, e.g. mask 0x21
  // gives ["switchAV","logNetQuality"].
  for (unsigned bit : functions) names.push_back(FunctionName(bit));
  j["functions"] = names;
  j["unique"] = UniqueSeconds();
  return Finish(j);
}
