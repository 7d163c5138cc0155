#pragma once
#include <map>
#include <set>
#include <string>

#include "Util/IMessage.h"

// What this program offers ("engineFunctions"): the created engines and the
// function bits. Empty sets serialise as null.
class UpLoadMessage : public QMessage {
 public:
  UpLoadMessage();
  ~UpLoadMessage() override;
  std::string toJson() override;

  // Engine type 0 "rodi", 1 "acrtc", 2 "zego", 3 "tern"; others add nothing.
  virtual void AddEngine(int engine_type, int number);
  // Every set bit of the low eight bits of mask.
  virtual void AddFunctions(unsigned mask);

  std::map<std::string, int> engines;
  std::set<unsigned> functions;

 protected:
  explicit UpLoadMessage(std::string type);
};
