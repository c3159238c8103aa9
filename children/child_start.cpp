// hzexec and wzexec: a host program started as a child process of the
// supervisor, in shell mode (the shell with "-c" and the command) or split
// mode (the command cut into words), found along PATH, with a merged
// environment, optional pipes and an optional completion event that the
// child check posts when the child ends.
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include <fcntl.h>

#include <cerrno>

#include "children_internal.h"
#include "rc_common.h"
#include "rc_util.h"
#include "util_child_start.h"

extern char **environ;

namespace zyn::children {

namespace {

const char kDefaultShell[] = "/bin/ksh";
// Where the default shell is not installed, the POSIX shell stands in.
const char kFallbackShell[] = "/bin/sh";
const char kShellCommandFlag[] = "-c";
const char kStartError[] = "Error starting specified command.\n";
constexpr int kFailedExecExit = 255;

// A pipe whose two ends close on exec (so that no other child inherits
// them); 0, or -1 with both ends -1.
int32_t make_pipe(int32_t ends[2]) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    ends[0] = ends[1] = -1;
    return -1;
  }
  ends[0] = fds[0];
  ends[1] = fds[1];
  return 0;
}

// Everything a start holds until it returns.
struct StartStorage {
  char *program = nullptr;
  char *found = nullptr;
  char *command = nullptr;
  char *words = nullptr;
  char **argv = nullptr;
  char **envp = nullptr;
  int32_t in[2] = {-1, -1};
  int32_t out[2] = {-1, -1};
  ChildNotify *record = nullptr;

  ~StartStorage() {
    free_block(program);
    free_block(found);
    free_block(command);
    free_block(words);
    free_block(argv);
    free_block(envp);
  }
  void close_pipes() {
    for (int32_t fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0) close(fd);
    in[0] = in[1] = out[0] = out[1] = -1;
  }
};

// The shell of shell mode: the path given, else SHELL, else the default.
// Answers false when the name does not fit its buffer.
bool choose_shell(const char *given, int32_t given_length, char *program) {
  const int32_t n = counted_length(given, given_length);
  const char *name = nullptr;
  size_t length = 0;
  if (given && n > 0) {
    name = given;
    length = static_cast<size_t>(n);
  } else if (const char *env = getenv("SHELL"); env && *env) {
    name = env;
    length = strlen(env);
  } else {
    name = access(kDefaultShell, X_OK) == 0 ? kDefaultShell : kFallbackShell;
    length = strlen(name);
  }
  if (length >= static_cast<size_t>(kPathBuffer)) return false;
  memcpy(program, name, length);
  program[length] = '\0';
  return true;
}

}  // namespace

int32_t counted_length(const char *text, int32_t length) {
  if (!text) return 0;
  if (length < 0) {
    const size_t n = strlen(text);
    return n > INT32_MAX / 4 ? INT32_MAX / 4 : static_cast<int32_t>(n);
  }
  return length;
}

int32_t start_child(REB *reb, const char *command, int32_t command_length, int32_t shell, const char *shell_path,
                    int32_t shell_path_length, int32_t iconic, char **extra_env, int32_t *pid, int32_t *stdin_fd,
                    int32_t *stdout_fd, ChildHandler handler, ECB **event, bool own_group) {
  MemoryPool *pool = pool_of(reb);
  StartStorage s;
  s.program = static_cast<char *>(alloc_block(pool, kPathBuffer));
  s.found = static_cast<char *>(alloc_block(pool, kPathBuffer));
  if (!s.program || !s.found) return RC_NOMEM;

  const int32_t n = counted_length(command, command_length);
  // The command is always copied and terminated: a counted text need not
  // carry a NUL of its own.
  s.command = copy_text(pool, command, n);
  if (!s.command) return RC_NOMEM;
  if (shell) {
    if (!choose_shell(shell_path, shell_path_length, s.program)) return WZ_PROGRAM_NOT_FOUND;
    s.argv = static_cast<char **>(alloc_block(pool, 4 * sizeof(char *)));
    if (!s.argv) return RC_NOMEM;
    s.argv[0] = s.program;
    s.argv[1] = const_cast<char *>(kShellCommandFlag);
    s.argv[2] = s.command;
    s.argv[3] = nullptr;
  } else {
    const int32_t entries = split_vector_entries(s.command, n);
    s.argv = static_cast<char **>(alloc_block(pool, static_cast<uint64_t>(entries) * sizeof(char *)));
    s.words = static_cast<char *>(alloc_block(pool, 2 * static_cast<uint64_t>(n) + 2));
    if (!s.argv || !s.words) return RC_NOMEM;
    split_words(s.command, n, iconic, s.words, s.argv);
    const size_t length = strlen(s.argv[0]);
    if (length >= static_cast<size_t>(kPathBuffer)) return WZ_PROGRAM_NOT_FOUND;
    memcpy(s.program, s.argv[0], length + 1);
  }
  if (int32_t rc = find_program(s.program, getenv("PATH"), s.found)) return rc;

  char **envp = environ;
  if (extra_env && extra_env[0]) {
    const int32_t entries = merged_entries(environ, extra_env);
    s.envp = static_cast<char **>(alloc_block(pool, static_cast<uint64_t>(entries) * sizeof(char *)));
    if (!s.envp) return RC_NOMEM;
    merge_environment(environ, extra_env, s.envp);
    envp = s.envp;
  }

  if ((stdin_fd || shell) && make_pipe(s.in) != 0) return WZ_START_FAILED;
  if (stdout_fd && make_pipe(s.out) != 0) {
    s.close_pipes();
    return WZ_START_FAILED;
  }
  if (handler || event) setChldHandler(handler);
  if (event) {
    if (hzcompgt(event, &s.record) != 0) {
      s.close_pipes();
      return RC_NOMEM;
    }
  }

  zyn::util::ChildSpawn spec;
  spec.program = s.found;
  spec.argv = s.argv;
  spec.envp = envp;
  // The input pipe on 0; the output pipe on 1 and 2.
  spec.descriptors[0] = s.in[0];
  spec.descriptors[1] = s.out[1];
  spec.descriptors[2] = s.out[1];
  spec.count = 3;
  spec.own_group = own_group;
  spec.failure_text = stdout_fd ? kStartError : nullptr;
  spec.failure_exit = kFailedExecExit;
  const zyn::util::ChildStarted started = zyn::util::spawn_child(spec);
  if (started.pid > 0 && started.exec_error == E2BIG) {
    // The host cannot take a command (or environment) that long: nothing
    // of it ran, and the start is refused rather than reported as a child
    // that failed.
    zyn::util::reap_child(started.pid);
    s.close_pipes();
    if (s.record) free_notify(s.record);
    if (event) *event = nullptr;
    if (pid) *pid = -1;
    return WZ_COMMAND_TOO_LONG;
  }
  const int32_t child = started.pid;
  if (pid) *pid = child;
  if (child < 0) {
    s.close_pipes();
    if (s.record) free_notify(s.record);
    if (event) *event = nullptr;
    return WZ_START_FAILED;
  }
  if (s.record) {
    int32_t id = child;
    hzaddcgt(s.record, &id);
  }
  if (s.out[1] >= 0) close(s.out[1]);
  if (stdout_fd) *stdout_fd = s.out[0];
  if (s.in[0] >= 0) close(s.in[0]);
  if (stdin_fd) {
    *stdin_fd = s.in[1];
  } else if (s.in[1] >= 0) {
    // Only the shell flag made the input pipe: the child reads end of file.
    close(s.in[1]);
  }
  return 0;
}

}  // namespace zyn::children

using namespace zyn::children;

extern "C" {

int32_t hzexec(REB *reb, const char *command, int32_t command_length, int32_t shell, const char *shell_path,
               int32_t shell_path_length, int32_t iconic, char **extra_env, int32_t *pid, int32_t *stdin_fd,
               int32_t *stdout_fd, ChildHandler handler, ECB **event) {
  return start_child(reb, command, command_length, shell, shell_path, shell_path_length, iconic, extra_env, pid,
                     stdin_fd, stdout_fd, handler, event, false);
}

int32_t wzexec(REB *reb, const char *command, int32_t command_length, int32_t shell, const char *shell_path,
               int32_t shell_path_length, int32_t iconic, char **extra_env, int32_t *pid, int32_t *stdin_fd,
               int32_t *stdout_fd, ECB **event) {
  if (!host_block()) return RC_NOMEM;
  return hzexec(reb, command, command_length, shell, shell_path, shell_path_length, iconic, extra_env, pid, stdin_fd,
                stdout_fd, nullptr, event);
}

}  // extern "C"
