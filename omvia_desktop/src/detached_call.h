// Calls that may wait on another program without a time limit (a sound
// server's device list, say), run on a thread of their own so that the event
// loop never waits with them. Not on the shared thread pool: a call that never
// returns would hold up the program's exit there.
#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace omvia::app {

// Starts `call` on a new detached thread; its result (or its exception) in
// the future. Whatever `call` uses must outlive it.
template <class T>
QFuture<T> startDetached(std::function<T()> call) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  std::thread([promise, call = std::move(call)] {
    try {
      promise->addResult(call());
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  }).detach();
  return future;
}

// Whether `future` finished within `limit`; the event loop runs meanwhile.
template <class T>
QCoro::Task<bool> finishedWithin(QFuture<T> future, std::chrono::milliseconds limit) {
  QFutureWatcher<T> watcher;
  watcher.setFuture(future);
  if (!future.isFinished()) co_await qCoro(&watcher, &QFutureWatcherBase::finished, limit);
  co_return future.isFinished();
}

// Calls that each set the same thing (the device the sound plays on, say),
// each on a thread of its own and one after another, so that the last one
// asked for is also the last one made. A call that a newer one superseded
// before it began is skipped.
class LatestDetachedCall {
 public:
  // The call's result, or none when it was skipped.
  template <class T>
  QFuture<std::optional<T>> start(std::function<T()> call) {
    const uint64_t ticket = ++state_->latest;
    return startDetached<std::optional<T>>([state = state_, ticket, call = std::move(call)]() -> std::optional<T> {
      std::lock_guard lock(state->running);
      if (state->latest != ticket) return std::nullopt;
      return call();
    });
  }

 private:
  struct State {
    std::mutex running;
    std::atomic<uint64_t> latest{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace omvia::app
