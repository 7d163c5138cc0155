/*
 * Talks to an object store over HTTP with curl: each public operation describes a signed request
 * and hands it to Exchange, which sets headers, time-outs, cancellation and the header and body
 * callbacks, and returns an Answer with status, headers, body and any transport error. Init must
 * succeed first: it sets the scheme, the host and whether the bucket goes into the path or the
 * host name, and Exchange refuses to run without it. Uploads go in one PUT or, when resumable, as
 * a multipart upload whose progress is saved to a checkpoint file after each part, so a later call
 * can skip the parts already sent. Downloads to a file go through a temporary file that replaces
 * the target only on success. The time limit, cancellation flag, part size and progress callbacks
 * are member state read during the exchanges.
 */
#include "zarn-utils-tool-win-c/CAliCouldStoreModule.h"

// curl includes winsock2.h, which must come before windows.h.
#include <winsock2.h>
// (kept apart: sorting would put windows.h first)
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <curl/curl.h>

#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/StoreXml.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::utils {
namespace {

// Exchange lowers this to the time left before the deadline when that is shorter; e.g. 4000 ms
// left gives a 4000 ms connect limit.
constexpr long kConnectTimeoutMs = 10000;
// A transfer that moves nothing for this long is given up.
constexpr long kStallSeconds = 30;
constexpr char kOctetStream[] = "application/octet-stream";
constexpr char kXml[] = "application/xml";

// These deleters release the curl handle, the header list and the FILE on every early return.
struct CurlCloser {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistCloser {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Starts curl's global state once per process, also under concurrent calls; later calls return the
// first result, so a failed start is never retried.
bool GlobalInit() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// RFC 3986 unreserved characters stay; "/" stays so keys keep their folders.
std::string EncodeKey(const std::string& key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : key) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      // Every other byte becomes %XX in upper-case hex, including spaces and each byte of
      // multi-byte UTF-8; e.g. a space (0x20) gives %20.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool IsIpv4(const std::string& host) {
  std::string name = host.substr(0, host.find(':'));
  if (name.empty()) return false;
  for (char c : name)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  return true;
}

// curl calls this once per header line. The value is stored under the lower-cased name with
// leading blanks and trailing CR, LF and spaces removed, so "ETag: \"ab\"\r\n" becomes etag ->
// "ab". Lines without a colon, such as the status line, are skipped, and a repeated name keeps its
// last value. Returning the full length tells curl the line was taken.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<CAliCouldStoreModule::Answer*>(user);
  std::string line(data, size * count);
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
    answer->headers[name] = value;
  }
  return size * count;
}

// Context for OnBody: the handle to read the status from, the Answer that collects error bodies,
// and an optional file for a good body.
struct BodyTarget {
  CURL* curl;
  CAliCouldStoreModule::Answer* answer;
  FILE* sink;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* target = static_cast<BodyTarget*>(user);
  // The status is read again for every chunk, and it decides where that chunk goes.
  long status = 0;
  curl_easy_getinfo(target->curl, CURLINFO_RESPONSE_CODE, &status);
  // Only a good answer reaches the file; an error body is kept for the log.
  if (target->sink && status >= 200 && status <= 299) return std::fwrite(data, size, count, target->sink) * size;
  // With no sink, or for a status outside 200..299, the body is kept in memory, where
  // GetObjectToBuffer and the XML readers find it.
  target->answer->body.append(data, size * count);
  return size * count;
}

// Returns -1 when the attributes cannot be read, which UploadParts treats as a file it cannot
// open. Otherwise the two 32-bit halves are joined into one size.
int64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Returns the last-write time as one 64-bit FILETIME count, or 0 on failure. It is only compared
// for equality with the checkpoint.
int64_t FileTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// What a resumable upload has done so far: written after every part.
struct Checkpoint {
  std::string key;
  int64_t size = 0;
  int64_t mtime = 0;
  size_t part_size = 0;
  std::string upload_id;
  std::vector<std::string> etags;  // of parts 1..n, in order

  // Reads the layout Save writes: the key on the first line, then size, mtime, part size and
  // upload id, then one etag per token. A file without an upload id is rejected. Whether the
  // checkpoint fits the current upload is left to the caller.
  bool Load(const std::wstring& path) {
    std::ifstream in{std::filesystem::path(path)};
    if (!in) return false;
    std::getline(in, key);
    in >> size >> mtime >> part_size >> upload_id;
    std::string etag;
    while (in >> etag) etags.push_back(etag);
    return !in.bad() && !upload_id.empty();
  }
  // Rewrites the whole file each time, so it holds every part finished so far.
  bool Save(const std::wstring& path) const {
    std::ofstream out(std::filesystem::path(path), std::ios::trunc);
    out << key << "\n" << size << " " << mtime << " " << part_size << " " << upload_id << "\n";
    for (const std::string& e : etags) out << e << "\n";
    return static_cast<bool>(out);
  }
};

}  // namespace

// Pulls Code, Message and RequestId out of the XML error body for log lines. The transport error
// is added only when one was set.
std::string CAliCouldStoreModule::Answer::Describe() const {
  std::ostringstream text;
  text << "code:" << status << ", error code:" << StoreXml::ElementText(body, "Code")
       << ", message:" << StoreXml::ElementText(body, "Message")
       << ", request id:" << StoreXml::ElementText(body, "RequestId");
  if (!transport_error.empty()) text << ", transport:" << transport_error;
  return text.str();
}

CAliCouldStoreModule::CAliCouldStoreModule() = default;
CAliCouldStoreModule::~CAliCouldStoreModule() = default;

bool CAliCouldStoreModule::Init(const std::string& endpoint, const std::string& key_id, const std::string& key_secret) {
  endpoint_ = endpoint;
  key_id_ = key_id;
  key_secret_ = key_secret;
  ready_ = false;
  if (!GlobalInit()) {
    ZLOG(Error) << "storage: the HTTP layer could not start";
    return false;
  }
  std::string rest = endpoint;
  size_t scheme_end = rest.find("://");
  scheme_ = scheme_end == std::string::npos ? "https" : rest.substr(0, scheme_end);
  if (scheme_end != std::string::npos) rest = rest.substr(scheme_end + 3);
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  host_ = rest;
  if (host_.empty()) {
    ZLOG(Error) << "storage: no endpoint set";
    return false;
  }
  path_style_ = IsIpv4(host_);
  ready_ = true;
  return true;
}

std::string CAliCouldStoreModule::Url(const std::string& bucket, const std::string& key,
                                      const StoreRequestSigner::SubResources& sub) const {
  const std::string path = EncodeKey(key) + StoreRequestSigner::Query(sub);
  return path_style_ ? scheme_ + "://" + host_ + "/" + bucket + "/" + path
                     : scheme_ + "://" + bucket + "." + host_ + "/" + path;
}

// Unlike Url, the address reported to callers has no scheme and uses the raw key.
std::string CAliCouldStoreModule::Address(const std::string& bucket, const std::string& key) const {
  return bucket + "." + host_ + "/" + key;
}

// Without a checkpoint directory, the checkpoint sits next to the local file with ".cp" appended.
// Otherwise the directory is joined directly to the object name, with no separator added.
std::string CAliCouldStoreModule::UploadCheckpointPath(const std::string& object, const std::string& local_file) const {
  return checkpoint_dir_.empty() ? local_file + ".cp" : checkpoint_dir_ + object + "_upload.cup";
}

// Gives the absolute tick count by which a whole operation must end. It is taken once per public
// call, so all parts of a multipart upload share it; 0 means no limit.
uint64_t CAliCouldStoreModule::Deadline() const {
  const uint32_t limit = time_limit_ms_;
  return limit == 0 ? 0 : GetTickCount64() + limit;
}

// This is curl's progress callback. A non-zero return aborts the transfer, so setting cancelled_
// also stops a transfer already in flight.
int CAliCouldStoreModule::OnProgress(void* self, int64_t, int64_t, int64_t, int64_t) {
  // Called at least about once a second, also while nothing moves.
  return static_cast<const CAliCouldStoreModule*>(self)->cancelled_ ? 1 : 0;
}

// Runs one signed request and blocks until it ends. Early returns and any curl failure leave
// status 0 with a transport error. Otherwise status holds the HTTP code, and the callbacks have
// filled the headers and body.
CAliCouldStoreModule::Answer CAliCouldStoreModule::Exchange(const Request& request, uint64_t deadline) const {
  Answer answer;
  if (!ready_) {
    answer.transport_error = "module not initialised";
    return answer;
  }
  if (cancelled_) {
    answer.transport_error = "cancelled";
    return answer;
  }
  // remaining_ms stays 0 without a deadline, which leaves curl's total time-out unset. A deadline
  // 2500 ms away caps both the connect and the total time at 2500 ms.
  long remaining_ms = 0;
  if (deadline != 0) {
    const uint64_t now = GetTickCount64();
    if (now >= deadline) {
      answer.transport_error = "time limit reached";
      return answer;
    }
    remaining_ms = static_cast<long>(deadline - now);
  }
  std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
  if (!curl) {
    answer.transport_error = "no curl handle";
    return answer;
  }
  // The MD5, date, content type and resource all go into the string to sign, so the headers set
  // below must carry exactly these values.
  const std::string md5 = request.with_md5 ? StoreRequestSigner::ContentMd5(request.body, request.body_length) : "";
  const std::string date = StoreRequestSigner::HttpDate();
  const std::string resource = StoreRequestSigner::Resource(request.bucket, request.key, request.sub);
  const std::string authorization = StoreRequestSigner::Authorization(
      key_id_, key_secret_, StoreRequestSigner::StringToSign(request.verb, md5, request.content_type, date, resource));

  curl_slist* raw = nullptr;
  raw = curl_slist_append(raw, ("Date: " + date).c_str());
  raw = curl_slist_append(raw, ("Authorization: " + authorization).c_str());
  // An empty value removes curl's own header, so the signed and the sent texts agree.
  raw = curl_slist_append(raw,
                          ("Content-Type:" + (request.content_type.empty() ? "" : " " + request.content_type)).c_str());
  if (!md5.empty()) raw = curl_slist_append(raw, ("Content-MD5: " + md5).c_str());
  // An empty Expect header keeps curl from waiting for a 100-continue before it sends the body.
  raw = curl_slist_append(raw, "Expect:");
  std::unique_ptr<curl_slist, SlistCloser> headers(raw);

  const std::string url = Url(request.bucket, request.key, request.sub);
  char error[CURL_ERROR_SIZE] = {};
  BodyTarget target{curl.get(), &answer, request.sink};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   remaining_ms > 0 ? std::min(kConnectTimeoutMs, remaining_ms) : kConnectTimeoutMs);
  if (remaining_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, remaining_ms);
  // Progress callbacks must be switched on for OnProgress to see cancelled_.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<CAliCouldStoreModule*>(this));
  // A transfer slower than 1 byte per second for kStallSeconds ends with an error.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &target);
  // PUT is sent as a POST with the method name replaced, so the body comes from memory with an
  // explicit length. A null body is sent as an empty one.
  if (request.verb == "PUT" || request.verb == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body ? request.body : "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_length));
    if (request.verb == "PUT") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
  } else if (request.verb == "DELETE") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    // curl's detailed text from the error buffer is used when curl wrote one; otherwise the
    // generic text for the code.
    answer.transport_error = error[0] ? error : curl_easy_strerror(code);
    answer.status = 0;
    return answer;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

// Sends the caller's buffer in one PUT with an MD5. Progress is reported once, as complete, and
// only on success. The result carries success as 1 or 0 and always has the address filled.
UploadResult CAliCouldStoreModule::PutObjectFromBuffer(const std::string& bucket, const std::string& folder,
                                                       const std::string& object, const void* bytes, size_t length) {
  const std::string key = ObjectKey(folder, object);
  Request request{"PUT", bucket, key, {}, kOctetStream, static_cast<const char*>(bytes), length, nullptr, true};
  Answer answer = Exchange(request, Deadline());
  if (upload_progress_ && answer.ok()) upload_progress_(static_cast<int64_t>(length), static_cast<int64_t>(length));
  UploadResult result;
  result.success = answer.ok() ? 1 : 0;
  result.address = Address(bucket, key);
  if (!answer.ok()) ZLOG(Error) << "put object from buffer failed, " << answer.Describe();
  return result;
}

UploadResult CAliCouldStoreModule::ResumableUpload(const std::string& bucket, const std::string& folder,
                                                   const std::string& object, const std::string& local_file,
                                                   bool resumable) {
  const std::string key = ObjectKey(folder, object);
  const uint64_t deadline = Deadline();
  UploadResult result;
  result.address = Address(bucket, key);
  // Resumable uploads go part by part. Otherwise the whole file is read into memory and sent in
  // one PUT.
  if (resumable) {
    result.success = UploadParts(bucket, key, local_file, UploadCheckpointPath(object, local_file), deadline) ? 1 : 0;
    return result;
  }
  std::ifstream in(std::filesystem::path(Utf8ToWide(local_file)), std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Answer answer;
  // A file that did not open still reaches here, with empty content. It is reported as a transport
  // error rather than uploaded as an empty object.
  if (!in.is_open()) {
    answer.transport_error = "cannot open " + local_file;
  } else {
    answer = Exchange({"PUT", bucket, key, {}, kOctetStream, content.data(), content.size(), nullptr, true}, deadline);
  }
  result.success = answer.ok() ? 1 : 0;
  if (!answer.ok()) ZLOG(Error) << "put object from file failed, code:" << answer.status << " " << answer.Describe();
  return result;
}

// Multipart upload: start an upload (or resume one), PUT each part from where the checkpoint
// stops, then complete the upload with the collected etags. One deadline covers all these
// requests.
bool CAliCouldStoreModule::UploadParts(const std::string& bucket, const std::string& key, const std::string& local_file,
                                       const std::string& checkpoint_path, uint64_t deadline) const {
  const std::wstring file = Utf8ToWide(local_file);
  const std::wstring cp_path = Utf8ToWide(checkpoint_path);
  auto fail = [](const Answer& answer) {
    ZLOG(Error) << "put object from file failed, code:" << answer.status << " " << answer.Describe();
    return false;
  };
  const int64_t size = FileSize(file);
  std::ifstream in(std::filesystem::path(file), std::ios::binary);
  if (size < 0 || !in) {
    Answer none;
    none.transport_error = "cannot open " + local_file;
    return fail(none);
  }
  Checkpoint cp;
  // A checkpoint is reused only when it is for the same key, file size, write time and part size.
  // Any difference starts a fresh upload, since the parts already sent would no longer line up
  // with the file.
  const bool resume = checkpoint_enabled_ && cp.Load(cp_path) && cp.key == key && cp.size == size &&
                      cp.mtime == FileTime(file) && cp.part_size == part_size_;
  if (!resume) {
    cp = Checkpoint();
    cp.key = key;
    cp.size = size;
    cp.mtime = FileTime(file);
    cp.part_size = part_size_;
    Answer answer =
        Exchange({"POST", bucket, key, {{"uploads", ""}}, kOctetStream, nullptr, 0, nullptr, false}, deadline);
    if (!answer.ok()) return fail(answer);
    cp.upload_id = StoreXml::ElementText(answer.body, "UploadId");
    if (cp.upload_id.empty()) {
      answer.transport_error = "no upload id in the answer";
      return fail(answer);
    }
  }
  // The part count rounds up: 25 MB in 10 MB parts gives 3 parts, the last one 5 MB. An empty file
  // still sends one empty part.
  const size_t parts = size == 0 ? 1 : static_cast<size_t>((size + part_size_ - 1) / part_size_);
  std::vector<char> buffer(part_size_);
  // The loop starts after the parts whose etags are already saved, so a resumed upload sends only
  // the rest.
  for (size_t part = cp.etags.size(); part < parts; ++part) {
    in.seekg(static_cast<std::streamoff>(part * part_size_));
    in.read(buffer.data(), static_cast<std::streamsize>(part_size_));
    const size_t length = static_cast<size_t>(in.gcount());
    // A short final read sets the stream's fail flags; clearing them keeps the next seek and read
    // working.
    in.clear();
    Answer answer = Exchange({"PUT",
                              bucket,
                              key,
                              {{"partNumber", std::to_string(part + 1)}, {"uploadId", cp.upload_id}},
                              kOctetStream,
                              buffer.data(),
                              length,
                              nullptr,
                              true},
                             deadline);
    if (!answer.ok()) {
      // Saving here also keeps the upload id of a fresh upload whose first part failed, so a later
      // call can resume it.
      if (checkpoint_enabled_) cp.Save(cp_path);
      return fail(answer);
    }
    // The etag comes from the header OnHeader stored under the lower-cased name. The completion
    // request needs the etags in part order.
    cp.etags.push_back(answer.headers["etag"]);
    if (checkpoint_enabled_) cp.Save(cp_path);
    // Progress is capped at the file size because the last part may be short; with 10 MB parts on
    // a 25 MB file, part 3 reports 25 MB, not 30.
    if (upload_progress_)
      upload_progress_(std::min<int64_t>(static_cast<int64_t>((part + 1) * part_size_), size), size);
  }
  const std::string xml = StoreXml::CompleteMultipartUpload(cp.etags);
  Answer answer = Exchange(
      {"POST", bucket, key, {{"uploadId", cp.upload_id}}, kXml, xml.data(), xml.size(), nullptr, true}, deadline);
  if (!answer.ok()) return fail(answer);
  // The checkpoint is removed only after the completion request succeeds.
  DeleteFileW(cp_path.c_str());
  return true;
}

// Downloads into local_file plus ".tmp" and moves that over the target only when the answer is
// good, so a failed transfer leaves any existing file as it was. The last argument is not used.
bool CAliCouldStoreModule::ResumableDownload(const std::string& bucket, const std::string& folder,
                                             const std::string& object, const std::string& local_file, bool) {
  const std::string key = ObjectKey(folder, object);
  const std::wstring final_path = Utf8ToWide(local_file);
  const std::wstring temp_path = Utf8ToWide(local_file + ".tmp");
  Answer answer;
  {
    UniqueFile sink(_wfopen(temp_path.c_str(), L"wb"));
    if (!sink) {
      answer.transport_error = "cannot write " + local_file + ".tmp";
    } else {
      answer = Exchange({"GET", bucket, key, {}, "", nullptr, 0, sink.get(), false}, Deadline());
      // A failed flush turns a good answer into a failure, so a file with missing bytes is never
      // moved into place.
      if (std::fflush(sink.get()) != 0 && answer.ok()) {
        answer.transport_error = "write failed";
        answer.status = 0;
      }
    }
  }
  // If the move fails, the temporary file is deleted and the failure is logged even though the
  // status was good.
  if (answer.ok() && MoveFileExW(temp_path.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    if (download_progress_) {
      int64_t size = FileSize(final_path);
      download_progress_(size, size);
    }
    return true;
  }
  DeleteFileW(temp_path.c_str());
  ZLOG(Error) << "get object from file failed, code:" << answer.status << " " << answer.Describe();
  return false;
}

bool CAliCouldStoreModule::GetObjectToBuffer(const std::string& bucket, const std::string& folder,
                                             const std::string& object, std::unique_ptr<char[]>& bytes,
                                             size_t& length) {
  // No sink is given, so OnBody gathers the whole body in memory.
  Answer answer = Exchange({"GET", bucket, ObjectKey(folder, object), {}, "", nullptr, 0, nullptr, false}, Deadline());
  if (!answer.ok()) {
    ZLOG(Error) << "get object to buffer failed, " << answer.Describe();
    return false;
  }
  length = answer.body.size();
  // At least one byte is allocated, so an empty object still yields a buffer together with length
  // 0.
  bytes.reset(new char[length > 0 ? length : 1]);
  std::copy(answer.body.begin(), answer.body.end(), bytes.get());
  if (download_progress_) download_progress_(static_cast<int64_t>(length), static_cast<int64_t>(length));
  return true;
}

bool CAliCouldStoreModule::DeleteObject(const std::string& bucket, const std::string& folder,
                                        const std::string& object) {
  Answer answer =
      Exchange({"DELETE", bucket, ObjectKey(folder, object), {}, "", nullptr, 0, nullptr, false}, Deadline());
  if (!answer.ok()) ZLOG(Error) << "delete object failed, " << answer.Describe();
  return answer.ok();
}

}  // namespace zarn::utils
