// CPU time this process has used, from /proc (user and system).
#pragma once

#include <map>
#include <string>

namespace omvia_bench {

// Seconds of CPU since the process started, all threads; 0 when /proc cannot
// be read.
double processCpuSeconds();

// Seconds of CPU of the living threads, summed by thread name with its digits
// left out: "nicesrc3:src" and "nicesrc12:src" count as one "nicesrc:src".
std::map<std::string, double> threadCpuSeconds();

}  // namespace omvia_bench
