/*
 * Splits rows into near-equal ranges for a callback, sharing them between the calling thread and
 * short-lived helpers that are joined before return.
 */
#include "common/row_ranges.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kMostRanges = 4;

}  // namespace

int row_range_count(int rows, int min_rows) {
  const int processors = int(std::max(1u, std::thread::hardware_concurrency()));
  // With four processors and a minimum of 512, 1300 rows give 2 ranges; 500 rows give 0, raised to
  // 1.
  return std::clamp(rows / std::max(1, min_rows), 1, std::min(kMostRanges, processors));
}

void for_row_ranges(int rows, const std::function<void(int range, int first, int end)>& work, int min_rows) {
  if (rows <= 0) return;
  const int ranges = row_range_count(rows, min_rows);
  if (ranges == 1) {
    work(0, 0, rows);
    return;
  }
  // Neighbours share a bound, so no row is lost or doubled: 1030 rows in 2 ranges split at 515.
  const auto bound = [&](int k) { return int(std::int64_t(rows) * k / ranges); };
  std::vector<std::thread> helpers;
  helpers.reserve(std::size_t(ranges - 1));
  // A range whose thread cannot be had is done here, after the first.
  std::vector<int> here = {0};
  for (int k = 1; k < ranges; ++k) {
    try {
      helpers.emplace_back([&, k] { work(k, bound(k), bound(k + 1)); });
    } catch (const std::system_error&) {
      here.push_back(k);
    }
  }
  // Joins even if `work` throws on this thread; destroying a joinable std::thread would end the
  // program.
  struct JoinAll {
    std::vector<std::thread>& threads;
    ~JoinAll() {
      for (std::thread& t : threads) t.join();
    }
  } const join_all{helpers};
  for (const int k : here) work(k, bound(k), bound(k + 1));
}
