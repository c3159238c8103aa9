// For tests of servers that run out of descriptors: the process's soft
// descriptor limit set for one test, and the descriptors that fill it.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace zyntest {

// The soft descriptor limit, put back at the end of the scope.
class DescriptorLimit {
 public:
  DescriptorLimit() { getrlimit(RLIMIT_NOFILE, &saved_); }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit &) = delete;
  DescriptorLimit &operator=(const DescriptorLimit &) = delete;
  // False when the hard limit does not allow it.
  bool set(rlim_t soft) {
    rlimit r = saved_;
    if (soft > r.rlim_max) return false;
    r.rlim_cur = soft;
    return setrlimit(RLIMIT_NOFILE, &r) == 0;
  }
  // A soft limit `room` descriptors past the highest one open now.
  bool set_room(int room) {
    int top = 2;
    for (int fd = 3; fd < 65536 && static_cast<rlim_t>(fd) < saved_.rlim_cur; fd++)
      if (fcntl(fd, F_GETFD) >= 0) top = fd;
    return set(static_cast<rlim_t>(top + room));
  }

 private:
  rlimit saved_{};
};

// Copies of `model` taken until the limit refuses one (errno EMFILE then).
inline std::vector<int> fill_descriptors(int model) {
  std::vector<int> fillers;
  for (int fd; (fd = fcntl(model, F_DUPFD_CLOEXEC, 0)) >= 0;) fillers.push_back(fd);
  return fillers;
}

}  // namespace zyntest
