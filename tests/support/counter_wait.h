// A bounded wait for a counter another thread raises (a kernel thread, a
// signal routine): it gives up after its limit and answers whether the
// count was reached, so a test fails instead of hanging.
#pragma once
#include <unistd.h>

#include <atomic>

namespace zyntest {

// Polls `count` until it reaches `want`, for at most 20 seconds.
inline bool wait_for_count(const std::atomic<int> &count, int want) {
  for (int i = 0; i < 2000 && count.load() < want; ++i) usleep(10000);
  return count.load() >= want;
}

}  // namespace zyntest
