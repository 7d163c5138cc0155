// The engines' two-list task thread: order of the lists, stopping, clearing, many posters.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VideoEngine/TaskThread.h"

using zarn::TaskThread;

namespace {

// What ran, in order, and on which thread.
class Journal {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(lock_);
    entries_.push_back(entry);
    threads_.push_back(GetCurrentThreadId());
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(lock_);
    return entries_;
  }
  std::vector<DWORD> Threads() {
    std::lock_guard<std::mutex> lock(lock_);
    return threads_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> entries_;
  std::vector<DWORD> threads_;
};

// A task that holds the thread until Open().
class Gate {
 public:
  TaskThread::Task Hold(Journal& journal, const std::string& name) {
    return [this, &journal, name] {
      entered_.set_value();
      opened_.wait();
      journal.Add(name);
    };
  }
  void WaitEntered() { ASSERT_EQ(entered_future_.wait_for(std::chrono::seconds(10)), std::future_status::ready); }
  void Open() { open_.set_value(); }

 private:
  std::promise<void> entered_;
  std::future<void> entered_future_ = entered_.get_future();
  std::promise<void> open_;
  std::shared_future<void> opened_ = open_.get_future().share();
};

struct Posting {
  const char* name;
  TaskThread::TaskList list;
  bool append;
};

struct OrderCase {
  const char* what;
  std::vector<Posting> posts;
  std::vector<std::string> expected;
};

}  // namespace

TEST(EngineTaskThread, RunsListsInOrder) {
  const TaskThread::TaskList N = TaskThread::kNormalList;
  const TaskThread::TaskList P = TaskThread::kPriorityList;
  const OrderCase cases[] = {
      {"appended normal tasks run first in, first out",
       {{"a", N, true}, {"b", N, true}, {"c", N, true}},
       {"a", "b", "c"}},
      {"a task put at the front runs next", {{"a", N, true}, {"b", N, false}, {"c", N, false}}, {"c", "b", "a"}},
      {"priority tasks run before normal ones",
       {{"n1", N, true}, {"p1", P, true}, {"n2", N, true}, {"p2", P, true}},
       {"p1", "p2", "n1", "n2"}},
      {"front and back of the priority list",
       {{"p1", P, true}, {"p2", P, false}, {"n1", N, false}, {"p3", P, true}},
       {"p2", "p1", "p3", "n1"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    Journal journal;
    TaskThread thread(TaskThread::kDrain);
    // Queued before the thread starts, so every task waits when the first runs.
    for (const Posting& p : c.posts) {
      std::string name = p.name;
      ASSERT_TRUE(thread.Post([&journal, name] { journal.Add(name); }, p.list, p.append));
    }
    ASSERT_TRUE(thread.Start());
    thread.Stop();
    EXPECT_EQ(journal.Entries(), c.expected);
  }
}

TEST(EngineTaskThread, PriorityTaskPostedWhileNormalTasksWaitRunsNext) {
  Journal journal;
  Gate gate;
  TaskThread thread(TaskThread::kDrain);
  ASSERT_TRUE(thread.Start());
  thread.Post(gate.Hold(journal, "busy"));
  gate.WaitEntered();
  thread.Post([&] { journal.Add("n1"); });
  thread.Post([&] { journal.Add("n2"); });
  thread.Post([&] { journal.Add("p1"); }, TaskThread::kPriorityList);
  gate.Open();
  thread.Stop();
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"busy", "p1", "n1", "n2"}));
}

TEST(EngineTaskThread, DrainStopRunsQueuedWorkThenRefusesPosts) {
  Journal journal;
  Gate gate;
  TaskThread thread(TaskThread::kDrain);
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(thread.Start());  // a running thread is not started twice
  thread.Post(gate.Hold(journal, "busy"));
  gate.WaitEntered();
  for (const char* name : {"a", "b", "c"}) thread.Post([&journal, name] { journal.Add(name); });
  std::thread stopper([&] { thread.Stop(); });
  // Stop has begun once posting fails; the queued work is still waiting.
  while (thread.Post([] {})) Sleep(1);
  gate.Open();
  stopper.join();

  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"busy", "a", "b", "c"}));
  std::vector<DWORD> threads = journal.Threads();
  for (DWORD id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), GetCurrentThreadId());

  EXPECT_FALSE(thread.Post([&] { journal.Add("after"); }));
  EXPECT_FALSE(thread.Start());  // no restart
  thread.Stop();                 // a second stop does nothing
  EXPECT_EQ(journal.Entries().size(), 4u);
}

TEST(EngineTaskThread, AtOnceStopDropsWaitingTasks) {
  Journal journal;
  Gate gate;
  TaskThread thread(TaskThread::kAtOnce);
  ASSERT_TRUE(thread.Start());
  thread.Post(gate.Hold(journal, "busy"));
  gate.WaitEntered();
  thread.Post([&] { journal.Add("a"); });
  thread.Post([&] { journal.Add("p"); }, TaskThread::kPriorityList);
  std::thread stopper([&] { thread.Stop(); });
  while (thread.Post([] {})) Sleep(1);
  gate.Open();
  stopper.join();
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"busy"}));
}

TEST(EngineTaskThread, StopOfAThreadNeverStartedDropsItsTasks) {
  std::atomic<int> ran{0};
  TaskThread thread(TaskThread::kDrain);
  thread.Post([&] { ++ran; });
  thread.Stop();
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(thread.Start());
}

// Clearing the normal list while the thread is busy must not leave wake-ups for
// the dropped tasks behind: the thread stays alive for the work posted after the
// clear, with or without a stop.
TEST(EngineTaskThread, ClearedTasksDoNotEndTheThread) {
  Journal journal;
  Gate gate;
  TaskThread thread(TaskThread::kDrain);
  ASSERT_TRUE(thread.Start());
  thread.Post(gate.Hold(journal, "busy"));
  gate.WaitEntered();
  thread.Post([&] { journal.Add("dropped1"); });
  thread.Post([&] { journal.Add("dropped2"); });
  thread.Post([&] { journal.Add("priority"); }, TaskThread::kPriorityList);
  thread.ClearTasks();
  gate.Open();
  // Let the thread come back for more with only stale wake-ups around.
  while (journal.Entries().size() < 2) Sleep(1);
  Sleep(100);

  std::promise<void> ran;
  thread.Post([&] {
    journal.Add("later");
    ran.set_value();
  });
  ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the thread ended after the clear";

  // The engines' destructor sequence: clear, post the release work, stop.
  Gate gate2;
  thread.Post(gate2.Hold(journal, "busy2"));
  gate2.WaitEntered();
  thread.Post([&] { journal.Add("dropped3"); });
  thread.ClearTasks();
  gate2.Open();
  while (journal.Entries().size() < 4) Sleep(1);
  Sleep(50);
  thread.Post([&] { journal.Add("release"); });
  thread.Stop();

  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"busy", "priority", "later", "busy2", "release"}));
}

TEST(EngineTaskThread, PostsFromManyThreadsAllRunOneAtATimeInEachPostersOrder) {
  constexpr int kPosters = 8;
  constexpr int kPerPoster = 2000;
  TaskThread thread(TaskThread::kDrain);
  ASSERT_TRUE(thread.Start());

  std::vector<int> last(kPosters, -1);  // touched only on the task thread
  std::atomic<int> in_flight{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> out_of_order{0};
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPerPoster; ++i) {
        // Half the posters use the priority list: each list keeps its own order.
        TaskThread::TaskList list = p % 2 ? TaskThread::kPriorityList : TaskThread::kNormalList;
        thread.Post(
            [&, p, i] {
              if (in_flight.fetch_add(1) != 0) ++overlaps;
              if (last[p] != i - 1) ++out_of_order;
              last[p] = i;
              ++ran;
              in_flight.fetch_sub(1);
            },
            list);
      }
    });
  }
  for (std::thread& t : posters) t.join();
  thread.Stop();
  EXPECT_EQ(ran, kPosters * kPerPoster);
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(out_of_order, 0);
}

TEST(EngineTaskThread, TasksMayPostToTheirOwnThreadAndAThrowingTaskIsContained) {
  Journal journal;
  TaskThread thread(TaskThread::kDrain);
  thread.Post([&] {
    journal.Add("outer");
    thread.Post([&] { journal.Add("inner"); });
  });
  thread.Post([] { throw std::runtime_error("task fault"); });
  thread.Post([&] { journal.Add("after throw"); });
  ASSERT_TRUE(thread.Start());
  // The inner task is queued by the time the outer one has run; wait for it before stopping.
  while (journal.Entries().size() < 3) Sleep(1);
  thread.Stop();
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"outer", "after throw", "inner"}));
}

TEST(EngineTaskThread, StopFromItsOwnTaskDoesNotHang) {
  Journal journal;
  TaskThread thread(TaskThread::kDrain);
  thread.Post([&] {
    thread.Stop();
    journal.Add("stopped inside");
  });
  thread.Post([&] { journal.Add("queued before"); });
  ASSERT_TRUE(thread.Start());
  while (journal.Entries().size() < 2) Sleep(1);
  EXPECT_FALSE(thread.Post([&] { journal.Add("after"); }));
  thread.Stop();  // joins the thread, which ended on its own
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"stopped inside", "queued before"}));
}
