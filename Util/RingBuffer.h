#pragma once
// First-in first-out byte queue made of fixed-size chunks, for one producer
// thread and one consumer thread working at the same time. Chunks that the
// consumer has emptied go to a free list and are reused by the producer, so a
// queue that is filled and drained at a steady rate allocates nothing once it
// has grown to its working size. No chunk is freed before the queue goes.
//
// Threads: Write on the producer, Read on the consumer, Size on either. They
// meet at the head of the filled list (read lock) and at the free list (free
// lock); several producers serialise on the write lock, several consumers on
// the read lock. A chunk's fill offset and successor are published by the
// producer with release stores, so the consumer sees the bytes before it sees
// them counted.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace zarn {

template <size_t ChunkSize = 1024>
class CRingBuffer {
 public:
  static constexpr size_t kChunkSize = ChunkSize;

  CRingBuffer() = default;
  ~CRingBuffer() {
    // Waits for a Write or Read still running on another thread.
    std::lock_guard<std::mutex> r(read_lock_);
    std::lock_guard<std::mutex> w(write_lock_);
    std::lock_guard<std::mutex> f(free_lock_);
  }
  CRingBuffer(const CRingBuffer&) = delete;
  CRingBuffer& operator=(const CRingBuffer&) = delete;

  // Appends length bytes; *written (when given) gets length. Always true.
  bool Write(const void* bytes, size_t length, size_t* written = nullptr) {
    std::lock_guard<std::mutex> lock(write_lock_);
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    size_t left = bytes ? length : 0;
    while (left > 0) {
      if (!write_) {
        Chunk* first = TakeChunk();
        std::lock_guard<std::mutex> head(read_lock_);
        write_ = first;
        head_ = first;
      }
      size_t fill = write_->fill.load(std::memory_order_relaxed);
      if (fill == ChunkSize) {
        Chunk* next = TakeChunk();
        next->prev = write_;
        // After this store the consumer may recycle the full chunk: it is not touched again.
        write_->next.store(next, std::memory_order_release);
        write_ = next;
        fill = 0;
      }
      size_t n = std::min(left, ChunkSize - fill);
      std::memcpy(write_->data.get() + fill, from, n);
      write_->fill.store(fill + n, std::memory_order_release);
      from += n;
      left -= n;
    }
    if (written) *written = bytes ? length : 0;
    return true;
  }

  // Removes up to length bytes from the front into destination; *read (when
  // given) gets the count copied. True only when the whole length was read.
  bool Read(void* destination, size_t length, size_t* read = nullptr) {
    std::lock_guard<std::mutex> lock(read_lock_);
    uint8_t* to = static_cast<uint8_t*>(destination);
    size_t done = 0;
    Chunk* chunk = head_;
    while (chunk && done < length) {
      size_t fill = chunk->fill.load(std::memory_order_acquire);
      size_t n = std::min(length - done, fill - chunk->read);
      if (n > 0) {
        if (to) std::memcpy(to + done, chunk->data.get() + chunk->read, n);
        chunk->read += n;
        done += n;
        continue;
      }
      // This chunk is read out. Only a full one with a successor is finished:
      // the last chunk is the producer's and stays at the head.
      Chunk* next = chunk->next.load(std::memory_order_acquire);
      if (fill != ChunkSize || !next) break;
      head_ = next;
      next->prev = nullptr;
      GiveBack(chunk);
      chunk = next;
    }
    if (read) *read = done;
    return done == length && head_ != nullptr;
  }

  // Bytes held.
  size_t Size() {
    std::lock_guard<std::mutex> lock(read_lock_);
    size_t total = 0;
    for (Chunk* c = head_; c; c = c->next.load(std::memory_order_acquire))
      total += c->fill.load(std::memory_order_acquire) - c->read;
    return total;
  }

  // Chunks allocated over the queue's life (the rest were reused).
  size_t ChunksAllocated() const { return allocated_.load(std::memory_order_relaxed); }

 private:
  struct Chunk {
    std::unique_ptr<uint8_t[]> data{new uint8_t[ChunkSize]};
    size_t read = 0;  // consumer only
    std::atomic<size_t> fill{0};
    std::atomic<Chunk*> next{nullptr};
    Chunk* prev = nullptr;
  };

  // Producer side, write lock held: a reset chunk from the free list, or a new one.
  Chunk* TakeChunk() {
    {
      std::lock_guard<std::mutex> lock(free_lock_);
      if (Chunk* c = free_) {
        free_ = c->next.load(std::memory_order_relaxed);
        c->next.store(nullptr, std::memory_order_relaxed);
        c->prev = nullptr;
        c->read = 0;
        c->fill.store(0, std::memory_order_relaxed);
        return c;
      }
    }
    owned_.push_back(std::make_unique<Chunk>());
    allocated_.fetch_add(1, std::memory_order_relaxed);
    return owned_.back().get();
  }

  // Consumer side, read lock held.
  void GiveBack(Chunk* c) {
    std::lock_guard<std::mutex> lock(free_lock_);
    c->next.store(free_, std::memory_order_relaxed);
    free_ = c;
  }

  Chunk* head_ = nullptr;  // filled list, oldest first
  std::mutex read_lock_;
  Chunk* write_ = nullptr;
  std::mutex write_lock_;
  Chunk* free_ = nullptr;
  std::mutex free_lock_;
  std::vector<std::unique_ptr<Chunk>> owned_;  // every chunk; producer side only
  std::atomic<size_t> allocated_{0};
};

}  // namespace zarn
