// Memory block, growable buffer and byte ring.
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ServiceUtil/MemBuffer.h"
#include "ServiceUtil/MemHandler.h"
#include "ServiceUtil/MemRingBuffer.h"

using namespace zarn;

namespace {

// Builds n bytes counting up from start, wrapping through the uint8_t cast, so Seq(3, 254) gives
// 254, 255, 0; each test picks a different start so bytes that land in the wrong place fail the
// comparisons.
std::vector<uint8_t> Seq(int n, uint8_t start) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(start + i);
  return v;
}

// Drains everything the ring reports as available in a single Read and expects the full count
// back, so callers compare the whole remaining content in one go and the ring is left empty.
std::vector<uint8_t> ReadAll(CMemRingBuffer& ring) {
  std::vector<uint8_t> out(static_cast<size_t>(ring.Available()));
  EXPECT_EQ(ring.Read(out.data(), static_cast<int32_t>(out.size())), static_cast<int32_t>(out.size()));
  return out;
}

}  // namespace

// Reallocate on a block made with 16 must give a 16-aligned pointer both at first and after
// growing to 1 MiB, and the 100 bytes written before growing must still be there afterwards.
TEST(MemHandler, AlignedBlocksStayAlignedAndKeepContentWhenGrowing) {
  CMemHandler block(16);
  uint8_t* p = block.Reallocate(100);
  ASSERT_NE(p, nullptr);
  // Alignment is checked on the address itself: a pointer value divisible by 16.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  for (int i = 0; i < 100; ++i) p[i] = static_cast<uint8_t>(i);
  p = block.Reallocate(1 << 20);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(block.Size(), 1 << 20);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], i);
}

// A negative size makes Reallocate return null; the expectations require that failure to leave the
// earlier pointer, its size of 64 and its content in place.
TEST(MemHandler, FailedReallocationKeepsTheOldBlock) {
  CMemHandler block;
  uint8_t* p = block.Reallocate(64);
  ASSERT_NE(p, nullptr);
  p[0] = 42;
  EXPECT_EQ(block.Reallocate(-1), nullptr);
  EXPECT_EQ(block.Data(), p);
  EXPECT_EQ(block.Size(), 64);
  EXPECT_EQ(block.Data()[0], 42);
}

// Capacity moves in whole 8192-byte steps: 8193 needs two steps (16384), 1 then 100 stays at one
// step, and 20000 needs three (24576) and keeps them when the size then drops to 10. A size of 0
// takes no step at all, and Resize never moves the position.
TEST(MemBuffer, ResizeRoundsCapacityToWholeSteps) {
  struct Case {
    int32_t first, second, capacity;
  } cases[] = {{8192, 8192, 8192}, {8192, 8193, 16384}, {1, 100, 8192}, {0, 0, 0}, {20000, 10, 24576}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    CMemBuffer b;
    ASSERT_TRUE(b.Resize(c.first));
    ASSERT_TRUE(b.Resize(c.second));
    EXPECT_EQ(b.Capacity(), c.capacity);
    EXPECT_EQ(b.Size(), c.second);
    EXPECT_EQ(b.Position(), 0);
  }
}

// Writes advance the position and stretch the size only when they pass its end.
TEST(MemBuffer, WriteMovesPositionAndGrowsSizeZerosWithoutSource) {
  CMemBuffer b;
  auto a = Seq(10, 1);
  EXPECT_EQ(b.Write(a.data(), 10), 10);
  // A null source still writes: 16 zero bytes follow the 10 copied ones, so position and size both
  // reach 26.
  EXPECT_EQ(b.Write(nullptr, 16), 16);
  EXPECT_EQ(b.Position(), 26);
  EXPECT_EQ(b.Size(), 26);
  for (int i = 10; i < 26; ++i) EXPECT_EQ(b.Data()[i], 0);

  // Rewriting inside the used part leaves the size alone.
  EXPECT_EQ(b.SetPosition(5), 5);
  // Three bytes at position 5 overwrite bytes 5 to 7 only, so the size stays 26 and byte 5 now
  // holds a[0], which is 1.
  EXPECT_EQ(b.Write(a.data(), 3), 3);
  EXPECT_EQ(b.Size(), 26);
  EXPECT_EQ(b.Data()[5], 1);

  // Past the capacity the storage grows and the content survives.
  auto big = Seq(9000, 7);
  b.SetPosition(26);
  // 26 + 9000 = 9026 bytes pass one 8192 step, so capacity becomes two steps (16384), and byte 0
  // from the first write must survive the move.
  EXPECT_EQ(b.Write(big.data(), 9000), 9000);
  EXPECT_EQ(b.Capacity(), 16384);
  EXPECT_EQ(b.Data()[0], 1);
  EXPECT_EQ(b.Data()[26 + 8999], big[8999]);

  EXPECT_EQ(b.Write(a.data(), 0), 0);  // nothing to write at 9026 is fine
  CMemBuffer empty;
  EXPECT_EQ(empty.Write(a.data(), 0), 0);  // position + n == 0
  // A negative count writes nothing and reports 0.
  EXPECT_EQ(empty.Write(a.data(), -3), 0);
}

TEST(MemBuffer, SetPositionBeyondSizeIsIgnored) {
  CMemBuffer b;
  b.Write(nullptr, 10);
  // SetPosition echoes the value it was asked for even when that lies past the size; the position
  // itself stays at 10.
  EXPECT_EQ(b.SetPosition(11), 11);
  EXPECT_EQ(b.Position(), 10);
  b.SetPosition(0);
  EXPECT_EQ(b.Position(), 0);
  // The audio recorder's names for the same numbers.
  EXPECT_EQ(b.GetSize(), 0);
  // Going by these expectations, GetSize follows the position (0 here) and GetCapacity follows the
  // used size (10), and SetSize(4) moves what GetSize reports.
  EXPECT_EQ(b.GetCapacity(), 10);
  b.SetSize(4);
  EXPECT_EQ(b.GetSize(), 4);
}

// After 8192 bytes in and 100 discarded, free room is exactly 100; writing all 100 must widen the
// ring rather than fill it to the last byte, and the content must come out as a[100..] followed by
// b.
TEST(MemRingBuffer, WritingExactlyTheFreeRoomGrowsInsteadOfFilling) {
  CMemRingBuffer ring;
  auto a = Seq(8192, 0);
  ASSERT_EQ(ring.Write(a.data(), 8192), 8192);
  ASSERT_EQ(ring.Read(nullptr, 100), 100);
  // Free room is now exactly 100 bytes (the ring spans 8192).
  auto b = Seq(100, 50);
  ASSERT_EQ(ring.Write(b.data(), 100), 100);
  EXPECT_EQ(ring.Available(), 8192);
  auto out = ReadAll(ring);
  EXPECT_TRUE(std::equal(a.begin() + 100, a.end(), out.begin()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin() + 8092));
  EXPECT_EQ(ring.Available(), 0);
}

TEST(MemRingBuffer, WrappedRingWidensAndKeepsOrder) {
  CMemRingBuffer ring;
  auto first = Seq(8190, 0);
  ASSERT_EQ(ring.Write(first.data(), 8190), 8190);  // ring spans 8190
  std::vector<uint8_t> sink(8000);
  ASSERT_EQ(ring.Read(sink.data(), 8000), 8000);
  auto second = Seq(186, 100);
  // 190 bytes remain at indexes 8000 to 8189, so all 186 new bytes go to the front of the storage.
  ASSERT_EQ(ring.Write(second.data(), 186), 186);  // wraps: write index 186, read 8000
  // 4 bytes of room left between write and read; 10 more must not overwrite.
  ASSERT_EQ(ring.Available(), 376);
  auto third = Seq(7810, 200);
  // The gap from write index 186 to read index 8000 is 7814 bytes; 7810 leaves 4, so the following
  // 10-byte write has to widen the ring while unwrapping the content in order.
  ASSERT_EQ(ring.Write(third.data(), 7810), 7810);
  auto ten = Seq(10, 33);
  ASSERT_EQ(ring.Write(ten.data(), 10), 10);

  // Expected order: the unread tail of the first write, then each later write as written.
  std::vector<uint8_t> expect(first.begin() + 8000, first.end());
  expect.insert(expect.end(), second.begin(), second.end());
  expect.insert(expect.end(), third.begin(), third.end());
  expect.insert(expect.end(), ten.begin(), ten.end());
  EXPECT_EQ(ReadAll(ring), expect);
}

TEST(MemRingBuffer, ReadWithoutTargetDiscards) {
  CMemRingBuffer ring;
  auto a = Seq(50, 0);
  ring.Write(a.data(), 50);
  // A null target discards bytes instead of copying them, with the same count as a real read.
  EXPECT_EQ(ring.Read(nullptr, 20), 20);
  EXPECT_EQ(ring.Available(), 30);
  // Asking for more than is queued returns only the 30 that were there.
  EXPECT_EQ(ring.Read(nullptr, 100), 30);
  EXPECT_EQ(ring.Available(), 0);
  EXPECT_EQ(ring.Read(nullptr, 1), 0);
}

// Every write is drained by an equal read before the next, so the ring wraps over the same storage
// and must stay at one 8192-byte step after 10000 rounds.
TEST(MemRingBuffer, DrainedAsFastAsFilledNeverGrows) {
  CMemRingBuffer ring;
  auto a = Seq(255, 0);
  std::vector<uint8_t> out(255);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(ring.Write(a.data(), 255), 255);
    ASSERT_EQ(ring.Read(out.data(), 255), 255);
    ASSERT_EQ(out, a);
  }
  EXPECT_EQ(ring.ReservedSize(), 8192);
}

// Random writes and reads against a plain queue: order and content always match.
TEST(MemRingBuffer, BehavesLikeAQueueUnderRandomTraffic) {
  // A fixed seed makes the traffic, and so any failing step, the same on every run.
  std::mt19937 rng(1234);
  CMemRingBuffer ring;
  std::deque<uint8_t> model;
  uint8_t next = 0;
  for (int step = 0; step < 20000; ++step) {
    // Sizes run from 0 to 2999, so empty reads and writes are part of the traffic.
    int n = static_cast<int>(rng() % 3000);
    if (rng() % 2) {
      std::vector<uint8_t> data(static_cast<size_t>(n));
      for (auto& c : data) c = next++;
      // About one write in ten uses a null source, which the model mirrors as zero bytes.
      bool zeros = rng() % 10 == 0;
      ASSERT_EQ(ring.Write(zeros ? nullptr : data.data(), n), n);
      for (uint8_t c : data) model.push_back(zeros ? 0 : c);
    } else {
      std::vector<uint8_t> out(static_cast<size_t>(n));
      int32_t got = ring.Read(out.data(), n);
      // A read returns the smaller of the amount asked for and the amount queued.
      ASSERT_EQ(got, static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), model.size())));
      for (int32_t i = 0; i < got; ++i) {
        ASSERT_EQ(out[static_cast<size_t>(i)], model.front()) << "step " << step;
        model.pop_front();
      }
    }
    ASSERT_EQ(ring.Available(), static_cast<int32_t>(model.size()));
  }
  // However far the ring grew, its reservation stays a whole number of 8192-byte steps.
  EXPECT_EQ(ring.ReservedSize() % 8192, 0);
}
