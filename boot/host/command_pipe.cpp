// hapopen: a command started through the shell with a pipe to its standard
// input, for the trace and report writers that feed a command.
//
// The supervisor runs several threads, so the child is started with
// posix_spawn: a forked copy of a threaded process may call nothing but
// async-signal-safe routines before exec, and the spawn does exactly the
// descriptor moves and the exec. The pipe is made close-on-exec so that no
// other child inherits it (a stray copy of the write end would keep the
// reader from ever seeing the end of its input); the spawn's dup2 onto
// descriptor 0 gives the shell its own copy without the flag.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>

#include "boot_host_services.h"

extern char **environ;

namespace {

constexpr const char *kDefaultShell = "/bin/sh";

}  // namespace

extern "C" {

int32_t hapopen(const char *command) {
  if (!command) return -1;
  const char *shell = getenv("SHELL");
  if (!shell || !*shell) shell = kDefaultShell;
  // The spawn reports a failed exec only where the C library can see it (an
  // emulator's spawn cannot): a shell that is no executable file is refused
  // before any pipe is made.
  if (access(shell, X_OK) != 0) return -1;

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  const int read_end = ends[0], write_end = ends[1];

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close(read_end);
    close(write_end);
    return -1;
  }
  // The read end itself closes at the exec; a dup2 onto itself (a read end
  // that already is descriptor 0) clears its close-on-exec flag instead.
  const bool ready = posix_spawn_file_actions_adddup2(&actions, read_end, 0) == 0;

  char *const argv[] = {const_cast<char *>(shell), const_cast<char *>("-c"), const_cast<char *>(command), nullptr};
  pid_t child;
  const bool started = ready && posix_spawn(&child, shell, &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(read_end);
  if (!started) {
    close(write_end);
    return -1;
  }
  return write_end;
}

}  // extern "C"
