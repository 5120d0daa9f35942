// A fixed set of worker threads that run a loop [0, n) in chunks together with
// the calling thread. Each thread taking part has its share of consecutive
// chunks, the same share of every job (the caller the first), so loops that
// follow each other over the same data find their part in that core's cache;
// a thread done with its share takes the last unclaimed chunks of the others.
// Chunks are claimed one at a time, so a thread that is slow to wake or
// preempted only delays its own chunk; a call returns once every chunk has
// run, without waiting for workers that took none. Workers stay awake for
// `linger` after a job in case another follows, then sleep.
// One call runs at a time; callers from other threads wait for their turn.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace omvia {

using ChunkFunction = void (*)(void* context, int begin, int end);

class WorkerPool {
 public:
  // Starts `workers` threads (at least 0); they live as long as the pool.
  // The default linger suits jobs that come in bursts from several callers:
  // a worker spinning much longer uses up the time slice the scheduler would
  // give its next chunk, and on a busy machine it is then preempted while
  // holding that chunk, stalling the whole call.
  explicit WorkerPool(int workers, std::chrono::microseconds linger = std::chrono::microseconds(30));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int workers() const { return count_; }

  // Calls fn(context, begin, end) over [0, n) on the caller and up to
  // threads - 1 idle workers, about 4 chunks per thread. `last` tells the
  // workers no job follows soon: they go to sleep at once.
  void Run(int n, int threads, ChunkFunction fn, void* context, bool last = false);

  // True on a thread while it runs a chunk of any pool.
  static bool InsideChunk();

 private:
  struct Job;
  struct Mailbox;
  struct Share;

  void RunChunks(const Job& job, int participant);
  void WorkerLoop(Mailbox& box);

  int count_ = 0;
  std::chrono::microseconds linger_;
  std::unique_ptr<Mailbox[]> boxes_;
  std::unique_ptr<std::thread[]> threads_;
  std::unique_ptr<Share[]> shares_;  // per participant: its part of the job's chunks
  std::mutex submitLock_;
  uint32_t generation_ = 0;  // guarded by submitLock_
  std::atomic<bool> stopping_{false};
  alignas(64) std::atomic<int> remaining_{0};  // chunks of the job not finished yet
};

}  // namespace omvia
