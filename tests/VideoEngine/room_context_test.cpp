// The room and user registry: bare ids, user types, stamps, non-use devices,
// stream switches, clearing, and use from several threads at once.
#include <algorithm>
#include <atomic>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VideoEngine/RoomContext.h"

using zarn::CRoomContext;
using zarn::PushStreamOption;

namespace {

RoomUserInfo User(const std::string& id, int type, bool sex = true) {
  RoomUserInfo user;
  user.id = id;
  user.type = type;
  user.sex = sex;
  return user;
}

void SetPulls(CRoomContext& room, const std::vector<PullStreamOption>& options) {
  TArrary<PullStreamOption> array(static_cast<int>(options.size()));
  for (size_t i = 0; i < options.size(); ++i) *array.At(static_cast<int>(i)) = options[i];
  room.SetPullStreams(array, array.Count());
}

std::string Describe(const std::vector<PullStreamOption>& options) {
  std::string out;
  for (const PullStreamOption& o : options) out += o.userId + ":" + (o.audio ? "a" : "-") + (o.video ? "v" : "-") + " ";
  return out;
}

}  // namespace

TEST(RoomContext, BareUserIdCutsAtTheLastUnderscoreOfTwoNonBlankParts) {
  struct Case {
    const char* id;
    const char* bare;
  } const cases[] = {
      {"1001_abc", "1001"},
      {"1001_true", "1001"},
      {"a_b_c", "a_b"},
      {"1001", "1001"},
      {"", ""},
      {"_", "_"},
      {"_a", "_a"},
      {"a_", "a_"},
      {"a__", "a"},
      {"__a", "_"},
      {"a_b_", "a"},
      {"10 01_a", "10 01_a"},
      {"1001_a b", "1001_a b"},
      {"1001\t_x", "1001\t_x"},
      {"x_\n", "x_\n"},
      {"a_b", "a"},
  };
  // The rule as a regular expression, as a second opinion on every case.
  const std::regex pattern("(\\S+)_(\\S+)");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("id \"") + c.id + "\"");
    std::smatch m;
    std::string id = c.id;
    std::string by_regex = std::regex_match(id, m, pattern) ? m[1].str() : id;
    EXPECT_EQ(CRoomContext::BareUserId(c.id), c.bare);
    EXPECT_EQ(by_regex, c.bare);
  }

  // A long id from the host is no trouble.
  std::string long_id(200000, '7');
  EXPECT_EQ(CRoomContext::BareUserId(long_id + "_x"), long_id);

  CRoomContext room;
  room.SetUserId("1001_abc");
  EXPECT_EQ(room.GetUserId(true), "1001_abc");
  EXPECT_EQ(room.GetUserId(false), "1001");
}

TEST(RoomContext, UserTypesAndSex) {
  const std::pair<int, int> map[] = {{0, 2}, {1, 1}, {2, 0}, {3, 0}, {4, 4}, {5, 3}, {7, 0}, {-1, 0}};
  for (const auto& m : map) EXPECT_EQ(CRoomContext::MapUserType(m.first), m.second) << "host type " << m.first;

  CRoomContext room;
  room.SetUsers({User("1001", 1, true), User("2002", 2, false)});
  room.SetUsers({User("1001", 4)});  // known users keep their record
  room.AddUser("2002", 3);
  room.AddUser("3003", 3);
  EXPECT_EQ(room.GetUserType("1001"), 1);
  EXPECT_EQ(room.GetUserType("2002"), 2);
  EXPECT_EQ(room.GetUserType("3003"), 3);
  EXPECT_EQ(room.GetUserType("9999"), 0);
  EXPECT_EQ(room.GetUserType(""), 0);  // no own user yet
  room.SetUserId("2002_true");
  EXPECT_EQ(room.GetUserType(""), 2);  // the own bare id

  EXPECT_EQ(room.IsUserFemale("1001"), 0);
  EXPECT_EQ(room.IsUserFemale("2002"), 1);
  EXPECT_EQ(room.IsUserFemale("9999"), -1);
}

TEST(RoomContext, UserStampsGateReportsByTheLeastGap) {
  CRoomContext room;
  struct Step {
    const char* user;
    uint64_t stamp;
    bool expected;
  } const steps[] = {
      {"", 5000, false},                           // no user
      {"u", 100000, false},                        // first stamp is stored only
      {"u", 109999, false},                        // 9999 ms later
      {"u", 110000, true},                         // 10000 ms after the stored one
      {"u", 119999, false}, {"v", 119999, false},  // users are apart
      {"u", 50, true},                             // an older stamp wraps to a large gap
      {"u", 60, false},
  };
  for (const Step& s : steps)
    EXPECT_EQ(room.UpdateUserStamp(s.user, s.stamp, 10000), s.expected) << s.user << " at " << s.stamp;
}

TEST(RoomContext, NonuseDevicesAreAddedByExactPiecesOnly) {
  CRoomContext room;
  EXPECT_TRUE(room.IsDetectDevice(1 | 2 | 4));
  room.SetNonuseDevices("Mic|mic |camera ");
  EXPECT_TRUE(room.IsDetectDevice(1 | 2 | 4));
  room.SetNonuseDevices("mic|camera");
  EXPECT_FALSE(room.IsDetectDevice(2));
  EXPECT_FALSE(room.IsDetectDevice(4));
  EXPECT_TRUE(room.IsDetectDevice(1));
  room.SetNonuseDevices("speaker");
  room.SetNonuseDevices("");
  room.Clear();
  EXPECT_FALSE(room.IsDetectDevice(1));
  EXPECT_FALSE(room.IsDetectDevice(2));
}

TEST(RoomContext, PullStreamsMergeByUserAndListEveryRemoteUser) {
  CRoomContext room;
  // Without an own id, options without a user id are skipped.
  SetPulls(room, {{"", true, true}, {"77", false, true}});
  EXPECT_EQ(Describe(room.GetRemoteUsers()), "77:-v ");

  room.SetUserId("1001_x");
  room.SetUsers({User("1001", 1), User("3003", 2), User("2002", 2), User("77", 2)});
  SetPulls(room, {{"77", true, false}, {"5005", true, true}});
  // Stored options first, then announced users without one, in id order; never the own user.
  EXPECT_EQ(Describe(room.GetRemoteUsers()), "77:a- 5005:av 2002:-- 3003:-- ");

  EXPECT_EQ(Describe({room.GetPullStream("3003")}), "3003:-- ");
  EXPECT_EQ(Describe({room.GetPullStream("4242")}), "4242:-- ");
  EXPECT_EQ(Describe({room.GetPullStream("77")}), "77:a- ");

  // With an own id, an option without a user id is kept as given.
  SetPulls(room, {{"", false, true}});
  EXPECT_EQ(Describe(room.GetRemoteUsers()), "77:a- 5005:av 2002:-- 3003:-- :-v ");

  // A count beyond the array stops at its end.
  TArrary<PullStreamOption> one(1);
  one.At(0)->userId = "2002";
  one.At(0)->video = true;
  room.SetPullStreams(one, 5);
  EXPECT_EQ(Describe({room.GetPullStream("2002")}), "2002:-v ");
}

TEST(RoomContext, ClearKeepsLessonPlanAndNonuseDevices) {
  CRoomContext room;
  room.SetUserId("1001_a");
  room.SetRoomId("room-9");
  room.SetLessonPlanId("plan-3");
  room.SetTimeOffset(-250);
  room.SetUsers({User("2002", 2)});
  room.SetPushStream({true, true});
  SetPulls(room, {{"2002", true, true}});
  room.UpdateUserStamp("2002", 1000, 10);
  room.SetNonuseDevices("speaker");

  room.Clear();
  EXPECT_EQ(room.GetUserId(true), "");
  EXPECT_EQ(room.GetRoomId(), "");
  EXPECT_EQ(room.GetLessonPlanId(), "plan-3");
  EXPECT_EQ(room.GetTimeOffset(), 0);
  EXPECT_EQ(room.GetUserType("2002"), 0);
  PushStreamOption push = room.GetPushStream();
  EXPECT_FALSE(push.audio);
  EXPECT_FALSE(push.video);
  EXPECT_TRUE(room.GetRemoteUsers().empty());
  EXPECT_FALSE(room.UpdateUserStamp("2002", 999999, 10));  // a first stamp again
  EXPECT_FALSE(room.IsDetectDevice(1));
}

// Host handlers, engine task threads and SDK threads use the registry at once:
// no deadlock across its four locks, and no option or user lost or doubled.
TEST(RoomContext, ReadsAndWritesFromSeveralThreads) {
  CRoomContext room;
  room.SetUserId("1_own");
  constexpr int kWriters = 4;
  constexpr int kPerWriter = 300;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        std::string id = std::to_string(1000 * (w + 1) + i);
        if (i % 2)
          room.SetUsers({User(id, 2)});
        else
          SetPulls(room, {{id, true, false}});
        room.UpdateUserStamp(id, static_cast<uint64_t>(i), 1);
      }
    });
  }
  // Readers and the other locks' users run until the writers are done.
  threads.emplace_back([&] {
    while (!done) {
      room.GetRemoteUsers();
      room.GetPullStream("1000");
      room.GetUserType("");
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; !done; ++i) {
      room.SetPushStream({i % 2 == 0, i % 3 == 0});
      room.GetPushStream();
      room.GetUserId(false);
      room.IsUserFemale("1001");
      room.SetNonuseDevices("camera");
    }
  });
  for (int w = 0; w < kWriters; ++w) threads[static_cast<size_t>(w)].join();
  done = true;
  for (size_t t = kWriters; t < threads.size(); ++t) threads[t].join();

  std::vector<PullStreamOption> remote = room.GetRemoteUsers();
  std::set<std::string> ids;
  for (const PullStreamOption& o : remote) ids.insert(o.userId);
  EXPECT_EQ(ids.size(), remote.size()) << "an option is listed twice";
  EXPECT_EQ(remote.size(), static_cast<size_t>(kWriters * kPerWriter));
  for (const PullStreamOption& o : remote) {
    int n = std::stoi(o.userId) % 1000;
    EXPECT_EQ(o.audio, n % 2 == 0) << o.userId;  // stored options keep their switches
  }

  // Clear racing with everything else finishes too.
  std::thread clearer([&] {
    for (int i = 0; i < 200; ++i) room.Clear();
  });
  std::thread user([&] {
    for (int i = 0; i < 200; ++i) {
      SetPulls(room, {{"42", true, true}});
      room.GetRemoteUsers();
      room.UpdateUserStamp("42", static_cast<uint64_t>(i), 1);
    }
  });
  clearer.join();
  user.join();
}
