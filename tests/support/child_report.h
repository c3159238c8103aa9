// What the host program print_args (tests/children/print_args.c) wrote with
// "--report FILE" about how it was started: its descriptors and the signals
// it found blocked and ignored. For tests that check that a child of each
// kind starts as any program does (descriptors 0 to 2 alone, no signal
// blocked or ignored), whatever the supervisor's own state. The program's
// path comes from the target's ZYN_PRINT_ARGS (tests/children builds it).
#pragma once
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace zyntest {

struct ChildReport {
  bool read = false;
  std::vector<int> fds;
  uint64_t blocked = ~uint64_t{0}, ignored = ~uint64_t{0};
};

inline ChildReport read_child_report(const std::string &file) {
  ChildReport r;
  for (const std::string &line : lines_of(read_file(file))) {
    std::istringstream words(line);
    std::string head;
    words >> head;
    if (head == "fds:") {
      r.read = true;
      for (int fd; words >> fd;) r.fds.push_back(fd);
      std::sort(r.fds.begin(), r.fds.end());
    } else if (head == "SigBlk:" || head == "SigIgn:") {
      std::string hex;
      words >> hex;
      (head == "SigBlk:" ? r.blocked : r.ignored) = std::stoull(hex, nullptr, 16);
    }
  }
  return r;
}

// Signals this process's status shows ignored that its own kernel call can
// neither see nor change: under an emulator, host signals it keeps for
// itself while the emulated program's numbers map onto others (the host C
// library's two, which a process started by another's posix_spawn, as make
// starts its commands, finds ignored). They are the emulator's, and pass
// from it to whatever it starts; natively there are none.
inline uint64_t hidden_ignored() {
  uint64_t shown = 0;
  for (const std::string &line : lines_of(read_file("/proc/self/status")))
    if (line.rfind("SigIgn:", 0) == 0) shown = std::stoull(line.substr(7), nullptr, 16);
  uint64_t hidden = 0;
  for (int s = 1; s <= 64; ++s) {
    const uint64_t bit = uint64_t{1} << (s - 1);
    if (!(shown & bit)) continue;
    // The kernel's record: the handler comes first (x86_64 takes the
    // mask's size fourth, sparc64 a restorer fourth and the size fifth).
    alignas(8) unsigned char record[64] = {};
    void (*handler)(int) = SIG_DFL;
    if (syscall(SYS_rt_sigaction, s, nullptr, record, 8L, 8L) == 0) memcpy(&handler, record, sizeof handler);
    if (handler != SIG_IGN) hidden |= bit;
  }
  return hidden;
}

// The report as a test expects it of a child started well.
inline bool started_clean(const ChildReport &r) {
  return r.read && r.fds == std::vector<int>{0, 1, 2} && r.blocked == 0 && (r.ignored & ~hidden_ignored()) == 0;
}

// While it lives, the process starts children from a state they must not
// inherit: SIGPIPE and SIGUSR1 ignored, and the C library's own signals
// (which its sigaction refuses) ignored as in a process another's
// posix_spawn started; SIGUSR2 blocked in this thread; and a descriptor
// open without close-on-exec.
class UnfitStartState {
 public:
  UnfitStartState() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved_pipe_);
    sigaction(SIGUSR1, &ignore, &saved_usr1_);
    for (int s = 1; s < NSIG && own_count_ < kOwnMost; ++s) {
      struct sigaction look {};
      if (s == SIGKILL || s == SIGSTOP || sigaction(s, nullptr, &look) == 0 || errno != EINVAL) continue;
      Own &own = own_[own_count_++];
      own.signal = s;
      alignas(8) unsigned char ignored[sizeof own.saved] = {};
      void (*handler)(int) = SIG_IGN;
      memcpy(ignored, &handler, sizeof handler);  // the handler comes first in the kernel's record
      kernel_sigaction(s, ignored, own.saved);
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask_);
    inherited_ = open("/dev/null", O_RDONLY);
  }
  ~UnfitStartState() {
    if (inherited_ >= 0) close(inherited_);
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    for (int k = 0; k < own_count_; ++k) kernel_sigaction(own_[k].signal, own_[k].saved, nullptr);
    sigaction(SIGUSR1, &saved_usr1_, nullptr);
    sigaction(SIGPIPE, &saved_pipe_, nullptr);
  }
  UnfitStartState(const UnfitStartState &) = delete;
  UnfitStartState &operator=(const UnfitStartState &) = delete;

 private:
  // The kernel's call itself (x86_64 takes the mask's size fourth, sparc64
  // a restorer fourth and the size fifth).
  static void kernel_sigaction(int s, const void *act, void *old) {
    syscall(SYS_rt_sigaction, s, act, old, 8L, 8L);
  }
  static constexpr int kOwnMost = 4;
  struct Own {
    int signal = 0;
    alignas(8) unsigned char saved[64] = {};
  };
  struct sigaction saved_pipe_ {}, saved_usr1_ {};
  Own own_[kOwnMost];
  int own_count_ = 0;
  sigset_t saved_mask_{};
  int inherited_ = -1;
};

inline std::string describe(const ChildReport &r) {
  std::ostringstream out;
  out << "fds:";
  for (int fd : r.fds) out << ' ' << fd;
  out << std::hex << " blocked " << r.blocked << " ignored " << r.ignored << " (the emulator's own "
      << hidden_ignored() << ")";
  return out.str();
}

}  // namespace zyntest
