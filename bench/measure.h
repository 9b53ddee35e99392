// Small measuring helpers shared by the benchmarks.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace measure {

// A "kB" figure of /proc/self/status, such as "VmRSS" or "VmHWM" (the peak); -1 where there is none.
inline long status_kib(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(f, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace measure
