// Throughput of the chunk queue with one producer and one consumer thread,
// against a std::deque<uint8_t> under one mutex doing the same work in the
// same run. Prints MB/s of each and the ratio; not a test.
//
//   zarn-ring-buffer-bench [megabytes]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Util/RingBuffer.h"

namespace {

const size_t kBlock = 3840;  // 20 ms of 48 kHz stereo 16-bit PCM
const size_t kMaxHeld = 256 * 1024;

struct DequeQueue {
  std::mutex lock;
  std::deque<uint8_t> bytes;
  void Write(const uint8_t* p, size_t n) {
    std::lock_guard<std::mutex> l(lock);
    bytes.insert(bytes.end(), p, p + n);
  }
  size_t Read(uint8_t* p, size_t n) {
    std::lock_guard<std::mutex> l(lock);
    n = std::min(n, bytes.size());
    std::copy(bytes.begin(), bytes.begin() + static_cast<long>(n), p);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(n));
    return n;
  }
};

struct RingQueue {
  zarn::CRingBuffer<> ring;
  void Write(const uint8_t* p, size_t n) { ring.Write(p, n); }
  size_t Read(uint8_t* p, size_t n) {
    size_t got = 0;
    ring.Read(p, n, &got);
    return got;
  }
};

template <typename Queue>
double MegabytesPerSecond(size_t total) {
  Queue q;
  std::vector<uint8_t> block(kBlock), sink(kBlock);
  for (size_t i = 0; i < kBlock; ++i) block[i] = static_cast<uint8_t>(i);
  std::atomic<size_t> consumed{0};
  auto t0 = std::chrono::steady_clock::now();
  std::thread producer([&] {
    for (size_t at = 0; at < total; at += kBlock) {
      while (at - consumed.load(std::memory_order_relaxed) > kMaxHeld) std::this_thread::yield();
      q.Write(block.data(), kBlock);
    }
  });
  size_t done = 0;
  uint64_t check = 0;
  while (done < total) {
    size_t got = q.Read(sink.data(), kBlock);
    if (got == 0) {
      std::this_thread::yield();
      continue;
    }
    check += sink[0];
    done += got;
    consumed.store(done, std::memory_order_relaxed);
  }
  producer.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (check == 0xFFFFFFFFFFFFull) std::printf(" ");  // keeps the reads
  return total / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 512;
  size_t total = megabytes * 1000000 / kBlock * kBlock;
  MegabytesPerSecond<RingQueue>(total / 8);  // warm-up
  double ring = MegabytesPerSecond<RingQueue>(total);
  double deque = MegabytesPerSecond<DequeQueue>(total);
  std::printf("chunk queue:              %8.1f MB/s\n", ring);
  std::printf("std::deque under a mutex: %8.1f MB/s\n", deque);
  std::printf("ratio chunk queue / deque: %.2f\n", ring / deque);
  return 0;
}
