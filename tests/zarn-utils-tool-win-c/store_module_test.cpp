// The storage module against the loopback storage server of
// tests/support/storage_server.py (started by the test, which hands its
// address over in ZARN_STORAGE_ENDPOINT): signed requests, uploads in parts,
// downloads through a ".tmp" file, buffers, deletion, refusals.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestPaths.h"
#include "zarn-utils-tool-win-c/CAliCouldStoreModule.h"
#include "zarn-utils-tool-win-c/StoreRequestSigner.h"
#include "zarn-utils-tool-win-c/StoreXml.h"
#include "zarn-utils-tool-win-c/TextTools.h"

using zarn::test::MakeTempDir;
using zarn::test::Narrow;
using zarn::test::ReadFileBytes;
using zarn::test::RemoveTree;
using zarn::test::WriteFileBytes;
using zarn::utils::CAliCouldStoreModule;
using zarn::utils::StoreRequestSigner;
using zarn::utils::StoreXml;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable reads as empty, which SetUp treats as having no server.
  return v ? v : "";
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Byte i is (i*31 + seed) mod 256; for seed 3 that gives 3, 34, 65 and so on. Because 31 is odd,
// the pattern repeats only every 256 bytes.
std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + seed) % 256);
  return s;
}

class StoreModule : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoint_ = Env("ZARN_STORAGE_ENDPOINT");
    // The assertion aborts before the temp dir is made, which is why TearDown checks dir_ before
    // removing it.
    ASSERT_FALSE(endpoint_.empty()) << "no storage server: run through tests/support/storage_server.py";
    bucket_ = Env("ZARN_STORAGE_BUCKET");
    // The bucket is not checked, so an unset ZARN_STORAGE_BUCKET runs the tests against an empty
    // bucket name.
    ASSERT_TRUE(module_.Init(endpoint_, Env("ZARN_STORAGE_KEY_ID"), Env("ZARN_STORAGE_SECRET")));
    dir_ = MakeTempDir(L"store");
  }
  void TearDown() override {
    if (!dir_.empty()) RemoveTree(dir_);
  }
  // The path is narrowed because the module takes narrow file names.
  std::string Path(const wchar_t* name) { return Narrow(dir_ + L"\\" + name); }

  std::string endpoint_, bucket_;
  std::wstring dir_;
  CAliCouldStoreModule module_;
};

}  // namespace

// RFC 2202 test case 2 and the service's documented signing example shape.
TEST(StoreRequestSigner, DigestsAndStringToSign) {
  unsigned char mac[20];
  ASSERT_TRUE(StoreRequestSigner::HmacSha1("Jefe", "what do ya want for nothing?", mac));
  EXPECT_EQ(StoreRequestSigner::Base64(mac, 20), "7/zfauXrL6LSdBbV8YTfnCWafHk=");
  EXPECT_EQ(StoreRequestSigner::ContentMd5("", 0), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(StoreRequestSigner::Base64(reinterpret_cast<const unsigned char*>("ab"), 2), "YWI=");
  // Query parameters come out sorted by name, so partNumber precedes uploadId whichever order they
  // are passed in. A parameter with an empty value is written without '='.
  EXPECT_EQ(StoreRequestSigner::Resource("b", "f/o.txt", {{"uploadId", "u1"}, {"partNumber", "2"}}),
            "/b/f/o.txt?partNumber=2&uploadId=u1");
  EXPECT_EQ(StoreRequestSigner::Resource("b", "o", {{"uploads", ""}}), "/b/o?uploads");
  // The fields are joined by newlines, with no newline at the end.
  EXPECT_EQ(StoreRequestSigner::StringToSign("PUT", "md5", "text/plain", "D", "/b/o"), "PUT\nmd5\ntext/plain\nD\n/b/o");
  EXPECT_EQ(StoreRequestSigner::Authorization("id", "Jefe", "what do ya want for nothing?"),
            "OSS id:7/zfauXrL6LSdBbV8YTfnCWafHk=");
  const std::string date = StoreRequestSigner::HttpDate();
  // The HTTP date form is fixed at 29 characters, as in "Sun, 06 Nov 1994 08:49:37 GMT".
  EXPECT_EQ(date.size(), 29u) << date;
  EXPECT_EQ(date.substr(date.size() - 4), " GMT");
}

// Lowercase hex, high nibble first, matching the RFC digests below.
std::string Hex(const unsigned char* bytes, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

// RFC 2202's HMAC-SHA1 cases: short, binary and longer-than-a-block keys and data.
TEST(StoreRequestSigner, HmacSha1MatchesRfc2202) {
  std::string key4;
  // The key is the bytes 1 through 25.
  for (char c = 1; c <= 25; ++c) key4 += c;
  const struct {
    std::string key, data, mac;
  } kCases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {key4, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const auto& c : kCases) {
    unsigned char mac[20];
    ASSERT_TRUE(StoreRequestSigner::HmacSha1(c.key, c.data, mac));
    EXPECT_EQ(Hex(mac, 20), c.mac) << c.data;
  }
  // A key of exactly one block is used as it is, not hashed.
  unsigned char mac[20];
  // A 64-byte key is exactly one SHA-1 block.
  ASSERT_TRUE(StoreRequestSigner::HmacSha1(std::string(64, 'k'), "x", mac));
  EXPECT_EQ(Hex(mac, 20), "2c31eadf68d9ba971ad29339d28ce725b03c11f6");
}

// RFC 4648's base64 lengths, and an MD5 over more than one block.
TEST(StoreRequestSigner, Base64PaddingAndMd5) {
  const char* kPlain[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  const char* kCoded[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
  // Padding depends on the input length mod 3: one byte gives two characters plus "==", two bytes
  // give three plus "=", and three bytes give four characters with no padding.
  for (size_t i = 0; i < 7; ++i)
    EXPECT_EQ(StoreRequestSigner::Base64(reinterpret_cast<const unsigned char*>(kPlain[i]), std::strlen(kPlain[i])),
              kCoded[i]);
  // 1000 bytes fill fifteen full 64-byte MD5 blocks plus a partial one.
  const std::string data = Pattern(1000, 7);
  EXPECT_EQ(StoreRequestSigner::ContentMd5(data.data(), data.size()), "Kx541XZd6eEElaAUEqHPIg==");
}

// The service's XML: entities decoded, spaces kept, bad or foreign bodies give nothing.
TEST(StoreXml, AnswersAreReadAndThePartListIsWritten) {
  const std::string error =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>InvalidArgument</Code>\n"
      "  <Message>a &lt;b&gt; &amp; &quot;c&quot; &#x41;</Message>\n  <RequestId> 5F0A </RequestId>\n"
      "  <HostId>b.example</HostId>\n</Error>\n";
  EXPECT_EQ(StoreXml::ElementText(error, "Code"), "InvalidArgument");
  // Decodes the named entities &lt;, &gt;, &amp; and &quot; as well as the numeric &#x41;.
  EXPECT_EQ(StoreXml::ElementText(error, "Message"), "a <b> & \"c\" A");
  // Surrounding spaces are kept; the text is not trimmed.
  EXPECT_EQ(StoreXml::ElementText(error, "RequestId"), " 5F0A ");
  EXPECT_EQ(StoreXml::ElementText(error, "UploadId"), "");
  CAliCouldStoreModule::Answer answer;
  answer.status = 400;
  answer.body = error;
  // The request id keeps its leading space, which shows after "request id:".
  EXPECT_EQ(answer.Describe(), "code:400, error code:InvalidArgument, message:a <b> & \"c\" A, request id: 5F0A ");
  EXPECT_EQ(StoreXml::ElementText("<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key>"
                                  "<UploadId>0004B9894A22E5B1888A1E29F823</UploadId></InitiateMultipartUploadResult>",
                                  "UploadId"),
            "0004B9894A22E5B1888A1E29F823");
  // A non-XML body, a cut-off element, an empty body and an empty element all give "", so an empty
  // result cannot tell an absent element from an empty one.
  EXPECT_EQ(StoreXml::ElementText("<html><body>502 Bad Gateway</body></html>", "Code"), "");
  EXPECT_EQ(StoreXml::ElementText("<Error><Code>cut off", "Code"), "");
  EXPECT_EQ(StoreXml::ElementText("", "Code"), "");
  EXPECT_EQ(StoreXml::ElementText("<Error><Code></Code></Error>", "Code"), "");

  // ETags go out with their quotes as they are; markup in one is escaped.
  EXPECT_EQ(StoreXml::CompleteMultipartUpload({"\"a1\"", "\"b2\""}),
            "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>\"a1\"</ETag></Part><Part>"
            "<PartNumber>2</PartNumber><ETag>\"b2\"</ETag></Part></CompleteMultipartUpload>");
  // A part answered without an ETag is still listed.
  EXPECT_EQ(StoreXml::CompleteMultipartUpload({""}),
            "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag></ETag></Part></CompleteMultipartUpload>");
  const std::string one = StoreXml::CompleteMultipartUpload({"\"x&<y>&quot;\""});
  // Reading the element back gives the exact ETag. So the writer must have escaped '&', '<' and
  // '>', since the literal "&quot;" would otherwise decode to a quote.
  EXPECT_EQ(StoreXml::ElementText(one, "ETag"), "\"x&<y>&quot;\"") << one;
  EXPECT_EQ(StoreXml::ElementText(one, "PartNumber"), "1") << one;
}

TEST(StoreRequestSigner, NoEndpointMakesEveryOperationFail) {
  CAliCouldStoreModule module;
  // Init refuses an empty endpoint, and later calls on the module fail without any server.
  EXPECT_FALSE(module.Init("", "id", "secret"));
  EXPECT_FALSE(module.PutObjectFromBuffer("b", "", "o", "x", 1).success);
  EXPECT_FALSE(module.DeleteObject("b", "", "o"));
}

TEST_F(StoreModule, BufferRoundTripAndDelete) {
  const std::string data = Pattern(1000, 3);
  zarn::utils::UploadResult put = module_.PutObjectFromBuffer(bucket_, "f", "buffer.bin", data.data(), data.size());
  EXPECT_EQ(put.success, 1);
  EXPECT_EQ(put.address, bucket_ + "." + endpoint_.substr(7) + "/f/buffer.bin");
  std::unique_ptr<char[]> bytes;
  size_t length = 0;
  ASSERT_TRUE(module_.GetObjectToBuffer(bucket_, "f", "buffer.bin", bytes, length));
  EXPECT_EQ(std::string(bytes.get(), length), data);
  EXPECT_TRUE(module_.DeleteObject(bucket_, "f", "buffer.bin"));
  // Once the object is deleted, the download fails and no longer returns the data.
  EXPECT_FALSE(module_.GetObjectToBuffer(bucket_, "f", "buffer.bin", bytes, length));
}

// 600000 bytes: three parts of 262144, 262144 and 75712 bytes.
TEST_F(StoreModule, ResumableUploadInPartsLeavesNoCheckpoint) {
  const std::string data = Pattern(600000, 5);
  const std::string file = Path(L"upload.txt");
  ASSERT_TRUE(WriteFileBytes(zarn::test::Widen(file), data));
  zarn::utils::UploadResult up = module_.ResumableUpload(bucket_, "system-detect", "1577836800.txt", file, true);
  EXPECT_EQ(up.success, 1);
  // A successful upload in parts removes the file's ".cp" checkpoint.
  EXPECT_FALSE(Exists(zarn::test::Widen(file + ".cp")));
  std::unique_ptr<char[]> bytes;
  size_t length = 0;
  ASSERT_TRUE(module_.GetObjectToBuffer(bucket_, "system-detect", "1577836800.txt", bytes, length));
  EXPECT_EQ(std::string(bytes.get(), length), data);
  // Whole-file form too.
  EXPECT_EQ(module_.ResumableUpload(bucket_, "", "plain.txt", file, false).success, 1);
  // A missing file fails without a request.
  EXPECT_EQ(module_.ResumableUpload(bucket_, "", "none.txt", Path(L"missing.txt"), true).success, 0);
}

// A checkpoint from an earlier, interrupted upload of the same file and key
// lets the next upload go on with the upload it names.
TEST_F(StoreModule, UploadGoesOnFromItsCheckpoint) {
  const std::string file = Path(L"upload.txt");
  ASSERT_TRUE(WriteFileBytes(zarn::test::Widen(file), Pattern(300000, 9)));
  // A checkpoint naming an upload the server does not know makes the next part fail.
  ASSERT_EQ(module_.ResumableUpload(bucket_, "", "once.txt", file, true).success, 1);
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  ASSERT_TRUE(GetFileAttributesExW(zarn::test::Widen(file).c_str(), GetFileExInfoStandard, &attributes));
  // The 64-bit last-write time is built from the two FILETIME halves, high part shifted 32 bits.
  const long long mtime = (static_cast<long long>(attributes.ftLastWriteTime.dwHighDateTime) << 32) |
                          attributes.ftLastWriteTime.dwLowDateTime;
  // The checkpoint holds the object key on its first line. Its second line holds the file size,
  // the last-write time, the part size 262144 and an upload id, all matching the file, so the
  // module takes up the named upload.
  ASSERT_TRUE(WriteFileBytes(zarn::test::Widen(file + ".cp"),
                             "resumed.txt\n300000 " + std::to_string(mtime) + " 262144 no-such-upload\n"));
  EXPECT_EQ(module_.ResumableUpload(bucket_, "", "resumed.txt", file, true).success, 0);
  // The failed part kept the checkpoint for a later try.
  EXPECT_TRUE(Exists(zarn::test::Widen(file + ".cp")));
}

TEST_F(StoreModule, DownloadRenamesItsTemporaryFile) {
  const std::string file = Path(L"Download.txt");
  // Reads DownLoad.txt, a 300000-byte object the test server already holds. The ".tmp" check below
  // shows the data went through that file and was renamed.
  ASSERT_TRUE(module_.ResumableDownload(bucket_, "", "DownLoad.txt", file, true));
  EXPECT_EQ(ReadFileBytes(zarn::test::Widen(file)).size(), 300000u);
  EXPECT_FALSE(Exists(zarn::test::Widen(file + ".tmp")));
  // A missing object leaves no file behind.
  const std::string none = Path(L"none.txt");
  EXPECT_FALSE(module_.ResumableDownload(bucket_, "", "no-such-object", none, true));
  EXPECT_FALSE(Exists(zarn::test::Widen(none)));
  EXPECT_FALSE(Exists(zarn::test::Widen(none + ".tmp")));
}

TEST_F(StoreModule, WrongSecretIsRefused) {
  CAliCouldStoreModule wrong;
  // Init still succeeds with a wrong secret, so the refusals below come from the server rejecting
  // the signed requests.
  ASSERT_TRUE(wrong.Init(endpoint_, Env("ZARN_STORAGE_KEY_ID"), "not-the-secret"));
  EXPECT_EQ(wrong.PutObjectFromBuffer(bucket_, "", "x", "x", 1).success, 0);
  std::unique_ptr<char[]> bytes;
  size_t length = 0;
  EXPECT_FALSE(wrong.GetObjectToBuffer(bucket_, "", "DownLoad.txt", bytes, length));
}
