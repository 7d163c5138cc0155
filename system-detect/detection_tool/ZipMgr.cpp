#include "system-detect/detection_tool/ZipMgr.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "ServiceUtil/ClockAndFolders.h"
#include "Util/WinHandle.h"
#include "system-detect/detection_tool/MiniZipWriter.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {
namespace {

bool IsFolder(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDots(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

std::wstring WithoutTrailingSlashes(std::wstring path) {
  while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') && path[path.size() - 2] != L':')
    path.pop_back();
  return path;
}

// Copies with full sharing, so a file another program is writing can still be read.
bool CopyShared(const std::wstring& from, const std::wstring& to) {
  UniqueHandle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) return false;
  UniqueHandle out(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr));
  if (!out) return false;
  char buffer[65536];
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(in.get(), buffer, sizeof(buffer), &got, nullptr)) break;
    if (got == 0) return true;
    if (!WriteFile(out.get(), buffer, got, &put, nullptr) || put != got) break;
  }
  out.reset();
  DeleteFileW(to.c_str());
  return false;
}

}  // namespace

ZipMgr::ZipMgr() : ZipMgr([] { return std::make_unique<MiniZipWriter>(); }) {}

ZipMgr::ZipMgr(WriterFactory factory) : factory_(std::move(factory)) {
  wchar_t temp[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  temp_folder_.assign(temp, n <= MAX_PATH ? n : 0);
  if (!temp_folder_.empty() && temp_folder_.back() != L'\\') temp_folder_ += L'\\';
}

ZipMgr::~ZipMgr() {
  if (writer_) writer_->Close();
}

std::wstring ZipMgr::ArchivePath(const std::wstring& source, const std::wstring& destination) {
  return FullPath(destination.empty() ? WithoutTrailingSlashes(source) + L".zip" : destination);
}

std::wstring ZipMgr::ZipFolder(const std::wstring& source_in, const std::wstring& destination) {
  try {
    std::wstring source = WithoutTrailingSlashes(source_in);
    std::wstring archive = destination.empty() ? source + L".zip" : destination;
    if (!ZipDirectory(archive, source, std::string())) return std::wstring();
    DeleteTree(source);
    return archive;
  } catch (...) {
    return std::wstring();
  }
}

bool ZipMgr::ZipDirectory(const std::wstring& archive, const std::wstring& source, const std::string& folder_name) {
  if (archive.empty() || source.empty() || !IsFolder(source)) return false;
  std::wstring full = FullPath(archive);
  size_t slash = full.find_last_of(L'\\');
  if (full.empty() || slash == std::wstring::npos) return false;
  // The archive may not lie inside the tree it packs: it would pack itself and go with the tree.
  std::wstring root = FullPath(WithoutTrailingSlashes(source)) + L"\\";
  if (full.size() > root.size() && _wcsnicmp(full.c_str(), root.c_str(), root.size()) == 0) return false;
  if (!MakeFolderTree(full.substr(0, slash)) || used_) return false;
  used_ = true;
  writer_ = factory_();
  if (!writer_ || !writer_->Create(full)) return false;
  left_out_.clear();
  if (!folder_name.empty()) AddFolderEntries(folder_name);
  bool walked = AddTree(WithoutTrailingSlashes(source), folder_name);
  bool closed = writer_->Close();
  writer_.reset();
  if (walked && closed && left_out_.empty()) return true;
  DeleteFileW(full.c_str());
  return false;
}

std::wstring ZipMgr::FullPath(const std::wstring& given) {
  std::wstring path = given;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  bool unc = path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
  if (!unc && (path.empty() || path[0] == L'.' || path.find(L':') == std::wstring::npos)) {
    std::wstring base = GetExeDirW();  // ends with a backslash
    if (!path.empty() && path[0] == L'\\') base.pop_back();
    return base + path;
  }
  return path;
}

bool ZipMgr::MakeFolderTree(const std::wstring& folder) {
  if (folder.empty()) return false;
  for (size_t i = folder.find(L'\\');; i = folder.find(L'\\', i + 1)) {
    std::wstring level = i == std::wstring::npos ? folder : folder.substr(0, i + 1);
    bool is_drive = level.size() <= 3 && level.find(L':') != std::wstring::npos;
    bool unc_head = level.size() >= 2 && level[0] == L'\\' && level[1] == L'\\' &&
                    std::count(level.begin(), level.end(), L'\\') <= 4;
    if (!is_drive && !unc_head && !IsFolder(level) && !CreateDirectoryW(level.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
    if (i == std::wstring::npos || i + 1 == folder.size()) break;
  }
  return true;
}

void ZipMgr::AddFolderEntries(const std::string& name) {
  std::string entry;
  for (char c : name) {
    if (c == '\\' || c == '/') {
      if (!entry.empty()) writer_->AddFolder(entry + "/");
      entry += '/';
    } else {
      entry += c;
    }
  }
  if (!entry.empty() && entry.back() != '/') writer_->AddFolder(entry + "/");
}

bool ZipMgr::AddTree(const std::wstring& folder, const std::string& prefix) {
  if (!writer_ || folder.empty()) return false;
  WIN32_FIND_DATAW fd;
  UniqueFindHandle find(FindFirstFileW((folder + L"\\*.*").c_str(), &fd));
  if (!find) return false;
  std::string base = prefix;
  for (char& c : base)
    if (c == '\\') c = '/';
  do {
    if (IsDots(fd.cFileName)) continue;
    std::wstring path = folder + L"\\" + fd.cFileName;
    std::string name = utils::WideToUtf8(fd.cFileName);
    std::string entry = base.empty() ? name : base + "/" + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      writer_->AddFolder(entry + "/");
      if (!AddTree(path, entry)) left_out_.push_back(path);
    } else if (!writer_->AddFile(entry, path) && !AddViaTempCopy(entry, path)) {
      left_out_.push_back(path);
    }
  } while (FindNextFileW(find.get(), &fd));
  return true;
}

bool ZipMgr::AddViaTempCopy(const std::string& entry, const std::wstring& file) {
  if (temp_folder_.empty()) return false;
  std::wstring temp = TempCopyName();
  if (!CopyShared(file, temp)) return false;
  bool added = writer_->AddFile(entry, temp);
  DeleteFileW(temp.c_str());
  return added;
}

std::wstring ZipMgr::TempCopyName() const {
  srand(GetTickCount());
  wchar_t name[64];
  swprintf(name, 64, L"%u-%d", static_cast<unsigned>(GetTickCount()), rand() % 0xffff);
  return temp_folder_ + name;
}

bool ZipMgr::WalkFolder(const std::wstring& folder, const FileAction& on_file, const FolderAction& on_folder) {
  bool slash = !folder.empty() && folder.back() == L'\\';
  WIN32_FIND_DATAW fd;
  UniqueFindHandle find(FindFirstFileW((folder + (slash ? L"*" : L"\\*")).c_str(), &fd));
  if (!find) return false;
  do {
    if (IsDots(fd.cFileName)) continue;
    std::wstring path = folder + (slash ? L"" : L"\\") + fd.cFileName;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (on_folder) on_folder(path);
    } else if (wcschr(fd.cFileName, L'.') && on_file) {
      on_file(path);
    }
  } while (FindNextFileW(find.get(), &fd));
  return true;
}

void ZipMgr::DeleteTree(const std::wstring& folder) {
  WalkFolder(
      folder, [](const std::wstring& file) { DeleteFileW(file.c_str()); },
      [](const std::wstring& sub) {
        // A linked folder is unlinked, never emptied: its files belong to another tree.
        DWORD a = GetFileAttributesW(sub.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT))
          DeleteTree(sub);
        else
          RemoveDirectoryW(sub.c_str());
      });
  RemoveDirectoryW(folder.c_str());
}

}  // namespace zarn::detect
