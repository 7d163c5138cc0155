#include "zarn-utils-tool-win-c/StoreXml.h"

#include <mxml.h>

#include <cstdlib>
#include <memory>

#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::utils {
namespace {

struct TreeDeleter {
  void operator()(mxml_node_t* node) const { mxmlDelete(node); }
};
using Tree = std::unique_ptr<mxml_node_t, TreeDeleter>;

struct TextFree {
  void operator()(char* text) const { std::free(text); }
};

// Mini-XML reports a malformed answer on stderr by default; the log is where
// it is looked for. Its settings are per thread, so this is set on every use.
void LogErrors() {
  mxmlSetErrorCallback([](const char* message) { ZLOG(Warn) << "storage: bad XML answer: " << message; });
}

}  // namespace

std::string StoreXml::ElementText(const std::string& xml, const char* name) {
  if (xml.empty()) return std::string();
  LogErrors();
  // Opaque nodes keep an element's text whole, spaces included.
  Tree tree(mxmlLoadString(MXML_NO_PARENT, xml.c_str(), MXML_OPAQUE_CALLBACK));
  if (!tree) return std::string();
  mxml_node_t* element = mxmlFindElement(tree.get(), tree.get(), name, nullptr, nullptr, MXML_DESCEND);
  if (!element) return std::string();
  std::string text;
  for (mxml_node_t* child = mxmlGetFirstChild(element); child; child = mxmlGetNextSibling(child)) {
    if (mxmlGetType(child) != MXML_OPAQUE) continue;
    const char* part = mxmlGetOpaque(child);
    if (part) text += part;
  }
  return text;
}

std::string StoreXml::CompleteMultipartUpload(const std::vector<std::string>& etags) {
  Tree root(mxmlNewElement(MXML_NO_PARENT, "CompleteMultipartUpload"));
  if (!root) return std::string();
  for (size_t i = 0; i < etags.size(); ++i) {
    mxml_node_t* part = mxmlNewElement(root.get(), "Part");
    mxmlNewOpaque(mxmlNewElement(part, "PartNumber"), std::to_string(i + 1).c_str());
    mxmlNewOpaque(mxmlNewElement(part, "ETag"), etags[i].c_str());
  }
  // One line: no wrapping, and no line end after the root.
  mxmlSetWrapMargin(0);
  std::unique_ptr<char, TextFree> saved(mxmlSaveAllocString(root.get(), MXML_NO_CALLBACK));
  if (!saved) return std::string();
  std::string xml(saved.get());
  while (!xml.empty() && xml.back() == '\n') xml.pop_back();
  // Mini-XML writes a quote in text as &quot;. Element text needs no such
  // escape, and ETags are quoted, so write them as they came: the bytes the
  // service has always been sent. Only a quote of ours yields "&quot;" here;
  // one in the ETag text itself went out as "&amp;quot;".
  for (size_t at = xml.find("&quot;"); at != std::string::npos; at = xml.find("&quot;", at + 1))
    xml.replace(at, 6, "\"");
  return xml;
}

}  // namespace zarn::utils
