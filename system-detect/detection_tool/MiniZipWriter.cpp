/*
 * Writes ZIP archives through minizip with wide-path Windows file I/O. Create opens an archive,
 * AddFile streams a file into a deflated entry in chunks, AddFolder adds an empty stored entry,
 * and Close writes the directory. The failed_ flag gathers write errors across all entries, so
 * Close reports the archive whole only when every step succeeded.
 */
#include "system-detect/detection_tool/MiniZipWriter.h"

#include <windows.h>

// iowin32.h needs the declarations of zip.h first.
#include <minizip/zip.h>
// clang-format off
#include <minizip/iowin32.h>
// clang-format on

#include <vector>

#include "Util/WinHandle.h"

namespace zarn::detect {
namespace {

// General-purpose bit 11 marks entry names as UTF-8.
constexpr unsigned long kUtf8NamesFlag = 1u << 11;
// "Made by" Unix, ZIP 2.0: Info-ZIP's unzip turns the names of archives made by
// MS-DOS into ISO text even when they are flagged UTF-8. The attributes carry
// both forms, Unix mode bits above the MS-DOS byte, as zip on Unix writes them.
constexpr unsigned long kMadeBy = (3u << 8) | 20;
// Unix mode of a regular file, rw-r--r--; folders get drwxr-xr-x.
constexpr unsigned long kFileMode = 0100644;
constexpr unsigned long kFolderMode = 040755;
// 256 KiB per ReadFile call.
constexpr DWORD kReadChunk = 1u << 18;

// Sets the entry's time to the write time in local calendar form, left zero if conversion fails,
// and puts the Unix mode in the high 16 attribute bits with the MS-DOS byte below.
zip_fileinfo InfoFor(const FILETIME& write_time, DWORD attributes) {
  zip_fileinfo info = {};
  FILETIME local;
  SYSTEMTIME st;
  if (FileTimeToLocalFileTime(&write_time, &local) && FileTimeToSystemTime(&local, &st)) {
    info.tmz_date.tm_year = st.wYear;
    info.tmz_date.tm_mon = st.wMonth - 1;
    info.tmz_date.tm_mday = st.wDay;
    info.tmz_date.tm_hour = st.wHour;
    info.tmz_date.tm_min = st.wMinute;
    info.tmz_date.tm_sec = st.wSecond;
  }
  unsigned long mode = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kFolderMode : kFileMode;
  // A read-only file loses every write bit: 0100644 becomes 0100444.
  if (attributes & FILE_ATTRIBUTE_READONLY) mode &= ~0222ul;
  // For example, a plain file with FILE_ATTRIBUTE_ARCHIVE (0x20) gives 0x81A40020.
  info.external_fa = (mode << 16) | (attributes & 0xff);
  return info;
}

FILETIME Now() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return ft;
}

}  // namespace

MiniZipWriter::~MiniZipWriter() { Close(); }

bool MiniZipWriter::Create(const std::wstring& archive) {
  // A second archive is refused while one is open; failed_ is reset so errors from an earlier
  // archive do not carry over.
  if (zip_) return false;
  zlib_filefunc64_def io;
  fill_win32_filefunc64W(&io);
  zip_ = zipOpen2_64(archive.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  failed_ = false;
  return zip_ != nullptr;
}

bool MiniZipWriter::AddFolder(const std::string& entry) {
  if (!zip_) return false;
  zip_fileinfo info = InfoFor(Now(), FILE_ATTRIBUTE_DIRECTORY);
  // Method 0 stores an entry with no data, stamped with the current time.
  int rc = zipOpenNewFileInZip4_64(zip_, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, -MAX_WBITS,
                                   DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeBy, kUtf8NamesFlag, 0);
  if (rc != ZIP_OK) {
    failed_ = true;
    return false;
  }
  if (zipCloseFileInZip(zip_) != ZIP_OK) failed_ = true;
  return !failed_;
}

bool MiniZipWriter::AddFile(const std::string& entry, const std::wstring& path) {
  if (!zip_) return false;
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  // A source that cannot be opened adds nothing and leaves failed_ unchanged, since no entry was
  // opened.
  if (!file) return false;
  BY_HANDLE_FILE_INFORMATION fi;
  if (!GetFileInformationByHandle(file.get(), &fi)) return false;
  uint64_t size = (static_cast<uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
  zip_fileinfo info = InfoFor(fi.ftLastWriteTime, fi.dwFileAttributes);
  int rc = zipOpenNewFileInZip4_64(zip_, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                   kMadeBy, kUtf8NamesFlag, size >= 0xffffffffu ? 1 : 0);
  if (rc != ZIP_OK) {
    failed_ = true;
    return false;
  }
  std::vector<char> buffer(kReadChunk);
  bool ok = true;
  // Copies the file in kReadChunk pieces until ReadFile reports zero bytes, which is the end of
  // the file.
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer.data(), kReadChunk, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (zipWriteInFileInZip(zip_, buffer.data(), got) != ZIP_OK) {
      ok = false;
      failed_ = true;
      break;
    }
  }
  // The entry is closed on every path, so that the next AddFile can open a new one.
  if (zipCloseFileInZip(zip_) != ZIP_OK) {
    ok = false;
    failed_ = true;
  }
  // A read that broke off leaves a short entry: the archive can no longer be whole.
  if (!ok) failed_ = true;
  return ok;
}

bool MiniZipWriter::Close() {
  if (!zip_) return false;
  int rc = zipClose(zip_, nullptr);
  // The handle is dropped even when zipClose fails, so Create can open another archive, and the
  // destructor's later Close returns false without doing anything.
  zip_ = nullptr;
  return rc == ZIP_OK && !failed_;
}

}  // namespace zarn::detect
