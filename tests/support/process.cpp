/*
 * Starts a child with fork and exec, drains its two output pipes under one deadline, then reaps it
 * and deletes the work directories that carry its process id. The argument vector and environment
 * are built first as owned strings, and the pointer arrays handed to exec refer into them. One
 * poll loop serves both pipes, so a child that fills one while the other is idle cannot block. The
 * remaining functions answer questions about the test's own process and environment.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zyntest {
namespace {

// A zyn that ends through its crash path keeps its work directory under
// /tmp (the WORK default) for a post-mortem; on a real host dirsweep removes
// it later. A test's child is the test's own, so its directory goes with it.
void remove_work_directories_of(pid_t pid) {
  // Eight hex digits and an underscore: process id 4660 gives "00001234_". It is compared at
  // offset 12, after the 8-character prefix and the 4 counter digits; those 21 characters must be
  // followed by at least one of the host name.
  char marker[16];
  snprintf(marker, sizeof marker, "%08X_", static_cast<unsigned>(pid));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
    const std::string name = entry.path().filename().string();
    // "ZYN_work" + 4 hex digits of counter + 8 of process id + "_" + host
    if (name.size() > 21 && name.compare(0, 8, "ZYN_work") == 0 && name.compare(12, 9, marker) == 0)
      std::filesystem::remove_all(entry.path(), ec);
  }
}

std::string env_or_empty(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

std::vector<std::string> split_words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

// Changes are laid over a map of the current environment, so a name appears once in the result,
// sorted. Removing a variable that is not set does nothing, and an entry without "=" is dropped.
std::vector<std::string> environment_of(const ProcessOptions& options) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    const char* eq = strchr(*e, '=');
    if (eq) merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [name, value] : options.env) {
    if (value)
      merged[name] = *value;
    else
      merged.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

std::vector<std::string> command_of(const std::string& program, const std::vector<std::string>& args,
                                    const ProcessOptions& options) {
  std::vector<std::string> argv;
  // The variable is split at white space with no quoting, so "emu -L /x" becomes three arguments
  // before the program. Unset or empty, it adds none and the program itself is argv[0].
  if (options.emulate) argv = split_words(env_or_empty("ZYN_TEST_EMULATOR"));
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string root_dir() { return env_or_empty("ZYN_TEST_ROOT"); }
std::string build_dir() { return env_or_empty("ZYN_BUILD_DIR"); }
std::string source_dir() { return env_or_empty("ZYN_SOURCE_DIR"); }
bool emulated() { return env_or_empty("ZYN_EMULATED") == "1"; }

std::string self_program() {
  char path[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

size_t open_descriptors() {
  size_t n = 0;
  // The count includes the descriptor the iterator itself holds on the folder, so compare two
  // counts rather than rely on one.
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

void without_leak_checks(ProcessOptions& options) {
  // Starts from the test's own ASAN_OPTIONS and replaces any value already in options.env. The
  // setting goes last so that it overrides an earlier detect_leaks.
  options.env["ASAN_OPTIONS"] = env_or_empty("ASAN_OPTIONS") + ":detect_leaks=0";
}

ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  std::vector<std::string> argv_s = command_of(program, args, options);
  std::vector<std::string> envp_s = environment_of(options);

  // These point into argv_s and envp_s, which must not change or go away before the exec.
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envp_s) envp.push_back(s.data());
  envp.push_back(nullptr);

  ProcessResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.err = "pipe failed";
    return result;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // The copies made by dup2 lack the close-on-exec flag, so only they survive the exec. Exit
    // code 126 below means the child's setup failed, 127 that the program could not be started.
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.open_files > 0) {
      // Only 0-2 stay open (pipes end with exec), so the limit is what the
      // program itself gets.
      for (int fd = 3, top = static_cast<int>(sysconf(_SC_OPEN_MAX)); fd < top; ++fd)
        if (fd != out_pipe[1] && fd != err_pipe[1] && fd != out_pipe[0] && fd != err_pipe[0]) close(fd);
      const rlimit limit{static_cast<rlim_t>(options.open_files), static_cast<rlim_t>(options.open_files)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve failed: a name that does not begin with "/" is then looked up on
    // PATH.
    if (argv[0][0] != '/') execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent must give up its write ends, or the reads below would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);

  auto deadline = std::chrono::steady_clock::now() + options.limit;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // With 60000 ms left and a tick of 100 ms the wait is 100 ms; without a callback or tick it is
    // all the time left.
    int wait_ms = static_cast<int>(left.count());
    if (options.on_output && options.tick.count() > 0 && options.tick.count() < wait_ms)
      wait_ms = static_cast<int>(options.tick.count());
    int n = poll(fds, 2, wait_ms);
    if (n < 0 && errno == EINTR) continue;
    // A quiet interval gives the callback its turn, then the loop checks the deadline again.
    if (n <= 0) {
      if (n == 0 && options.on_output) options.on_output(pid, result);
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with output still buffered, so the pipe is read until it returns 0. A
      // closed entry gets descriptor -1, which poll ignores.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
        if (options.on_output) options.on_output(pid, result);
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Done after the wait, when the child can no longer write there.
  remove_work_directories_of(pid);
  return result;
}

}  // namespace zyntest
