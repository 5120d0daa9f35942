// A stand-in for the application's main thread: tasks posted from any thread
// run when the test thread pumps the queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <algorithm>
#include <functional>
#include <mutex>

class MainQueue {
 public:
  std::function<void(std::function<void()>)> dispatcher() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      wake_.notify_all();
    };
  }

  // Runs posted tasks until `done` holds or the timeout passes; returns `done()`.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      std::unique_lock lock(mutex_);
      // Wakes now and then: `done` may also change on other threads.
      auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
      if (!wake_.wait_until(lock, slice, [&] { return !tasks_.empty(); })) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        continue;
      }
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
};
