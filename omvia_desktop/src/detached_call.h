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
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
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

}  // namespace omvia::app
