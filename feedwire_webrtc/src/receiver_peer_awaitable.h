// Awaiting the WebRTC module's completion callbacks inside a coroutine. The
// module always completes on the event loop through its dispatcher, never
// inside the call itself, so the coroutine is suspended when it resumes.
//
// The result lands in a variable of the coroutine that the caller names
// (QCoro's await_transform may await a copy of the awaiter, and g++ 12
// mishandles values returned from co_await of temporaries):
//
//   std::optional<std::string> error;
//   CompletionAwaiter<std::string> call(start, error);
//   co_await call;  // a named awaiter: no temporaries in the co_await expression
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
  CompletionAwaiter(Start start, std::optional<Result>& out) : start_(std::move(start)), out_(&out) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    std::optional<Result>* out = out_;
    start_([out, handle](Result result) {
      out->emplace(std::move(result));
      handle.resume();
    });
  }
  void await_resume() const noexcept {}

 private:
  Start start_;
  std::optional<Result>* out_;
};

}  // namespace feedwire
