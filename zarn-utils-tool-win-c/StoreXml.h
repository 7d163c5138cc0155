#pragma once
// The XML of the object-storage service, read and written with Mini-XML:
// the answers it sends (upload id, error code/message/request id) and the
// part list of a multipart upload's completion. Pure functions; any thread.
#include <string>
#include <vector>

namespace zarn::utils {

class StoreXml {
 public:
  // The text of the first element so named, entities decoded; empty when the
  // document does not parse or holds no such element.
  static std::string ElementText(const std::string& xml, const char* name);
  // <CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>..</ETag></Part>..</CompleteMultipartUpload>
  // for the ETags of parts 1..n in order, on one line.
  static std::string CompleteMultipartUpload(const std::vector<std::string>& etags);
};

}  // namespace zarn::utils
