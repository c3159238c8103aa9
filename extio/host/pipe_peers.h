// What transfers to another process through a pipe or a socket share: the
// connection to a socket that a path names, and the hold on SIGPIPE while
// such a transfer runs.
#pragma once
#include <csignal>

namespace zyn::extio {

// True when the NUL-terminated path names a socket.
bool names_socket(const char *path);

// The socket a NUL-terminated path names, connected (AF_UNIX stream,
// close-on-exec): the descriptor, or -1 with errno (ENAMETOOLONG for a path
// no socket address holds).
int connect_socket(const char *path);

// Holds SIGPIPE on this thread while it lives. A write to a peer that went
// away fails with EPIPE and raises SIGPIPE; `write_failed(errno)` takes that
// signal off again, so that it never ends the process (one already pending
// before the hold is left alone: it is not this write's).
class SigpipeHeld {
 public:
  SigpipeHeld();
  ~SigpipeHeld();
  SigpipeHeld(const SigpipeHeld &) = delete;
  SigpipeHeld &operator=(const SigpipeHeld &) = delete;
  void write_failed(int error);

 private:
  sigset_t pipe_only_{};
  sigset_t old_{};
  bool was_pending_ = false;
};

}  // namespace zyn::extio
