// The chunk queue: byte order across chunk boundaries, partial reads, chunk
// reuse, and one producer with one consumer at full speed.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Util/RingBuffer.h"

using zarn::CRingBuffer;

namespace {

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((seed + i) * 2654435761u >> 24);
  return v;
}

}  // namespace

TEST(RingBuffer, KeepsOrderAcrossChunks) {
  CRingBuffer<> q;
  std::vector<uint8_t> in = Pattern(2500, 1);
  size_t written = 0;
  ASSERT_TRUE(q.Write(in.data(), in.size(), &written));
  EXPECT_EQ(written, 2500u);
  EXPECT_EQ(q.Size(), 2500u);
  EXPECT_EQ(q.ChunksAllocated(), 3u) << "two full chunks and 452 bytes of a third";

  // Reads of odd sizes cross both boundaries.
  std::vector<uint8_t> out;
  for (size_t step : {1000u, 300u, 777u, 423u}) {
    std::vector<uint8_t> part(step);
    size_t got = 0;
    EXPECT_TRUE(q.Read(part.data(), step, &got)) << step;
    EXPECT_EQ(got, step);
    out.insert(out.end(), part.begin(), part.end());
  }
  EXPECT_EQ(out, in);
  EXPECT_EQ(q.Size(), 0u);
}

TEST(RingBuffer, ShortAndEmptyReads) {
  struct Case {
    const char* name;
    size_t hold;  // bytes written first
    size_t ask;
    size_t got;
    bool result;
  } cases[] = {
      {"empty queue", 0, 10, 0, false},
      {"more than a partly filled chunk holds", 100, 200, 100, false},
      {"more than an exactly full chunk holds", 1024, 2000, 1024, false},
      {"more than two full chunks hold", 2048, 3000, 2048, false},
      {"exactly what is there", 1500, 1500, 1500, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRingBuffer<> q;
    std::vector<uint8_t> in = Pattern(c.hold, 7);
    if (c.hold) q.Write(in.data(), in.size());
    std::vector<uint8_t> out(c.ask, 0xEE);
    size_t got = 99;
    EXPECT_EQ(q.Read(out.data(), c.ask, &got), c.result);
    EXPECT_EQ(got, c.got);
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + static_cast<long>(c.got), out.begin()));
    EXPECT_EQ(q.Size(), c.hold - c.got);
  }
}

TEST(RingBuffer, ReadOutChunksAreReused) {
  CRingBuffer<> q;
  std::vector<uint8_t> block = Pattern(1024, 3);
  std::vector<uint8_t> out(1024);
  q.Write(block.data(), block.size());
  q.Write(block.data(), block.size());
  ASSERT_EQ(q.ChunksAllocated(), 2u);
  ASSERT_TRUE(q.Read(out.data(), out.size()));
  // The first chunk was left at the head until it had a successor; the next
  // read passes it and it goes to the free list.
  ASSERT_TRUE(q.Read(out.data(), 10));
  q.Write(block.data(), block.size());
  EXPECT_EQ(q.ChunksAllocated(), 2u) << "the third chunk came from the free list";
  EXPECT_EQ(q.Size(), 1024u - 10u + 1024u);

  // Steady use: the same blocks in and out; after a few rounds, no new chunk.
  auto round = [&] {
    q.Write(block.data(), 700);
    ASSERT_TRUE(q.Read(out.data(), 700));
  };
  for (int i = 0; i < 10; ++i) round();
  size_t warm = q.ChunksAllocated();
  for (int i = 0; i < 1000; ++i) round();
  EXPECT_EQ(q.ChunksAllocated(), warm);
  EXPECT_LE(warm, 4u);
}

TEST(RingBuffer, ProducerAndConsumerThreadsAllocateNothingAfterWarmUp) {
  CRingBuffer<> q;
  const size_t kTotal = 8u << 20;
  std::vector<uint8_t> source = Pattern(kTotal, 11);
  // At most kMaxLag bytes (plus one write) are in flight, so every chunk after
  // the first few dozen must come from the free list.
  const size_t kMaxLag = 16 * 1024;
  std::atomic<size_t> consumed{0};
  std::thread producer([&] {
    size_t at = 0;
    size_t sizes[] = {1, 333, 1024, 1500, 4096, 7};
    for (int i = 0; at < kTotal; ++i) {
      size_t n = std::min(sizes[i % 6], kTotal - at);
      while (at - consumed.load() > kMaxLag) std::this_thread::yield();
      q.Write(source.data() + at, n);
      at += n;
    }
  });
  std::vector<uint8_t> sink(kTotal);
  size_t at = 0;
  size_t sizes[] = {900, 1, 2048, 64, 5000};
  for (int i = 0; at < kTotal; ++i) {
    size_t got = 0;
    q.Read(sink.data() + at, std::min(sizes[i % 5], kTotal - at), &got);
    at += got;
    consumed.store(at);
    if (got == 0) std::this_thread::yield();
  }
  producer.join();
  EXPECT_TRUE(sink == source) << "byte-exact first in, first out";
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_LE(q.ChunksAllocated(), (kMaxLag + 4096) / 1024 + 3) << "8 MB went through a few dozen chunks";
}
