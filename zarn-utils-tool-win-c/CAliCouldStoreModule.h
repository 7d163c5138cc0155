#pragma once
// The storage module over the object-storage service's REST protocol, spoken
// with libcurl: signed requests (StoreRequestSigner), multipart upload in
// 256 KiB parts with a checkpoint file, downloads through a ".tmp" file.
//
// The endpoint is a host name ("oss-cn-beijing.aliyuncs.com") or
// "scheme://host[:port]"; without a scheme HTTPS is used. A host that is an
// IPv4 address is addressed path-style (http://host/bucket/key), any other
// host virtual-hosted (https://bucket.host/key).
//
// Threads: operations may run on several threads at once; each uses its own
// curl handle. SetTimeLimit and Cancel may be called from any thread. The key
// secret is never logged.
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "zarn-utils-tool-win-c/CCouldStoreModule.h"
#include "zarn-utils-tool-win-c/StoreRequestSigner.h"

namespace zarn::utils {

class CAliCouldStoreModule : public CCouldStoreModule {
 public:
  using Progress = std::function<void(int64_t done, int64_t total)>;

  CAliCouldStoreModule();
  ~CAliCouldStoreModule() override;

  // False when the HTTP layer cannot start or no endpoint is given; every
  // operation then fails.
  bool Init(const std::string& endpoint, const std::string& key_id, const std::string& key_secret) override;
  UploadResult ResumableUpload(const std::string& bucket, const std::string& folder, const std::string& object,
                               const std::string& local_file, bool resumable) override;
  UploadResult PutObjectFromBuffer(const std::string& bucket, const std::string& folder, const std::string& object,
                                   const void* bytes, size_t length) override;
  bool ResumableDownload(const std::string& bucket, const std::string& folder, const std::string& object,
                         const std::string& local_file, bool checkpoint) override;
  bool GetObjectToBuffer(const std::string& bucket, const std::string& folder, const std::string& object,
                         std::unique_ptr<char[]>& bytes, size_t& length) override;
  bool DeleteObject(const std::string& bucket, const std::string& folder, const std::string& object) override;
  void SetTimeLimit(uint32_t ms) override { time_limit_ms_ = ms; }
  void Cancel() override { cancelled_ = true; }

  // The checkpoint of a resumable upload: <folder><object>_upload.cup, or
  // <local file>.cp while the folder is empty.
  std::string UploadCheckpointPath(const std::string& object, const std::string& local_file) const;

  // One answer of the service.
  struct Answer {
    long status = 0;  // 0: no answer (connection or time-out)
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string transport_error;
    bool ok() const { return status >= 200 && status <= 299; }
    // The service's error code, message and request id, from an XML error body.
    std::string Describe() const;
  };

 private:
  struct Request {
    std::string verb;
    std::string bucket;
    std::string key;
    StoreRequestSigner::SubResources sub;
    std::string content_type;
    const char* body = nullptr;
    size_t body_length = 0;
    FILE* sink = nullptr;  // the body of a 2xx answer goes here instead of Answer::body
    bool with_md5 = false;
  };

  // The steady-clock time (ms) at which an operation starting now gives up; 0: never.
  uint64_t Deadline() const;
  Answer Exchange(const Request& request, uint64_t deadline) const;
  static int OnProgress(void* self, int64_t, int64_t, int64_t, int64_t);
  std::string Url(const std::string& bucket, const std::string& key, const StoreRequestSigner::SubResources& sub) const;
  std::string Address(const std::string& bucket, const std::string& key) const;
  bool UploadParts(const std::string& bucket, const std::string& key, const std::string& local_file,
                   const std::string& checkpoint, uint64_t deadline) const;

  Progress download_progress_;
  Progress upload_progress_;
  std::string checkpoint_dir_;
  size_t part_size_ = kPartSize;
  int thread_count_ = 0;
  int checkpoint_enabled_ = 1;
  std::string endpoint_;
  std::string key_id_;
  std::string key_secret_;
  bool ready_ = false;
  std::atomic<uint32_t> time_limit_ms_{0};
  std::atomic<bool> cancelled_{false};
  // Split from endpoint_ by Init.
  std::string scheme_;
  std::string host_;
  bool path_style_ = false;
};

}  // namespace zarn::utils
