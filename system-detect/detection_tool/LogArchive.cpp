#include "system-detect/detection_tool/LogArchive.h"

#include "ServiceUtil/MessageHandling.h"
#include "system-detect/detection_tool/DetectFolders.h"
#include "system-detect/detection_tool/ZipMgr.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {

std::string ZipLogs() {
  std::wstring archive = SnapshotFolder() + L"\\" + utils::AnsiToWide(utils::FormatNowForFileName()) + L".zip";
  std::wstring source = utils::AnsiToWide(CMessageHandling::GetInstance().GetDir(nullptr, false)) + L"logs";
  ZipMgr zip;
  if (!zip.ZipDirectory(archive, source, "logs")) {
    ZLOG(Info) << "Zip videolog failed";
    // No archive: the host must not be sent to a file that is not there.
    return std::string();
  }
  ZLOG(Info) << "Zip folder suceess";
  return utils::WideToUtf8(archive);
}

}  // namespace zarn::detect
