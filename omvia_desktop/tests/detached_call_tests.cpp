// Blocking calls on a thread of their own: the event loop runs while they
// wait, a bounded wait gives up without stopping them, and their late result
// or their failure still arrives.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "../../omvia_native/tests/run_task.h"
#include "detached_call.h"
#include "signaling_test_client.h"

using namespace omvia::app;
using namespace std::chrono_literals;
using test_support::runTask;

namespace {

// Holds a call until released, as a sound server that does not answer.
struct Gate {
  void wait() {
    std::unique_lock lock(mutex);
    entered = true;
    // The predicate lets a call that arrives after release() pass at once; the gate does not close
    // again.
    opened.wait(lock, [this] { return open; });
  }
  bool reached() {
    std::lock_guard lock(mutex);
    return entered;
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  bool entered = false;
};

}  // namespace

TEST(DetachedCall, AHeldCallNeitherStopsTheEventLoopNorLosesItsLateResult) {
  auto gate = std::make_shared<Gate>();
  QFuture<int> call = startDetached<int>([gate] {
    gate->wait();
    return 42;
  });
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(20);
  EXPECT_FALSE(runTask(finishedWithin(call, 300ms))) << "the held call counted as finished";
  // 300 ms hold about fifteen ticks of 20 ms. Asking for three leaves room for a loaded machine,
  // while a blocked loop would give none.
  EXPECT_GE(ticks, 3) << "the event loop stood still while the call was held";

  QObject context;
  int late = 0;
  // Attached only after the bounded wait gave up, which shows that the future still works. With a
  // context object the continuation runs on that object's thread, so late is written from the
  // event loop and not from the call's thread.
  call.then(&context, [&](int value) { late = value; });
  gate->release();
  EXPECT_TRUE(feedwire::testing::waitUntil([&] { return late == 42; }, 5000)) << "the late result was lost";
}

TEST(DetachedCall, AFailureReachesTheCaller) {
  QFuture<int> call = startDetached<int>([]() -> int { throw std::runtime_error("no sound server"); });
  // A call that throws counts as finished too; the exception is kept in the future and thrown
  // again by result().
  ASSERT_TRUE(runTask(finishedWithin(call, 5s)));
  try {
    call.result();
    FAIL() << "the failure was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no sound server");
  }
}

TEST(LatestDetachedCall, CallsRunOneAfterAnotherAndOnesSupersededBeforeTheyBeganAreSkipped) {
  LatestDetachedCall calls;
  auto gate = std::make_shared<Gate>();
  std::mutex mutex;
  std::vector<int> ran;
  auto call = [&](int n) {
    return calls.start<int>([&, gate, n] {
      if (n == 1) gate->wait();
      std::lock_guard lock(mutex);
      ran.push_back(n);
      return n;
    });
  };
  QFuture<std::optional<int>> first = call(1);
  // Call 1 must have begun before 2 and 3 are made, or it could be superseded itself. Then 3
  // replaces the waiting 2: the first gives 1, the second gives nullopt without running, the third
  // gives 3, and ran ends as {1, 3}.
  ASSERT_TRUE(feedwire::testing::waitUntil([&] { return gate->reached(); }, 5000));
  QFuture<std::optional<int>> second = call(2);
  QFuture<std::optional<int>> third = call(3);
  EXPECT_FALSE(runTask(finishedWithin(third, 200ms))) << "the last call overtook a held one";
  gate->release();
  ASSERT_TRUE(runTask(finishedWithin(first, 5s)));
  ASSERT_TRUE(runTask(finishedWithin(second, 5s)));
  ASSERT_TRUE(runTask(finishedWithin(third, 5s)));
  EXPECT_EQ(first.result(), 1);
  EXPECT_EQ(second.result(), std::nullopt) << "a superseded call ran";
  EXPECT_EQ(third.result(), 3);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}
