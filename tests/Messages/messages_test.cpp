// Each message class against its exact JSON text.
#include <windows.h>

#include <ctime>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "Messages/AiFaceStateMsg.h"
#include "Messages/AiRetMessage.h"
#include "Messages/NetQualityMessage.h"
#include "Messages/PictureRecordAck.h"
#include "Messages/UpLoadCommonMessage.h"
#include "Messages/UpLoadMessage.h"
#include "Messages/UserStateMessage.h"
#include "Messages/VideoAckMessage.h"
#include "Messages/VideoRecordAck.h"
#include "ServiceUtil/TextConvert.h"

namespace {

// FILETIME counts 100-nanosecond ticks from 1601. Subtracting the offset to 1970 and dividing by
// 10000 gives Unix milliseconds, the scale used by millisecond-based unique values.
int64_t NowMs() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return static_cast<int64_t>(
      ((static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - 116444736000000000ULL) / 10000);
}

// One serialisation case. The lambda builds and serialises a message, and expected is its exact
// text. unique_in_ms says whether unique counts milliseconds or whole seconds times 1000.
struct Case {
  const char* name;
  std::function<std::string()> serialise;
  const char* expected;  // "@U@" stands for "unique"
  bool unique_in_ms;
};

}  // namespace

// Keys in byte order put upper-case letters before lower-case ones, so "audioDelay" comes before
// "audiolostRate". Only pictureRecordAck takes a millisecond unique. The AiFace focus text is how
// a single-precision -444.444 prints once it is widened to double.
TEST(Messages, SerialiseCompactWithKeysInByteOrder) {
  const Case cases[] = {
      {"VideoAck defaults", [] { return VideoAckMessage("rodi").toJson(); },
       R"({"decription":"","elapsed":0,"engine":"rodi","messageType":"VideoAck","status":201,"unique":@U@,"userId":""})"},
      {"VideoAck filled",
       [] {
         VideoAckMessage m("zego");
         m.status = 403;
         // The quotes inside decription must come out escaped in the text.
         m.decription = "camera \"busy\"";
         m.userId = "1001";
         // 4294967295 is the largest 32-bit unsigned value and must print unchanged rather than as
         // a negative number.
         m.elapsed = 4294967295u;
         return m.toJson();
       },
       R"({"decription":"camera \"busy\"","elapsed":4294967295,"engine":"zego","messageType":"VideoAck","status":403,"unique":@U@,"userId":"1001"})"},
      {"netQuality",
       [] {
         NetQualityMessage m("acrtc", "2002");
         m.audioDelay = -1;
         m.audiolostRate = 2;
         m.videoDelay = 30;
         m.videoLostRate = 4;
         m.netQuality = 5;
         m.txQuality = 6;
         m.rxQuality = 7;
         // The largest 64-bit unsigned value must also print in full.
         m.timestamps = 18446744073709551615ULL;
         m.bCarton = true;
         m.lessonId = "L9";
         return m.toJson();
       },
       R"({"audioDelay":-1,"audiolostRate":2,"bCarton":true,"engine":"acrtc","lessonId":"L9","messageType":"netQuality","netQuality":5,"rxQuality":7,"timestamps":18446744073709551615,"txQuality":6,"unique":@U@,"userId":"2002","videoDelay":30,"videoLostRate":4})"},
      {"userStateAck",
       [] {
         UserStateMessage m("tern");
         m.roomId = "r1";
         return m.toJson();
       },
       R"({"engine":"tern","messageType":"userStateAck","roomId":"r1","unique":@U@,"userId":""})"},
      {"AiFace defaults", [] { return AiRetMessage().toJson(); },
       R"({"distance":-444,"emotion":-444,"faceCount":0,"focus":-444.4440002441406,"maxSendTime":"","messageType":"AiFace","minSendTime":"","unique":@U@})"},
      {"AiFaceState start", [] { return AiFaceStateMsg().toJson(); },
       R"({"errCode":0,"messageType":"AiFaceState","reason":"","state":"start","unique":@U@})"},
      {"AiFaceState stop",
       [] {
         AiFaceStateMsg m;
         m.state = false;
         m.errCode = 3;
         m.reason = "cpu";
         return m.toJson();
       },
       R"({"errCode":3,"messageType":"AiFaceState","reason":"cpu","state":"stop","unique":@U@})"},
      {"videoRecordAck",
       [] {
         VideoRecordAck m;
         m.isUploaded = true;
         m.recordNum = 2;
         m.vfs = 15;
         m.status = 200;
         m.targetDuration = 10000;
         m.startTime = 1;
         m.stopTimes = 2;
         m.updateTime = 3;
         m.reason = "record success";
         m.file = "C:\\mp4\\a.mp4";
         m.engine = "L1";
         m.image = "C:\\mp4\\a.jpg";
         return m.toJson();
       },
       R"({"engine":"L1","file":"C:\\mp4\\a.mp4","image":"C:\\mp4\\a.jpg","isAiTrigger":false,"isUploaded":true,"lessonId":"","messageType":"videoRecordAck","reason":"record success","recordNum":2,"startTime":1,"status":200,"stopTimes":2,"targetDuration":10000,"unique":@U@,"updateTime":3,"vfs":15})"},
      {"pictureRecordAck", [] { return PictureRecordAck().toJson(); },
       R"({"engine":"","file":"","isFeman":false,"lessonId":"","messageType":"pictureRecordAck","unique":@U@,"userId":""})",
       true},
      {"engineFunctions empty", [] { return UpLoadMessage().toJson(); },
       R"({"engines":null,"functions":null,"messageType":"engineFunctions","unique":@U@})"},
      {"engineFunctions engines 0 and 2",
       [] {
         UpLoadMessage m;
         // Indexes 4 and -1 add no engine. Whatever the second argument is, each engine's array
         // stays empty, so the object holds only the two valid engines, in key order.
         m.AddEngine(2, 0);
         m.AddEngine(0, 0);
         m.AddEngine(4, 0);
         m.AddEngine(-1, 0);
         return m.toJson();
       },
       R"({"engines":{"rodi":[],"zego":[]},"functions":null,"messageType":"engineFunctions","unique":@U@})"},
      {"engineFunctions one engine twice",
       [] {
         UpLoadMessage m;
         // Adding index 1 twice gives one key, and its array is still empty after the call that
         // passes 7.
         m.AddEngine(1, 0);
         m.AddEngine(1, 7);
         m.AddEngine(3, 0);
         return m.toJson();
       },
       R"({"engines":{"acrtc":[],"tern":[]},"functions":null,"messageType":"engineFunctions","unique":@U@})"},
      {"functions 0x108",
       [] {
         UpLoadMessage m;
         // Only 0x08 gives a name. 0x100 adds nothing, and adding 0x08 a second time does not
         // repeat the entry.
         m.AddFunctions(0x108);
         m.AddFunctions(0x08);
         return m.toJson();
       },
       R"({"engines":null,"functions":["detectedDevice"],"messageType":"engineFunctions","unique":@U@})"},
      {"commonFunctions 0xFF",
       [] {
         UpLoadCommonMessage m;
         // All eight low bits are set, so all eight names come out, in the fixed order shown in
         // the expected text.
         m.AddFunctions(0xFF);
         return m.toJson();
       },
       R"({"engines":null,"functions":["switchAV","queryState","aiRecogize","detectedDevice","recordPicture","logNetQuality","sale2Lesson","wonderful"],"messageType":"commonFunctions","unique":@U@})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // before and after bracket the call on the case's own scale. For second-based cases both come
    // from time() times 1000, so a unique taken from the same clock falls between them.
    int64_t before = c.unique_in_ms ? NowMs() : static_cast<int64_t>(time(nullptr)) * 1000;
    std::string text = c.serialise();
    int64_t after = c.unique_in_ms ? NowMs() : static_cast<int64_t>(time(nullptr)) * 1000;
    std::smatch m;
    // The first unique number is cut out of the text and put in place of @U@. The rest of the text
    // is then compared byte for byte.
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"("unique":(\d+))"))) << text;
    int64_t unique = std::stoll(m[1]);
    EXPECT_GE(unique, before);
    EXPECT_LE(unique, after);
    if (!c.unique_in_ms) {
      // A second-based unique is whole seconds times 1000, so it must end in 000.
      EXPECT_EQ(unique % 1000, 0);
    }
    std::string expected = std::regex_replace(c.expected, std::regex("@U@"), m[1].str());
    EXPECT_EQ(text, expected);
  }
}

TEST(Messages, AnsiTextsReachTheHostConvertedOnce) {
  // Texts are held in the ANSI code page; the notification sender converts the whole text to UTF-8.
  ASSERT_EQ(GetACP(), 1252u);  // the tests' code page
  // The UTF-8 é becomes the single code-page byte 0xE9 that the messages hold.
  std::string ansi = zarn::Utf8ToAnsiString(u8"é");
  ASSERT_EQ(ansi, "\xE9");
  PictureRecordAck picture;
  picture.file = "C:\\caf" + ansi + "\\1.jpg";
  VideoAckMessage ack("rodi");
  ack.decription = "caf" + ansi;
  // toJson keeps the ANSI byte as it is and escapes only the backslashes, so one conversion of the
  // whole text yields the UTF-8 é in place.
  std::string sent_picture = zarn::AnsiToUtf8String(picture.toJson());
  std::string sent_ack = zarn::AnsiToUtf8String(ack.toJson());
  EXPECT_NE(sent_picture.find(u8R"("file":"C:\\café\\1.jpg")"), std::string::npos) << sent_picture;
  EXPECT_NE(sent_ack.find(u8R"("decription":"café")"), std::string::npos) << sent_ack;
}

// VideoAck's unique only changes with the second, so two texts made within the same second must
// match exactly.
TEST(Messages, SerialisingTwiceGivesTheSameTextWithinOneSecond) {
  VideoAckMessage m("rodi");
  std::string first, second;
  // When the clock crosses a second between the two calls, the pair is made again, up to three
  // times. The check uses the last pair.
  for (int attempt = 0; attempt < 3; ++attempt) {  // retry if the second ticked over in between
    time_t t0 = time(nullptr);
    first = m.toJson();
    second = m.toJson();
    if (time(nullptr) == t0) break;
  }
  EXPECT_EQ(first, second);
}
