// The display layer's small terminal routines: message lines (wurdstr),
// one write to standard output (vuwrite), reading standard input without
// holding up the other tasks (vuread) and the bell (vursnd).
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "display_state.h"

using namespace zyn::options;

namespace {

// One write; 1 when it failed with an error other than an interruption.
int32_t write_once(int fd, const char *data, size_t length) {
  if (length == 0) return 0;
  ssize_t n = write(fd, data, length);
  return n < 0 && errno != EINTR ? 1 : 0;
}

// Message lines go to standard error, beside the supervisor's other
// diagnostics, so that they never mix into data a pipe reads from
// standard output.
constexpr int kLineDescriptor = 2;

}  // namespace

extern "C" {

int32_t wurdstr(const char *text) {
  write_once(kLineDescriptor, "\n", 1);
  const char *p = text ? text : "";
  while (const char *percent = strchr(p, '%')) {
    write_once(kLineDescriptor, p, static_cast<size_t>(percent - p));
    const char next = percent[1];
    if (next == 'n') {
      write_once(kLineDescriptor, "\n", 1);
      p = percent + 2;
    } else if (next == 'z') {
      write_once(kLineDescriptor, "ERROR:  ", 8);
      p = percent + 2;
    } else if (next == '2') {
      write_once(kLineDescriptor, "WARNING:  ", 10);
      // "%2" and the letter after it; a text ending after the "2" ends here.
      p = percent[2] ? percent + 3 : percent + 2;
    } else if (next == '\0') {
      write_once(kLineDescriptor, "%", 1);
      p = percent + 1;
    } else {
      write_once(kLineDescriptor, percent, 2);
      p = percent + 2;
    }
  }
  size_t rest = strlen(p);
  return rest ? write_once(kLineDescriptor, p, rest) : 0;
}

int32_t vuwrite(const char *data, int32_t length) {
  if (!data || length <= 0) return 0;
  return write_once(1, data, static_cast<size_t>(length));
}

int32_t vuread(char *buffer, int32_t size) {
  const VuNeighbours &up = display_neighbours();
  if (up.stdin_ready && up.wait_readable)
    while (up.stdin_ready() <= 0) up.wait_readable(0);
  if (!buffer || size <= 0) return 0;
  return static_cast<int32_t>(read(0, buffer, static_cast<size_t>(size)));
}

int32_t vursnd(int32_t first, int32_t second) {
  DisplayBlock *d = display();
  if (!d || !d->sound) return 0;
  return d->sound(first, second);
}

}  // extern "C"
