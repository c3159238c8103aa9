// hapopen: a command started through the shell with a pipe to its standard
// input, for the trace and report writers that feed a command.
//
// The shell is $SHELL: a name without a "/" is looked up along PATH as the
// pipe access method does, never taken relative to the current folder (a
// planted "./sh" would run as this process); one that is not found there
// gives way to /bin/sh. The child is started by the one child start of the
// tree (default signals, an empty mask, the pipe as its standard input and
// nothing else beyond descriptors 0 to 2), and the child check reaps it once
// it has ended: nothing else waits for a trace command.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "boot_host_services.h"
#include "children_search.h"
#include "children_services.h"
#include "util_child_start.h"

namespace {

constexpr const char *kDefaultShell = "/bin/sh";

// The shell's file, in `found` (kPathBuffer bytes): false when a shell named
// by its path cannot be run.
bool shell_file(const char *shell, char *found) {
  if (shell[0] == '/') {
    const size_t n = strnlen(shell, zyn::children::kPathBuffer);
    if (n >= static_cast<size_t>(zyn::children::kPathBuffer) || access(shell, X_OK) != 0) return false;
    memcpy(found, shell, n + 1);
    return true;
  }
  if (zyn::children::find_program(shell, getenv("PATH"), found) == 0) return true;
  memcpy(found, kDefaultShell, strlen(kDefaultShell) + 1);
  return true;
}

}  // namespace

extern "C" {

int32_t hapopen(const char *command) {
  if (!command) return -1;
  const char *shell = getenv("SHELL");
  if (!shell || !*shell) shell = kDefaultShell;
  char found[zyn::children::kPathBuffer];
  // The child start reports a failed exec, but a shell that is no
  // executable file is refused before any pipe is made.
  if (!shell_file(shell, found)) return -1;

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  const int read_end = ends[0], write_end = ends[1];

  char *const argv[] = {const_cast<char *>(shell), const_cast<char *>("-c"), const_cast<char *>(command), nullptr};
  zyn::util::ChildSpawn spec;
  spec.program = found;
  spec.argv = argv;
  spec.descriptors[0] = read_end;
  spec.count = 1;
  const zyn::util::ChildStarted started = zyn::util::spawn_child(spec);
  close(read_end);
  if (started.pid < 0) {
    close(write_end);
    return -1;
  }
  zyn::children::reap_when_ended(started.pid);
  if (started.exec_error != 0) {
    close(write_end);
    return -1;
  }
  return write_end;
}

}  // extern "C"
