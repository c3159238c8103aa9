// One swept directory: each entry that carries one of our names is judged by
// its owner's process id and, when the owner is gone, listed or removed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "sweeper.h"

namespace zyn::dirsweep {
namespace {

// Decides the fate of the entry `name` of the directory open as dir_fd.
void examine_entry(int dir_fd, const char* directory, const char* name, const SweepContext& context) {
  if (!has_sweep_prefix(name)) return;
  PathBuffer path;
  if (!path.assign(directory) || !path.append(name)) {
    fprintf(stderr, kTooLongFormat, kProgramName, shown(directory).c_str(), shown(name).c_str());
    return;
  }
  Owner owner = owner_of(name, context.host, context.host_length);
  if (owner.form == OwnerForm::kNotOurs) return;
  if (owner.host_suffixed && context.other_host) {
    // The id was given out on another machine; a process here with the same
    // id (or none) says nothing about the owner.
    fprintf(stderr, kOtherHostFormat, kProgramName, shown(path.text).c_str(), shown(context.host).c_str());
    return;
  }
  pid_t alive_id = static_cast<pid_t>(owner.id);
  bool in_use = owner.form == OwnerForm::kLow16
                    ? first_alive_candidate(owner.id, context.pid_limit, process_alive, alive_id)
                    : process_alive(alive_id);
  if (in_use) {
    fprintf(stderr, kInUseFormat, kProgramName, shown(path.text).c_str(), static_cast<int>(alive_id));
    return;
  }
  // The name says the owner is gone; a session holding the lock file says
  // otherwise (a live directory renamed by someone who may write here).
  WorkLock lock = take_work_lock(dir_fd, name);
  if (lock.held) {
    fprintf(stderr, kLockHeldFormat, kProgramName, shown(path.text).c_str(), kWorkLockName);
    return;
  }
  if (context.options->list_only)
    fprintf(stdout, kListFormat, shown(path.text).c_str());
  else
    remove_entry(dir_fd, name, path);
  release_work_lock(lock);
}

}  // namespace

void prepare_context(const SweepOptions& options, SweepContext& context) {
  context.options = &options;
  char this_host[kHostCapacity];
  size_t this_length = this_host_name(this_host);
  if (options.host_match[0] != 0) {
    memcpy(context.host, options.host_match, sizeof context.host);
    context.host_length = strlen(context.host);
    context.other_host = context.host_length != this_length || memcmp(context.host, this_host, this_length) != 0;
  } else {
    memcpy(context.host, this_host, sizeof context.host);
    context.host_length = this_length;
    context.other_host = false;
  }
  context.pid_limit = read_pid_limit(kPidLimitPath);
}

int sweep_directory(const char* directory, const SweepContext& context) {
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (!dir) {
    int err = errno;
    if (fd >= 0) close(fd);
    fprintf(stderr, kCannotOpenFormat, kProgramName, shown(directory).c_str(), strerror(err));
    return kExitCannotOpen;
  }
  for (;;) {
    errno = 0;
    dirent* entry = readdir(dir);
    if (!entry) {
      if (errno != 0) report_failure(directory, errno);
      break;
    }
    examine_entry(dirfd(dir), directory, entry->d_name, context);
  }
  closedir(dir);
  return kExitDone;
}

}  // namespace zyn::dirsweep
