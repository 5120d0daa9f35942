#include "process_cpu.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace omvia_bench {

namespace {

struct StatLine {
  std::string name;
  double cpuSeconds = 0;
};

// The name and user plus system time of a stat(5) file; none when unreadable.
std::optional<StatLine> readStat(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // The command name in parentheses may hold spaces: count fields after it.
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields 3.. of stat(5): state is the first here; utime and stime are 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) stime = std::stoull(field);
  }
  return StatLine{line.substr(open + 1, close - open - 1), double(utime + stime) / double(sysconf(_SC_CLK_TCK))};
}

}  // namespace

double processCpuSeconds() {
  const auto stat = readStat("/proc/self/stat");
  return stat ? stat->cpuSeconds : 0;
}

std::map<std::string, double> threadCpuSeconds() {
  std::map<std::string, double> byName;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const auto stat = readStat((task.path() / "stat").string());
    if (!stat) continue;  // ended meanwhile
    std::string name = stat->name;
    name.erase(std::remove_if(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }), name.end());
    byName[name] += stat->cpuSeconds;
  }
  return byName;
}

}  // namespace omvia_bench
