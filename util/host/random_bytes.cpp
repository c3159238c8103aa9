// The host's random source for the UUID clock sequence: getrandom, with a
// clock-and-process mix when the kernel refuses (a very old kernel or a
// sandbox without the system call).
#include "random_bytes.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace zyn::util {

bool host_random_bytes(void *target, size_t length) {
  auto *out = static_cast<uint8_t *>(target);
  size_t done = 0;
  while (done < length) {
    ssize_t n = getrandom(out + done, length - done, GRND_NONBLOCK);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (done == length) return true;
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
                 static_cast<uint64_t>(getpid()) << 17;
  for (; done < length; ++done) {
    mix = (mix ^ (mix >> 31)) * 0x9E3779B97F4A7C15ull;
    out[done] = static_cast<uint8_t>(mix >> 56);
  }
  return false;
}

}  // namespace zyn::util
