// CPU time this process has used, from /proc (user and system, all threads).
#pragma once

namespace omvia_bench {

// Seconds of CPU since the process started; 0 when /proc cannot be read.
double processCpuSeconds();

}  // namespace omvia_bench
