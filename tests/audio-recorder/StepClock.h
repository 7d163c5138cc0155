#pragma once
// A clock for the encoder thread that moves only when told to: Advance(dt)
// moves the time and lets each encoder thread run exactly one pass, so a test
// (or the benchmark) feeds the sources and steps through minutes of audio in
// milliseconds, deterministically. Release() lets the threads run free so they
// can be stopped.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "audio-recorder/AudioCapture/AudioClock.h"

namespace zarn::audio::test {

class StepClock : public IAudioClock {
 public:
  // threads: how many encoder threads pause on this clock.
  explicit StepClock(int threads = 1, double start = 1000.0) : threads_(threads), now_(start) {}

  double Now() override {
    std::lock_guard<std::mutex> lock(m_);
    return now_;
  }

  void Sleep(int) override {
    std::unique_lock<std::mutex> lock(m_);
    ++arrivals_;
    cv_.notify_all();
    const uint64_t generation = generation_;
    cv_.wait(lock, [&] { return free_ || generation_ != generation; });
    if (free_) {
      lock.unlock();
      std::this_thread::yield();
    }
  }

  // Moves the time by `seconds` and waits until every thread has run one pass
  // and paused again. False when a thread did not come back within 10 s.
  bool Advance(double seconds) {
    std::unique_lock<std::mutex> lock(m_);
    if (!WaitArrivals(lock)) return false;
    now_ += seconds;
    ++generation_;
    expected_ = arrivals_ + static_cast<uint64_t>(threads_);
    cv_.notify_all();
    return WaitArrivals(lock);
  }

  void Release() {
    std::lock_guard<std::mutex> lock(m_);
    free_ = true;
    cv_.notify_all();
  }

  // Back to stepping, for threads started after this call.
  void Hold() {
    std::lock_guard<std::mutex> lock(m_);
    free_ = false;
    expected_ = arrivals_ + static_cast<uint64_t>(threads_);
  }

 private:
  bool WaitArrivals(std::unique_lock<std::mutex>& lock) {
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return arrivals_ >= expected_; });
  }

  const int threads_;
  std::mutex m_;
  std::condition_variable cv_;
  double now_;
  uint64_t arrivals_ = 0;
  uint64_t expected_ = static_cast<uint64_t>(threads_);
  uint64_t generation_ = 0;
  bool free_ = false;
};

}  // namespace zarn::audio::test
