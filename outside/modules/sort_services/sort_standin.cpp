// The shared work of the sort-interface stand-ins (sort_standin.h). Each
// record travels to the system's sort program as one line of hexadecimal
// digits, so any byte may stand in a record and the order of the lines
// under the C locale is the order of the records' bytes. The program is
// started by the supervisor's child start, with a fixed argument list, a
// fixed search path and no shell.
#include "sort_standin.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "rc_util.h"
#include "util_child_start.h"

namespace standin {
namespace {

enum Area { kCount, kLength };

// Looks for the step as a substring, so the switch may stand anywhere among other text in the
// parameter; a request without one never fails here.
bool failing(const SortRequest *request, const char *step) {
  if (!request->sortparm) return false;
  std::string want = std::string("FAIL=") + step;
  return strstr(request->sortparm, want.c_str()) != nullptr;
}

// The count and length live in the request's own module area, so they carry over from init to sort
// without any global state.
int64_t &area(SortRequest *request, Area which) { return *reinterpret_cast<int64_t *>(&request->module_area[which]); }

// A pipe may take only part of the data per call, so the loop advances by what was accepted and
// retries when a signal interrupts.
bool write_all(int fd, const char *data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Appends to `out` until end of file, which comes only once every write end of the pipe is closed.
bool read_all(int fd, std::string &out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<size_t>(n));
  }
}

// Valid only for the upper-case digits that sort writes: '7' gives 7, 'C' gives 12.
int hex_value(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// Runs "sort" on `input` and answers its output (see run_filter).
bool run_sort(const std::string &input, std::string &output) {
  char arg0[] = "sort";
  char *argv[] = {arg0, nullptr};
  return run_filter("/usr/bin:/bin", argv, input, output);
}

int32_t init(SortRequest *request, void *, void *, int64_t records, int64_t record_length) {
  if (failing(request, "INIT")) return WZ_SORT_FAILED;
  if (records < 0 || record_length <= 0) return WZ_SORT_FAILED;
  area(request, kCount) = records;
  area(request, kLength) = record_length;
  return 0;
}

int32_t sort(SortRequest *request, void *records, void *, void *, void *) {
  if (failing(request, "SORT")) return WZ_SORT_FAILED;
  int64_t count = area(request, kCount), length = area(request, kLength);
  // Tested before the null check, so an empty set succeeds even without a record address.
  if (count == 0) return 0;
  if (!records) return WZ_SORT_FAILED;
  static const char digits[] = "0123456789ABCDEF";
  auto *bytes = static_cast<uint8_t *>(records);
  std::string input;
  // Two digits per byte and a newline: 3 records of 4 bytes take 3 * 9 = 27 characters.
  input.reserve(static_cast<size_t>(count * (2 * length + 1)));
  for (int64_t r = 0; r < count; ++r) {
    for (int64_t i = 0; i < length; ++i) {
      uint8_t b = bytes[r * length + i];
      input.push_back(digits[b >> 4]);
      input.push_back(digits[b & 15]);
    }
    input.push_back('\n');
  }
  std::string output;
  // The equal size keeps the decoding below within `output`. The records are not touched before
  // this point, so a failure leaves them in their old order.
  if (!run_sort(input, output) || output.size() != input.size()) return WZ_SORT_FAILED;
  size_t at = 0;
  // The extra step of `at` passes over each line's newline; the digits "3C" become 3 << 4 | 12,
  // the byte 0x3C.
  for (int64_t r = 0; r < count; ++r, ++at)
    for (int64_t i = 0; i < length; ++i, at += 2)
      bytes[r * length + i] = static_cast<uint8_t>(hex_value(output[at]) << 4 | hex_value(output[at + 1]));
  return 0;
}

int32_t end(SortRequest *request) {
  // With the count at zero, a later sort without a new init returns 0 and changes nothing.
  area(request, kCount) = 0;
  area(request, kLength) = 0;
  return 0;
}

}  // namespace

int32_t enter_sort_module(SortRequest *request, const char *message) {
  if (!request || failing(request, "ENTRY")) return WZ_SORT_FAILED;
  request->init = init;
  request->sort = sort;
  request->end = end;
  request->message = message;
  return 0;
}

bool run_filter(const char *search_path, char *const *argv, const std::string &input, std::string &output) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the started program; holding the write end
  // of its own input, it would never see that input end.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  char locale[] = "LC_ALL=C";
  std::string path = std::string("PATH=") + search_path;
  char *envp[] = {locale, path.data(), nullptr};
  char program[zyn::util::kProgramPathBuffer];
  zyn::util::ChildStarted child;
  if (zyn::util::find_program(argv[0], search_path, program) == 0) {
    zyn::util::ChildSpawn spec;
    spec.program = program;
    spec.argv = argv;
    spec.envp = envp;
    spec.descriptors[0] = in[0];
    spec.descriptors[1] = out[1];
    spec.count = 2;
    child = zyn::util::spawn_child(spec);
  }
  const pid_t pid = child.pid;
  // The parent drops the child's ends: with out[1] still open here, read_all would never reach end
  // of file.
  close(in[0]);
  close(out[1]);
  if (pid < 0 || child.exec_error != 0) {
    // A child that was created but could not run the program must still be reaped, or it stays a
    // zombie.
    if (pid >= 0) zyn::util::reap_child(pid);
    close(in[1]);
    close(out[0]);
    return false;
  }
  sigset_t pipe_signal, saved;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // With SIGPIPE blocked, a child that quits early makes the write fail with EPIPE instead of
  // ending this process.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
  // All input is written before any output is read, which suits a program that, like sort, holds
  // its output until its input ends.
  bool wrote = write_all(in[1], input.data(), input.size());
  close(in[1]);
  struct timespec none = {0, 0};
  // Takes a pending SIGPIPE without waiting; left pending, it would be delivered as soon as the
  // old mask returns.
  while (sigtimedwait(&pipe_signal, nullptr, &none) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  bool read = read_all(out[0], output);
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return wrote && read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace standin
