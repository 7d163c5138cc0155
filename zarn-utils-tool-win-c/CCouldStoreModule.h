#pragma once
// The object-storage module: upload and download of objects of one bucket,
// whole files (in parts, resumable) or memory buffers. Keys are
// folder + "/" + object, or the object alone when the folder is empty.
//
// Threads: one module may be used from several threads at once; every
// operation is a self-contained exchange with the service.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zarn::utils {

struct UploadResult {
  int success = 0;
  std::string address;  // bucket + "." + endpoint + "/" + key
};

class CCouldStoreModule {
 public:
  static constexpr size_t kPartSize = 0x40000;  // 256 KiB per uploaded part

  virtual bool Init(const std::string& endpoint, const std::string& key_id, const std::string& key_secret) = 0;
  // Uploads a file; with resumable set in parts, continuing after the parts a
  // checkpoint file records.
  virtual UploadResult ResumableUpload(const std::string& bucket, const std::string& folder, const std::string& object,
                                       const std::string& local_file, bool resumable) = 0;
  virtual UploadResult PutObjectFromBuffer(const std::string& bucket, const std::string& folder,
                                           const std::string& object, const void* bytes, size_t length) = 0;
  // Downloads into <local_file>.tmp and renames it to local_file when complete;
  // a failed download leaves no file behind.
  virtual bool ResumableDownload(const std::string& bucket, const std::string& folder, const std::string& object,
                                 const std::string& local_file, bool checkpoint) = 0;
  // The whole object in one new buffer, owned by the caller.
  virtual bool GetObjectToBuffer(const std::string& bucket, const std::string& folder, const std::string& object,
                                 std::unique_ptr<char[]>& bytes, size_t& length) = 0;
  virtual bool DeleteObject(const std::string& bucket, const std::string& folder, const std::string& object) = 0;
  virtual ~CCouldStoreModule() = default;

  // Every operation started from now on gives up once it has run this long
  // (0: no limit but the connect time-out and the stall rule).
  virtual void SetTimeLimit(uint32_t) {}
  // Ends the operations in progress (within about a second) and fails later ones.
  virtual void Cancel() {}

  static std::string ObjectKey(const std::string& folder, const std::string& object) {
    return folder.empty() ? object : folder + "/" + object;
  }
};

}  // namespace zarn::utils
