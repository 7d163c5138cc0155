#pragma once
// The ZIP writer that ZipMgr drives: one archive per object. Entry names are
// UTF-8 with "/" between levels; folder entries end with "/".
#include <string>

namespace zarn::detect {

class IZipWriter {
 public:
  virtual ~IZipWriter() = default;
  // Creates (replaces) the archive file.
  virtual bool Create(const std::wstring& archive) = 0;
  // Reads the file while adding it; false when it cannot be read (then no entry is left behind).
  virtual bool AddFile(const std::string& entry, const std::wstring& path) = 0;
  virtual bool AddFolder(const std::string& entry) = 0;
  // Writes the central directory and closes the file; the archive is whole only when this is true.
  virtual bool Close() = 0;
};

}  // namespace zarn::detect
