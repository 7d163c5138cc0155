#include "record-screen/Util/RecordAck.h"

#include <nlohmann/json.hpp>

#include "ServiceUtil/JsonReaders.h"
#include "ServiceUtil/TextConvert.h"

namespace zarn::recscreen {

std::string RecordAck::ToJson() const {
  nlohmann::json j = {{"file", AnsiToUtf8String(file)},
                      {"messageType", messageType},
                      {"reason", reason},
                      {"status", status},
                      {"unique", unique}};
  return CompactJson(j);
}

}  // namespace zarn::recscreen
