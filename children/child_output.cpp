// hzcwlog: the output of a finished child copied into the log, line by line,
// between an opening and a closing message; the line splitting is shared
// with the copy of a host task's output read while its child ran.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "children_internal.h"
#include "tasks_services.h"

namespace {

constexpr int32_t kChunk = zyn::children::OutputLines::kPieceBytes;
constexpr int32_t kNoOutput = 164, kOutputBegins = 165, kOutputEnds = 166;

ssize_t read_some(int fd, char *buffer) {
  ssize_t n;
  do {
    n = read(fd, buffer, kChunk);
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t word(const char *text) { return reinterpret_cast<int64_t>(text); }

}  // namespace

namespace zyn::children {

OutputLines::OutputLines(void *context) : context_(context) { carry_[0] = '\0'; }

void OutputLines::add(const char *bytes, size_t n) {
  char chunk[kChunk + 1];
  if (n > static_cast<size_t>(kChunk)) n = kChunk;
  memcpy(chunk, bytes, n);
  chunk[n] = '\0';
  char *at = chunk;
  for (char *nl; (nl = static_cast<char *>(memchr(at, '\n', static_cast<size_t>(chunk + n - at)))); at = nl + 1) {
    *nl = '\0';
    log_line(context_, "> %s%s", word(carry_), word(at));
    carried_ = 0;
    carry_[0] = '\0';
  }
  const size_t rest = static_cast<size_t>(chunk + n - at);
  if (carried_ + rest > static_cast<size_t>(kChunk)) {
    log_line(context_, "> %s", word(carry_));
    carried_ = 0;
  }
  memcpy(carry_ + carried_, at, rest);
  carried_ += rest;
  carry_[carried_] = '\0';
}

void OutputLines::finish() {
  if (carried_ > 0) log_line(context_, "%s", word(carry_));
  carried_ = 0;
  carry_[0] = '\0';
}

}  // namespace zyn::children

using namespace zyn::children;

extern "C" int32_t hzcwlog(void *context, const char *task_name, int32_t, int32_t *descriptor, int64_t) {
  const int fd = *descriptor;
  if (!have_message_vector()) {
    close(fd);
    return 1;
  }
  // The child has ended, but a program it left running may still hold the
  // pipe: what is there is copied, and the copy never waits for more.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  char chunk[kChunk];
  ssize_t n = vtselect(fd) ? read_some(fd, chunk) : 0;
  if (n <= 0) {
    log_message_in(context, kNoOutput, word(task_name));
    close(fd);
    return 0;
  }
  log_message_in(context, kOutputBegins, word(task_name));
  OutputLines lines(context);
  while (n > 0) {
    lines.add(chunk, static_cast<size_t>(n));
    n = read_some(fd, chunk);
  }
  lines.finish();
  log_message_in(context, kOutputEnds, word(task_name));
  close(fd);
  return 0;
}
