#pragma once
// IZipWriter over zlib's minizip: deflate at the default level, names flagged
// as UTF-8, Zip64 for files of 4 GiB and more, Windows file times and attributes.
//
// A file is read with read sharing only, so nobody writes it while its bytes
// go into the archive; a file that another program holds open for writing is
// refused (ZipMgr then archives a copy).
#include "system-detect/detection_tool/IZipWriter.h"

namespace zarn::detect {

class MiniZipWriter : public IZipWriter {
 public:
  MiniZipWriter() = default;
  ~MiniZipWriter() override;
  MiniZipWriter(const MiniZipWriter&) = delete;
  MiniZipWriter& operator=(const MiniZipWriter&) = delete;

  bool Create(const std::wstring& archive) override;
  bool AddFile(const std::string& entry, const std::wstring& path) override;
  bool AddFolder(const std::string& entry) override;
  bool Close() override;

 private:
  void* zip_ = nullptr;  // the kit's zipFile
  bool failed_ = false;  // a write into the archive failed: it cannot be whole
};

}  // namespace zarn::detect
