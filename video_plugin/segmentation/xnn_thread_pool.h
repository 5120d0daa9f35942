// The thread pool XNNPACK runs the segmenter's layers on: the pthreadpool
// interface (pthreadpool_create, pthreadpool_parallelize_*, ...) implemented
// on WorkerPool by xnn_thread_pool.cpp.
#pragma once

#include <cstdint>

namespace omvia {

// How many loops have run on a pool of more than one thread so far; lets
// tests see that XNNPACK's calls reach this implementation.
uint64_t PooledXnnLoops();

}  // namespace omvia
