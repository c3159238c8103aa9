// Starting a program in a child process of the supervisor: the one fork and
// exec of the tree. The supervisor has several threads and its own signal
// handlers, so the child is made with every signal held across the fork,
// sets default handling and lifts the mask before the exec, puts the given
// descriptors in place and closes every other one above them, and between
// fork and exec makes only async-signal-safe calls on data the parent
// prepared. An exec that fails is reported to the parent with its errno
// through a pipe that closes at a successful exec.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace zyn::util {

constexpr int32_t kChildDescriptors = 4;

struct ChildSpawn {
  const char *program = nullptr;   // the file executed; no PATH search here
  char *const *argv = nullptr;
  char *const *envp = nullptr;     // null: the process's environment
  // descriptors[k] becomes descriptor k of the child for k < count; -1
  // leaves descriptor k as the parent has it. Every descriptor from
  // max(count, 3) up is closed.
  int32_t descriptors[kChildDescriptors] = {-1, -1, -1, -1};
  int32_t count = 0;
  bool own_group = false;          // a process group of its own, led by the child
  // After a failed exec: a line written on the child's descriptor 2 (this
  // text and the error's description), and the child's exit status.
  const char *failure_text = nullptr;
  int failure_exit = 255;
};

struct ChildStarted {
  pid_t pid = -1;      // the child, or -1 when none could be made
  int fork_error = 0;  // why no child could be made (errno of the pipe or the fork)
  // The errno of a failed exec (or of a descriptor that could not be put
  // in place); the child has then ended with failure_exit and is not
  // reaped: the caller reaps it (reap_child) or lets its child watch do so.
  int exec_error = 0;
};

// Forks and executes as described above; waits only until the child has
// executed the program or failed.
ChildStarted spawn_child(const ChildSpawn &spec);

// Waits for a child known to have ended or to end at once (a failed exec);
// answers its wait status, or -1.
int reap_child(pid_t pid);

constexpr int32_t kProgramPathBuffer = 2048;  // program path and each PATH candidate, with the NUL

// The file to execute for `program`: itself when it begins with "/", else the
// first candidate along `path` (null: unset) that exists; never a name taken
// relative to the current folder unless `path` names it. 0 with the path in
// `found` (kProgramPathBuffer bytes), or WZ_PROGRAM_NOT_FOUND when nothing
// exists, the file found is a directory or has no execute bit, or a name
// does not fit.
int32_t find_program(const char *program, const char *path, char *found);

// The highest number a descriptor of this process can have, plus one.
int descriptor_limit();

// In a forked child: closes every descriptor from `first` up, except
// `keep` (-1: none); `limit` (descriptor_limit of the parent) bounds the
// loop where the host cannot close a range at once. Async-signal-safe.
void close_descriptors_from(int first, int keep, int limit);

}  // namespace zyn::util
