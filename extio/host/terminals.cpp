// Terminals: the open of a TERMINAL (or GTERM) name in its four forms (the
// process's terminal, no terminal, a standard stream, a device path), and
// the descriptor-level reader and writer. The reader takes one byte at a
// time and, while none is ready, waits as a task on a descriptor wait, so
// that the other tasks run.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "access_methods.h"
#include "extio_host.h"
#include "extio_names.h"
#include "extio_services.h"
#include "host/handle_io.h"
#include "host/host_calls.h"
#include "host/host_internal.h"
#include "options_display.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "record_routines.h"
#include "system_storage.h"
#include "tasks_services.h"
#include "terminal_access.h"

using namespace zyn::extio;

namespace {

constexpr char kFormFeed = 0x0C;
constexpr int32_t kTerminalKind = 5;

// The length is kept beside the name so that a candidate of another length is turned away before
// its bytes are compared; the match is exact, case included.
struct StandardStream {
  const char *name;
  int32_t length;
  int32_t fd;
};
constexpr StandardStream kStandardStreams[] = {{"__STDIN__", 9, 0}, {"__STDOUT__", 10, 1}, {"__STDERR__", 10, 2}};

// Replaces only the read and write slots. The other slots come from common_slots, which the open
// calls first.
void descriptor_slots(FCB *f) {
  f->am_read = hx_terminal2_read;
  f->am_write = hx_terminal2_write;
}

// Sets the slots that are the same for the forms of the open. The close set here neither closes a
// descriptor nor frees a path through hx_terminal2_close, so a form that owns either must replace
// it afterwards, as the device path does.
void common_slots(FCB *f) {
  f->am_open = hx_terminal_open;
  f->am_note = vx_terminal_note;
  f->am_point = vx_terminal_point;
  f->am_flush = vx_terminal_flush;
  f->am_close = vx_terminal_close;
}

// Waits as a task until the descriptor has input (or another reader
// already waits for it).
void wait_for_input(int32_t fd) {
  // Readiness is asked again after each wakeup, since the posted event alone does not end the
  // loop. When the registration is refused the function returns without input being ready, and the
  // read that follows may then block.
  while (vtselect(fd) <= 0) {
    ECB event{};
    wtgclr(&event);
    // The event lives on this stack frame, so once it is registered the function must not leave
    // before wtgwait has returned.
    if (vt_fd_register(fd, &event, 1) != 0) return;
    ECB *events[1] = {&event};
    wtgwait(nullptr, 1, 1, events);
  }
}

// Answers zero only when descriptor_write_all reports success. The false keeps the transfer in the
// calling task, where hx_terminal_write lets it be split off.
int32_t write_all(int fd, const char *data, int64_t length) {
  int64_t done = 0;
  return descriptor_write_all(fd, data, length, &done, false);
}

}  // namespace

namespace zyn::extio {

// Writes one record through the given writer, with its control text before the data for a print
// format and after it otherwise. Only formats with the V bit are taken. When vx_convert_cc2os
// gives no text the data is still written; a failing write ends the record at once and leaves
// cc_pending as it was.
int32_t terminal_record(FCB *f, const char *data, int64_t length, int32_t action, TerminalWriteFn write) {
  if (!(f->recfm & kRecfmV)) return RC_NOT_AVAILABLE;
  const bool print = f->recfm & kRecfmP;
  const char *text = nullptr;
  int32_t n = 0;
  if (print) {
    if (vx_convert_cc2os(f, action, &text, &n) == 0 && text && write(f, text, n) != 0) return RC_XIO_HOST_FAILURE;
    // A print line is left open here: its control text went out first, so cc_pending tells the
    // later routines that the line still has to be ended.
    f->cc_pending = 1;
  }
  if (length > 0 && write(f, data, length) != 0) return RC_XIO_HOST_FAILURE;
  // Without print control the action argument plays no part: 0 is converted instead, and its text
  // follows the data, so nothing stays pending.
  if (!print) {
    if (vx_convert_cc2os(f, 0, &text, &n) == 0 && text && write(f, text, n) != 0) return RC_XIO_HOST_FAILURE;
    f->cc_pending = 0;
  }
  return 0;
}

}  // namespace zyn::extio

extern "C" {

int32_t hx_terminal_open(FCB *f, const char *name, int32_t length) {
  common_slots(f);
  f->host.open_mode = f->omode;
  // The process's terminal. Its descriptor and name belong to the host state, so the handle only
  // borrows them and the common close stays in place; hx_terminal2_close would close and free what
  // is not the file's.
  if (f->lname && (f->lname->lflags & kNameHostTerminal)) {
    const hx_state *s = hx_host_state();
    f->host.fd = s->terminal_fd;
    f->host.path = const_cast<char *>(s->terminal_name ? s->terminal_name : "STDIN/STDOUT");
    f->host.path_len = s->terminal_name ? s->terminal_name_len : 12;
    f->host.host_device = f->lname->device;
    // A descriptor of -1 means that the process has no terminal, and the vx routines then serve
    // the reads and writes.
    if (f->host.fd != -1) {
      descriptor_slots(f);
    } else {
      f->am_read = vx_terminal_read;
      f->am_write = vx_terminal_write;
    }
    return 0;
  }
  for (const StandardStream &s : kStandardStreams) {
    // The length is tested first, so memcmp never reads past the caller's name, which need not be
    // NUL-terminated.
    if (length != s.length || !name || memcmp(name, s.name, static_cast<size_t>(length)) != 0) continue;
    f->host.fd = s.fd;
    f->host.path = const_cast<char *>(s.name);
    f->host.path_len = s.length;
    f->host.host_device = f->lname ? f->lname->device : kTerminalKind;
    descriptor_slots(f);
    return 0;
  }
  if (!name || length <= 0) return RC_XIO_PATH_TOO_LONG;
  char *copy = system_copy(name, static_cast<size_t>(length));
  if (!copy) return ENOMEM;
  int flags;
  // No mode asks for creation or truncation, so the device must exist already; append is a plain
  // write-only open.
  switch (f->omode & kModeAccess) {
    case kModeInput: flags = O_RDONLY; break;
    case kModeOutput: case kModeAppend: case kModeFifth: flags = O_WRONLY; break;
    case kModeUpdate: flags = O_RDWR; break;
    default:
      system_free(copy, static_cast<size_t>(length) + 1);
      return RC_XIO_BAD_OPEN_MODE;
  }
  int fd;
  // O_NOCTTY keeps the opened device from becoming the process's controlling terminal, and
  // O_CLOEXEC keeps the descriptor out of programs started later.
  do fd = hx_host_calls().open(copy, flags | O_CLOEXEC | O_NOCTTY, 0);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // The code is made before the copy is freed, because freeing could change errno.
    const int32_t rc = vx_openwrcode(errno, name, length);
    system_free(copy, static_cast<size_t>(length) + 1);
    return rc;
  }
  f->host.fd = fd;
  f->host.host_device = kTerminalKind;
  f->host.path = copy;
  f->host.path_len = length;
  f->host.host_pos = 0;
  f->host.lock_flags &= ~kHxLockChosen;
  f->host.device_word = 0;
  descriptor_slots(f);
  // This form owns both its descriptor and its copied path, so the close set by common_slots is
  // replaced by the one that releases them.
  f->am_close = hx_terminal2_close;
  return 0;
}

int32_t vx_terminal_open(FCB *f, const char *name, int32_t length) { return hx_terminal_open(f, name, length); }

// Gathers one record in inrec, up to a newline, lrecl bytes or the end of input, and answers a
// pointer into that buffer, good until the next read. With an lrecl of 5, "abcdefg" and a newline
// come as "abcde" and then "fg".
int32_t hx_terminal2_read(FCB *f, char **record, int64_t *length, char *cc) {
  *length = 0;
  // Set when the input ended inside a record. That record was delivered, and this call reports the
  // end without touching the descriptor again.
  if (f->fflags & kFcbEndOfHostFile) {
    *record = nullptr;
    return RC_XIO_END_OF_FILE;
  }
  char code = f->cc_state == 4 ? 4 : 0;
  const int32_t fd = f->host.fd;
  // For a GTERM a newline is data like any other byte, so records end only at lrecl or at the end
  // of input.
  const bool whole = f->device == kXioDeviceGterm || (f->lname && f->lname->dev_given == kXioDeviceGterm);
  int64_t got = 0;
  while (got < f->lrecl) {
    // The wait comes before every byte, not once a record, as a line may arrive in pieces and a
    // read would otherwise hold up the other tasks.
    wait_for_input(fd);
    char byte = 0;
    ssize_t n;
    do n = hx_host_calls().read(fd, &byte, 1);
    while (n < 0 && errno == EINTR);
    if (n < 0) return RC_XIO_HOST_FAILURE;
    if (n == 0) {
      // With nothing gathered the end is reported now and no flag is set, so a later call asks the
      // descriptor again.
      if (got == 0) {
        *record = nullptr;
        return RC_XIO_END_OF_FILE;
      }
      f->fflags |= kFcbEndOfHostFile;
      break;
    }
    if (byte == '\n' && !whole) break;
    f->inrec[got++] = byte;
  }
  int64_t start = 0;
  // A leading form feed becomes control code 3 in place of the default and is stepped over, not
  // moved out: a form feed followed by "ABC" gives length 3, starting at inrec + 1.
  if (got > 0 && f->inrec[0] == kFormFeed) {
    code = 3;
    start = 1;
  }
  if (cc) *cc = code;
  *record = f->inrec + start;
  *length = got - start;
  return 0;
}

int32_t hx_terminal2_write(FCB *f, const char *data, int64_t length, int32_t action) {
  // The lambda captures nothing, so it can pass as a plain function pointer; it finds the
  // descriptor through the file it is handed.
  return zyn::extio::terminal_record(f, data, length, action,
                                     [](FCB *file, const char *bytes, int64_t n) { return write_all(file->host.fd, bytes, n); });
}

int32_t hx_terminal2_close(FCB *f) {
  if (f->host.fd >= 0) {
    int r;
    do r = close(f->host.fd);
    while (r < 0 && errno == EINTR);
  }
  // The descriptor and the path are reset after their release, so a second close finds nothing to
  // do.
  f->host.fd = -1;
  if (f->host.path) system_free(f->host.path, static_cast<size_t>(f->host.path_len) + 1);
  f->host.path = nullptr;
  return 0;
}

int32_t hx_terminal_close(FCB *) { return 0; }

// Reads one piece of terminal input and leaves a final newline out of the count. The status
// compares the bytes read, newline included, with the size: "abc" and a newline into 80 bytes give
// a count of 3 and kHxShortRead, while a filled buffer gives 0.
int32_t hx_terminal_read(char *buffer, int64_t size, int64_t *count) {
  *count = 0;
  if (size <= 0) return 0;
  int32_t n;
  do n = vuread(buffer, static_cast<int32_t>(size));
  while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  if (n == 0) return kHxEndOfFile;
  *count = buffer[n - 1] == '\n' ? n - 1 : n;
  return n == size ? 0 : kHxShortRead;
}

int32_t hx_terminal_write(const char *data, int64_t length) {
  int64_t done = 0;
  return descriptor_write_all(1, data, length, &done, asyncio_split_any());
}

// Either output may be null. With no terminal name the name is null and the length 0, whatever
// length the state holds.
int32_t hx_get_terminal(const char **name, int32_t *length) {
  const hx_state *s = hx_host_state();
  if (name) *name = s->terminal_name;
  if (length) *length = s->terminal_name ? s->terminal_name_len : 0;
  return 0;
}

int32_t hx_noblock_read(HostFileHandle *handle, void *buffer, int64_t size, int64_t *count) {
  // A null buffer is accepted only with a size of 0; such a call still waits for input before it
  // returns.
  if (!handle || !count || size < 0 || (size > 0 && !buffer)) return EINVAL;
  wait_for_input(handle->fd);
  const int32_t rc = descriptor_read(handle, buffer, size, count, nullptr, false);
  // Callers are promised a count that is never negative, also when the read fails.
  if (*count < 0) *count = 0;
  return rc;
}

int32_t hx_terminal_clear(void) { return 0; }

}  // extern "C"
