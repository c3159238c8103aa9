// Host clocks the task manager reads: a monotonic clock for timer deadlines
// and the process's processor time.
#pragma once
#include <cstdint>

namespace zyn::tasks {

int64_t monotonic_ns();
// User and system milliseconds of the process; -1 each when unknown.
void process_cpu_ms(int64_t *user, int64_t *system);

}  // namespace zyn::tasks
