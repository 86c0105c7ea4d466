// SPDX-License-Identifier: Apache-2.0
// A rescuer for a call that may wait for a reader: past its limit it frees the
// call (by draining what the call waits on) until finish(), so that a test
// fails on its timing instead of hanging.
#ifndef ZELRTP_TESTS_OVERDUE_H
#define ZELRTP_TESTS_OVERDUE_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class UnstickWhenOverdue {
 public:
  UnstickWhenOverdue(std::chrono::milliseconds limit, std::function<void()> unstick)
      : unstick_(std::move(unstick)), thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (wake_.wait_for(lock, limit, [this] { return finished_; })) return;
          overdue_ = true;
          while (!finished_) {
            lock.unlock();
            unstick_();
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return finished_; });
          }
        }) {}
  ~UnstickWhenOverdue() { finish(); }
  UnstickWhenOverdue(const UnstickWhenOverdue &) = delete;
  UnstickWhenOverdue &operator=(const UnstickWhenOverdue &) = delete;
  // Stops the rescuer; true when it had to unstick the call.
  bool finish() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      finished_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return overdue_;
  }

 private:
  std::function<void()> unstick_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  bool overdue_ = false;
  std::thread thread_;  // last, so that it starts once the rest is set up
};

// Runs fn with a rescuer behind it: true when fn returned within `limit`.
template <typename Fn>
bool finishesWithin(std::chrono::milliseconds limit, Fn fn, std::function<void()> unstick) {
  UnstickWhenOverdue rescue(limit, std::move(unstick));
  fn();
  return !rescue.finish();
}

#endif
