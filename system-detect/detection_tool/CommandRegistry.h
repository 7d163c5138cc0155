#pragma once
// Makes a detection command from its word.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "system-detect/detection_tool/IMessageBase.h"

namespace zarn::detect {

class CommandRegistry {
 public:
  using Creator = std::function<std::unique_ptr<IMessageBase>()>;

  CommandRegistry() { Build(); }
  // Registers the thirteen command words.
  void Build();
  // A new command; throws std::out_of_range for a word without a creator.
  std::unique_ptr<IMessageBase> Create(const std::string& word) const;

 private:
  std::map<std::string, Creator> creators_;
};

}  // namespace zarn::detect
