// Runs a coroutine to completion from test code: spins a nested event loop
// until the task finishes (at most `timeoutMs`), then returns its result or
// rethrows its exception.
#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>

namespace test_support {

namespace detail {

template <typename T>
struct Outcome {
  bool done = false;
  std::exception_ptr error;
  std::optional<T> value;
};
template <>
struct Outcome<void> {
  bool done = false;
  std::exception_ptr error;
};

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T>& out, QEventLoop& loop) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      out.value.emplace(co_await std::move(task));
    }
  } catch (...) {
    out.error = std::current_exception();
  }
  out.done = true;
  loop.quit();
}

}  // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 15000) {
  QEventLoop loop;
  detail::Outcome<T> out;
  detail::capture(std::move(task), out, loop);
  if (!out.done) {
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!out.done) throw std::runtime_error("task did not finish in time");
  if (out.error) std::rethrow_exception(out.error);
  if constexpr (!std::is_void_v<T>) return std::move(*out.value);
}

}  // namespace test_support
