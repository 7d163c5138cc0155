// The stand-in kit: its threads keep time and order and stop cleanly, the
// scenario reads tolerantly, pictures and tones tell users apart.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>

#include "standins/kit/DeviceSet.h"
#include "standins/kit/Scenario.h"
#include "standins/kit/SyntheticVideo.h"
#include "standins/kit/Timeline.h"
#include "standins/kit/ToneMixer.h"

using namespace zarn::standin;
using nlohmann::json;

// Tasks are posted out of due order: two share a due time, and one tagged 7 is cancelled before it
// is due. They must run as 1, 2, 3, the 5000 ms task must not have run by Stop, and Post must
// return false once stopped.
TEST(StandInTimeline, RunsByDueTimeCancelsByTagAndStopsCleanly) {
  Timeline timeline("test");
  std::mutex lock;
  std::condition_variable added;
  std::vector<int> order;
  // Each task pushes its number under the lock and then wakes the waiter, so the wait below only
  // sees completed pushes.
  auto add = [&](int n) {
    return [&, n] {
      {
        std::lock_guard<std::mutex> g(lock);
        order.push_back(n);
      }
      added.notify_all();
    };
  };
  timeline.Start();
  timeline.Post(60, add(3));
  timeline.Post(20, add(1));
  timeline.Post(20, add(2));  // same time: in posting order
  timeline.Post(40, add(99), 7);
  timeline.Cancel(7);
  timeline.Post(5000, add(100));  // never due before the stop
  bool three_ran;
  {
    // The last of the three is due after the cancelled one would have been.
    std::unique_lock<std::mutex> g(lock);
    // The predicate covers spurious wakeups and a notify sent before the wait began; 30 s only
    // bounds a hung timeline.
    three_ran = added.wait_for(g, std::chrono::seconds(30), [&] { return order.size() >= 3; });
  }
  timeline.Stop();
  EXPECT_TRUE(three_ran);
  EXPECT_FALSE(timeline.Post(0, add(101)));
  // Exact equality also proves that the cancelled 99, the late 100 and the 101 posted after Stop
  // never ran.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  // A task running while Stop is called finishes; Stop waits for it.
  Timeline busy("busy");
  std::atomic<bool> finished{false};
  // The promise makes Stop come while the task sleeps rather than before it starts.
  std::promise<void> began;
  busy.Start();
  busy.Post(0, [&] {
    began.set_value();
    Sleep(100);
    finished = true;
  });
  EXPECT_EQ(began.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  busy.Stop();
  // finished is read right after Stop returns, so it is true only if Stop waited out the 100 ms
  // sleep.
  EXPECT_TRUE(finished);
}

TEST(StandInScenario, ReadsTolerantlyWithDefaults) {
  // Unparsable text still gives a usable scenario: an error text, the default room and, for a
  // reaction not set, the caller's default delay (30 here).
  Scenario fallback = Scenario::FromText("not json");
  EXPECT_FALSE(fallback.error().empty());
  EXPECT_EQ(fallback.devices()["camera"].size(), 1u) << "the default room has one camera";
  EXPECT_EQ(fallback.ReactionFor("join", 30).delay_ms, 30);

  // join sets both times, setParameters only a result, and fps 0 must be replaced. The empty
  // microphone list stays empty while speaker gets the default. Of the four timeline entries the
  // bare 7 is dropped.
  Scenario s = Scenario::FromText(R"({
    "join": {"delayMs": 100, "elapsedMs": 4500},
    "calls": {"setParameters": {"result": -3}},
    "media": {"fps": 0, "width": 640},
    "devices": {"microphone": []},
    "timeline": [{"at": 5, "event": "warning", "repeat": 3, "everyMs": 10}, {"after": "start", "event": "x"}, 7,
                 {"after": "SetDeviceMode", "event": "y"}]
  })");
  EXPECT_TRUE(s.error().empty());
  Reaction join = s.ReactionFor("join", 30);
  EXPECT_EQ(join.delay_ms, 100);
  EXPECT_EQ(join.elapsed_ms, 4500);
  EXPECT_EQ(s.ReactionFor("setParameters").result, -3);
  EXPECT_EQ(s.ReactionFor("leave", 10).delay_ms, 10);
  EXPECT_EQ(s.media().fps, 15) << "a rate of 0 falls back";
  EXPECT_EQ(s.media().width, 640);
  EXPECT_TRUE(s.devices()["microphone"].empty());
  EXPECT_EQ(s.devices()["speaker"].size(), 1u);
  ASSERT_EQ(s.timeline().size(), 3u) << "an entry that is not an object is skipped";
  EXPECT_EQ(s.timeline()[0].repeat, 3);
  // An entry with only "at" is anchored to the join and reports "join" as its after word; "start"
  // maps to kAfterStart.
  EXPECT_EQ(s.timeline()[0].anchor, TimelineEntry::kAfterJoin);
  EXPECT_EQ(s.timeline()[1].anchor, TimelineEntry::kAfterStart);
  EXPECT_EQ(s.timeline()[0].after, "join");
  EXPECT_EQ(s.timeline()[2].after, "SetDeviceMode") << "a stand-in's own anchor word is kept";
}

// The first listed device is current and Select takes only known ids. Removing the current "b"
// falls back to "a". A camera added to a set with no camera becomes current, and an unknown kind
// is refused.
TEST(StandInDevices, InUseFallsBackWhenItVanishes) {
  DeviceSet set(json{{"microphone", {{{"name", "A"}, {"id", "a"}}, {{"name", "B"}, {"id", "b"}}}}});
  EXPECT_EQ(set.Current(DeviceKind::kMicrophone), "a");
  EXPECT_TRUE(set.Select(DeviceKind::kMicrophone, "b"));
  EXPECT_FALSE(set.Select(DeviceKind::kMicrophone, "c"));
  DeviceKind kind;
  std::string id;
  ASSERT_TRUE(set.Apply({{"event", "deviceRemoved"}, {"kind", "microphone"}, {"id", "b"}}, &kind, &id));
  EXPECT_EQ(set.Current(DeviceKind::kMicrophone), "a");
  ASSERT_TRUE(set.Apply({{"event", "deviceAdded"}, {"kind", "camera"}, {"name", "C"}, {"id", "c"}}, &kind, &id));
  EXPECT_EQ(kind, DeviceKind::kCamera);
  EXPECT_EQ(set.Current(DeviceKind::kCamera), "c");
  EXPECT_FALSE(set.Apply({{"event", "deviceAdded"}, {"kind", "toaster"}, {"id", "t"}}, &kind, &id));
}

TEST(StandInMedia, PicturesCarryUserAndNumberAndTonesTellUsersApart) {
  // The tags cover 0, a typical user id and the largest 16-bit value.
  for (uint16_t tag : {uint16_t{0}, uint16_t{2002}, uint16_t{65535}}) {
    I420Image image(320, 240);
    // Frame 70001 exceeds 16 bits, so it reads back as 70001 & 0xffff = 4465.
    SyntheticVideo::Paint(image, tag, 70001);
    // 3 bytes per pixel, so a row is 960 bytes; the height of -240 below makes libyuv write the
    // rows bottom-up.
    std::vector<uint8_t> rgb(320 * 240 * 3);
    // Bottom-up, as the engines write pictures for the view.
    libyuv::I420ToRGB24(image.y.data(), image.y_stride, image.u.data(), image.uv_stride, image.v.data(),
                        image.uv_stride, rgb.data(), 320 * 3, 320, -240);
    PictureStamp stamp;
    // The true flag matches that bottom-up layout; the same bytes read with false must fail below.
    ASSERT_TRUE(SyntheticVideo::ReadStamp(rgb.data(), 320, 240, 320 * 3, true, &stamp)) << tag;
    EXPECT_EQ(stamp.tag, tag);
    EXPECT_EQ(stamp.frame, 70001 & 0xffff);
    // Upside down it does not read as a stamp.
    EXPECT_FALSE(SyntheticVideo::ReadStamp(rgb.data(), 320, 240, 320 * 3, false, &stamp)) << tag;
  }
  uint8_t a[3], b[3];
  SyntheticVideo::UserColour(2002, a);
  SyntheticVideo::UserColour(2003, b);
  // Neighbouring user ids must get different colours.
  EXPECT_NE(std::vector<uint8_t>(a, a + 3), std::vector<uint8_t>(b, b + 3));

  // Goertzel power of each user's tone in a mix of two.
  ToneMixer mixer(16000, 2);
  // 1600 frames of two interleaved channels, 0.1 s at 16000 Hz.
  std::vector<int16_t> pcm(1600 * 2);
  mixer.Mix({2002, 2003}, 1600, pcm.data());
  auto power = [&](double hz) {
    // Goertzel with k = 2cos(2πf/16000), run over even indices only, so only the first channel is
    // measured. The final line gives the power at f.
    double k = 2 * std::cos(6.283185307179586 * hz / 16000), s1 = 0, s2 = 0;
    for (size_t i = 0; i < pcm.size(); i += 2) {
      double s = pcm[i] + k * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
  };
  // The weaker of the two mixed tones must be over 100 times the power at user 2004's tone, which
  // is not in the mix.
  double mine = std::min(power(ToneMixer::ToneHz(2002)), power(ToneMixer::ToneHz(2003)));
  double other = power(ToneMixer::ToneHz(2004));
  EXPECT_GT(mine, 100 * other);
  EXPECT_NE(ToneMixer::ToneHz(2002), ToneMixer::ToneHz(2003));
}
