#pragma once
// Packs a folder tree into a ZIP archive, and walks folder trees for deleting.
//
// Paths are wide text (the host's UTF-8 is converted once, on the way in);
// entry names are UTF-8 with "/" between levels. A file that cannot be read
// directly (another program is writing it) is archived from a copy in the
// temp folder. An archive is only reported when it holds every file of the
// tree; otherwise it is removed, and a zipped folder is deleted only after its
// archive is complete and closed.
//
// Made on the stack of one operation; one archive per object. Not shared
// between threads.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "system-detect/detection_tool/IZipWriter.h"

namespace zarn::detect {

class ZipMgr {
 public:
  using WriterFactory = std::function<std::unique_ptr<IZipWriter>()>;
  using FileAction = std::function<void(const std::wstring& path)>;
  using FolderAction = std::function<void(const std::wstring& path)>;

  ZipMgr();
  explicit ZipMgr(WriterFactory factory);
  virtual ~ZipMgr();
  ZipMgr(const ZipMgr&) = delete;
  ZipMgr& operator=(const ZipMgr&) = delete;

  // Zips the source folder into destination (empty: the source followed by
  // ".zip"), then deletes the source tree. The archive path, or empty on failure.
  std::wstring ZipFolder(const std::wstring& source, const std::wstring& destination);
  // The full path of the archive ZipFolder writes for these arguments.
  static std::wstring ArchivePath(const std::wstring& source, const std::wstring& destination);
  // Writes the archive of source, its entries under folder_name (UTF-8, "\" or
  // "/" between levels; empty: at the root). True only for a whole, closed archive.
  bool ZipDirectory(const std::wstring& archive, const std::wstring& source, const std::string& folder_name);
  // Calls on_file for every file whose name holds a "." and on_folder for every sub-folder.
  static bool WalkFolder(const std::wstring& folder, const FileAction& on_file, const FolderAction& on_folder);
  // Deletes the files and sub-folders the walker reaches, then the folder itself.
  static void DeleteTree(const std::wstring& folder);

  // "/" becomes "\"; a relative path (starting with "." or without a drive) is taken below the program's folder.
  static std::wstring FullPath(const std::wstring& path);
  // Creates every missing level of the folder.
  static bool MakeFolderTree(const std::wstring& folder);

  // Files of the last ZipDirectory that could not be archived.
  const std::vector<std::wstring>& left_out() const { return left_out_; }

 private:
  void AddFolderEntries(const std::string& name);
  bool AddTree(const std::wstring& folder, const std::string& prefix);
  bool AddViaTempCopy(const std::string& entry, const std::wstring& file);
  std::wstring TempCopyName() const;

  WriterFactory factory_;
  std::unique_ptr<IZipWriter> writer_;
  bool used_ = false;
  std::wstring temp_folder_;
  std::vector<std::wstring> left_out_;
};

}  // namespace zarn::detect
