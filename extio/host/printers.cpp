// Printers and plotters: a name assigned to either becomes a pipe to the
// host's print spooler, whose command line is built here from PRINTCMD (or
// the default of the LPTYPE style), the destination (DEST, the physical
// name or SYSPRINT) and COPIES, MAIL and OPT. PRINTCMD is the command as the
// installation configures it; every other value reaches the spooler as
// single-quoted words, so that no destination or option text can change
// what the shell runs.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "extio_host.h"
#include "extio_hostbag.h"
#include "extio_names.h"
#include "extio_services.h"
#include "host/host_internal.h"
#include "host/path_internal.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "tasks_reb.h"
#include "xio_pending.h"

using namespace zyn::extio;

namespace {

constexpr int32_t kLptypeBsd = 2;
constexpr int32_t kSysprintUnreadable = 22;
constexpr int32_t kPrinterNoMemory = 12;

struct SpoolerStyle {
  const char *command;
  const char *destination;
  const char *copies;
  const char *mail;
  int32_t room;  // kept free for the copies, mail and option part
};
constexpr SpoolerStyle kSysv{"lp", "-d", "-n", "-m", 35};
constexpr SpoolerStyle kBsd{"lpr", "-P", "-\\#", "-m", 37};

// The command line being built in a buffer of fixed capacity.
class CommandLine {
 public:
  CommandLine(char *buffer, int32_t capacity) : b_(buffer), cap_(capacity) {}
  int32_t length() const { return n_; }
  void set_length(int32_t n) { n_ = n; }
  bool fits(int64_t more) const { return n_ + more < cap_; }
  bool add(const char *text, int32_t length) {
    if (!fits(length)) return false;
    memcpy(b_ + n_, text, static_cast<size_t>(length));
    n_ += length;
    return true;
  }
  bool add(const char *text) { return add(text, static_cast<int32_t>(strlen(text))); }
  // A single-quoted word: the text as one argument whatever it holds (a
  // quote inside becomes '\'').
  bool add_quoted(const char *text, int32_t length) {
    if (!add("'", 1)) return false;
    for (int32_t i = 0; i < length; ++i)
      if (!(text[i] == '\'' ? add("'\\''", 4) : add(text + i, 1))) return false;
    return add("'", 1);
  }
  // Blank-separated words, each quoted and preceded by a blank.
  bool add_words(const char *text, int32_t length) {
    for (int32_t i = 0; i < length;) {
      while (i < length && text[i] == ' ') ++i;
      int32_t j = i;
      while (j < length && text[j] != ' ') ++j;
      if (j > i && !(add(" ", 1) && add_quoted(text + i, j - i))) return false;
      i = j;
    }
    return true;
  }
  char *text() { return b_; }

 private:
  char *b_;
  int32_t cap_;
  int32_t n_ = 0;
};

int32_t text_option(const char *name, char *buffer, int32_t capacity, REB *reb) {
  char *where = buffer;
  int32_t length = capacity;
  if (wyrcget(name, static_cast<int32_t>(strlen(name)), 0, 0, 0, &where, &length, reb) < 0 || !where) return -1;
  if (length < 0 || length > capacity) return -1;
  if (where != buffer) memmove(buffer, where, static_cast<size_t>(length));
  return length;
}

int32_t trimmed(const char *text, int32_t length) {
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
  return length;
}

}  // namespace

extern "C" {

int32_t hx_printer_asgn(const char *phys, int32_t length, HostBag *bag, int32_t *count, char ***paths,
                        int32_t **lengths, char **command, int32_t *command_length, REB *reb, int32_t *device) {
  HostTaskBlock *b = running_scratch();
  if (!b || !b->buffers[3]) return RC_NOMEM;
  const SpoolerStyle &style = hx_host_state()->lptype == kLptypeBsd ? kBsd : kSysv;
  char *buffer = b->buffers[3];
  const int32_t capacity = b->sizes[3];
  CommandLine line(buffer, capacity);

  // 1. The command: PRINTCMD as configured, else the style's default.
  int32_t n = text_option("PRINTCMD", buffer, capacity - 1, reb);
  n = n > 0 ? trimmed(buffer, n) : 0;
  line.set_length(n);
  if (n == 0 && !line.add(style.command)) return RC_XIO_PATH_TOO_LONG;

  // 2. The destination.
  if (bag && bag->dest[0] != '\0') {
    const int32_t dest = bag->dest_len > 0 && bag->dest_len <= 20 ? bag->dest_len : static_cast<int32_t>(strnlen(bag->dest, 20));
    if (!line.fits(dest + 3)) return RC_XIO_PATH_TOO_LONG;
    if (!(line.add(" ") && line.add(style.destination) && line.add_quoted(bag->dest, dest)))
      return RC_XIO_PATH_TOO_LONG;
  } else {
    // The physical name, else SYSPRINT (read within the buffer's room).
    char value[kHxPathMax + 1];
    int32_t value_length = phys ? trimmed(phys, length) : 0;
    if (value_length > kHxPathMax) return RC_XIO_PATH_TOO_LONG;
    if (value_length > 0) {
      memcpy(value, phys, static_cast<size_t>(value_length));
    } else {
      const int32_t room = capacity - line.length() - 2;
      const int32_t got = room > 0 ? text_option("SYSPRINT", value, room < kHxPathMax ? room : kHxPathMax, reb) : -1;
      if (got < 0) return kSysprintUnreadable;
      value_length = trimmed(value, got);
    }
    // Spooler options of its own are split into words; a destination is
    // one word.
    if (value_length > 0 && !(value[0] == '-' ? line.add_words(value, value_length)
                                              : line.add(" ") && line.add(style.destination) &&
                                                    line.add_quoted(value, value_length)))
      return RC_XIO_PATH_TOO_LONG;
  }

  // 3. Copies, mail and options.
  const bool has_opt = bag && bag->opt[0] != '\0';
  if (bag && (has_opt || bag->mail || bag->copies > 0)) {
    if (!line.fits(style.room)) return RC_XIO_PATH_TOO_LONG;
    if (bag->copies > 0) {
      char digits[16];
      const int32_t d = snprintf(digits, sizeof digits, "%d", bag->copies);
      if (!(line.add(" ") && line.add(style.copies) && line.add(digits, d))) return RC_XIO_PATH_TOO_LONG;
    }
    if (bag->mail && !(line.add(" ") && line.add(style.mail))) return RC_XIO_PATH_TOO_LONG;
    if (has_opt) {
      const int32_t opt = bag->opt_len > 0 && bag->opt_len <= 240 ? bag->opt_len : static_cast<int32_t>(strnlen(bag->opt, 240));
      if (!line.fits(opt + 1) || !line.add_words(bag->opt, opt)) return RC_XIO_PATH_TOO_LONG;
    }
  }
  const int32_t total = line.length();
  buffer[total] = '\0';

  // 4. The results, from the REB's pool.
  if (device) *device = kXioDevicePipe;
  MemoryPool *pool = reb ? reb_pool(reb) : system_pool();
  char *whole = pool_copy(pool, buffer, total);
  auto *list = static_cast<char **>(pool_alloc(pool, sizeof(char *), false));
  auto *sizes = static_cast<int32_t *>(pool_alloc(pool, sizeof(int32_t), false));
  char *entry = pool_copy(pool, buffer, total);
  if (!whole || !list || !sizes || !entry) {
    if (whole) pool_free(pool, whole, static_cast<uint64_t>(total) + 1);
    if (entry) pool_free(pool, entry, static_cast<uint64_t>(total) + 1);
    pool_free(pool, list, sizeof(char *));
    pool_free(pool, sizes, sizeof(int32_t));
    return kPrinterNoMemory;
  }
  list[0] = entry;
  sizes[0] = total;
  *count = 1;
  *paths = list;
  *lengths = sizes;
  *command = whole;
  *command_length = total;
  return 0;
}

}  // extern "C"
