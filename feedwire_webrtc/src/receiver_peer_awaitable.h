// Awaiting the WebRTC module's completion callbacks inside a coroutine. The
// module always completes on the event loop through its dispatcher, never
// inside the call itself, so the coroutine is suspended when it resumes.
#pragma once

#include <coroutine>
#include <functional>
#include <optional>
#include <utility>

namespace feedwire {

template <class Result>
class CompletionAwaiter {
 public:
  using Start = std::function<void(std::function<void(Result)>)>;
  explicit CompletionAwaiter(Start start) : start_(std::move(start)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    start_([this, handle](Result result) {
      result_.emplace(std::move(result));
      handle.resume();
    });
  }
  Result await_resume() { return std::move(*result_); }

 private:
  Start start_;
  std::optional<Result> result_;
};

}  // namespace feedwire
