// Whether the owner of a name still runs: the null signal tells without
// disturbing the process.
#include <cerrno>
#include <csignal>

#include "sweeper.h"

namespace zyn::dirsweep {
namespace {

// Names of the short form carry only the low 16 bits of the id.
constexpr uint32_t kLow16Step = 0x10000;
// The first id that no longer fits a pid_t as a positive number.
constexpr uint64_t kNegativePids = 0x80000000u;

}  // namespace

bool process_alive(pid_t pid) {
  if (kill(pid, 0) == 0) return true;
  // Permission refused means the process exists and belongs to someone else.
  return errno == EPERM;
}

bool first_alive_candidate(uint32_t low16, uint32_t limit, bool (*alive)(pid_t), pid_t& found) {
  // The candidates run to the system's own bound on ids, so that no owner
  // above some fixed figure is taken for dead, but never into the negative
  // ids, which kill() reads as process groups. 64-bit arithmetic: the step
  // past the last candidate cannot wrap.
  const uint64_t end = limit < kNegativePids ? limit : kNegativePids;
  for (uint64_t candidate = low16; candidate < end; candidate += kLow16Step) {
    if (alive(static_cast<pid_t>(candidate))) {
      found = static_cast<pid_t>(candidate);
      return true;
    }
  }
  return false;
}

}  // namespace zyn::dirsweep
