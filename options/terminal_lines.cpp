// The display layer's small terminal routines: message lines (wurdstr),
// one write to standard output (vuwrite), reading standard input without
// holding up the other tasks (vuread) and the bell (vursnd). A line that
// cannot be written (a full disk, a closed descriptor) is recorded as lost
// output, which the process's exit code tells at the end.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "display_state.h"
#include "util_whole_writes.h"

using namespace zyn::options;

namespace {

// The first error that lost output, and how many message texts could not be
// read from their files.
std::atomic<int32_t> g_lost_write{0};
std::atomic<int32_t> g_unreadable_messages{0};

// Writes all of it; 1 when it failed (the failure is recorded as lost
// output).
int32_t write_once(int fd, const char *data, size_t length) {
  const int32_t error = zyn::util::write_whole(fd, data, length);
  if (error != 0) vy_note_lost_output(error);
  return error != 0 ? 1 : 0;
}

// Message lines go to standard error, beside the supervisor's other
// diagnostics, so that they never mix into data a pipe reads from
// standard output.
constexpr int kLineDescriptor = 2;

}  // namespace

extern "C" {

void vy_note_lost_output(int32_t error) {
  int32_t none = 0;
  g_lost_write.compare_exchange_strong(none, error != 0 ? error : EIO);
}

void vy_note_unreadable_message(void) { g_unreadable_messages.fetch_add(1); }

int32_t vy_lost_output(int32_t *unreadable_messages) {
  if (unreadable_messages) *unreadable_messages = g_unreadable_messages.load();
  return g_lost_write.load();
}

void vy_forget_lost_output(void) {
  g_lost_write.store(0);
  g_unreadable_messages.store(0);
}

// 1 when any part of the line could not be written.
int32_t wurdstr(const char *text) {
  int32_t failed = write_once(kLineDescriptor, "\n", 1);
  const char *p = text ? text : "";
  while (const char *percent = strchr(p, '%')) {
    failed |= write_once(kLineDescriptor, p, static_cast<size_t>(percent - p));
    const char next = percent[1];
    if (next == 'n') {
      failed |= write_once(kLineDescriptor, "\n", 1);
      p = percent + 2;
    } else if (next == 'z') {
      failed |= write_once(kLineDescriptor, "ERROR:  ", 8);
      p = percent + 2;
    } else if (next == '2') {
      failed |= write_once(kLineDescriptor, "WARNING:  ", 10);
      // "%2" and the letter after it; a text ending after the "2" ends here.
      p = percent[2] ? percent + 3 : percent + 2;
    } else if (next == '\0') {
      failed |= write_once(kLineDescriptor, "%", 1);
      p = percent + 1;
    } else {
      failed |= write_once(kLineDescriptor, percent, 2);
      p = percent + 2;
    }
  }
  size_t rest = strlen(p);
  if (rest) failed |= write_once(kLineDescriptor, p, rest);
  return failed;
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
