// Host clocks the task manager reads: a monotonic clock for timer deadlines.
#pragma once
#include <cstdint>

namespace zyn::tasks {

int64_t monotonic_ns();

}  // namespace zyn::tasks
