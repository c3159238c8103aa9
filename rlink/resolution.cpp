/*
 * Turns partner names and port words into IPv4 addresses and ports, and ports back into service
 * names. vqtzhst tries the value of a macro variable of that name, then of an environment
 * variable, and last the name itself, stopping at the first nonzero address. Port words go through
 * one conversion, port_of_word, whether they come from a variable's value or through vqtzgpt and
 * vqtzprt. The control block that vqtzamp finds supplies trace flags, a pool and the cached local
 * host name, but a resolution also runs without it. Failures come back as return codes, some with
 * a substitution value set for the message.
 */
#include "resolution.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "boot_communications.h"
#include "base_gcb.h"
#include "memory_pool.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "rc_comms.h"
#include "rc_util.h"
#include "host_text.h"
#include "macro_variable.h"
#include "socket_services.h"
#include "tasks_tcb.h"
#include "trace.h"
#include "util_services.h"
#include "util_strings.h"
#include "util_transcoding.h"


namespace zyn::rlink {
namespace {

constexpr int32_t kWordRoom = kPortWordLimit + 1;
constexpr int64_t kLargestPort = 65535;

// Null when there is no global control block or it has no transcoding block; keep_kernel_text then
// widens the bytes itself.
TranscodingBlock *transcoding() { return v_global_gcb_anchor ? v_global_gcb_anchor->transcoding_block : nullptr; }

// One matching bit of `mask` is enough, so a mask of all ones writes the line whenever some trace
// flag is on.
void trace(AMCB *amcb, uint64_t mask, const char *format, const char *text = nullptr) {
  if (amcb && (amcb->trace_flags & mask)) vqtdlog(amcb->trace_record, format, text);
}

bool service_port(const char *word, int32_t *port) {
  int64_t out = 0;
  if (wqsgsbn_DEST_443_16(word, static_cast<int64_t>(strlen(word)), &out) != 0) return false;
  *port = static_cast<int32_t>(out & 0xFFFF);
  return true;
}

// The port word conversion shared by every caller: 0 with the port, or
// RC_RLINK_BAD_PORT_WORD with the word as substitution value.
int32_t port_of_word(const char *text, int32_t length, int32_t *port) {
  // Zeroed and one byte longer than the longest word taken, so the word stays terminated for the
  // strlen in service_port.
  char word[kWordRoom] = {};
  int32_t n = 0, i = 0;
  while (i < length && text[i] == ' ') i++;
  while (i < length && n < kPortWordLimit && text[i] != ' ' && text[i] != '\0') word[n++] = text[i++];
  char session[kWordRoom] = {};
  int32_t used = 0;
  // The number is tried first, on the recoded copy; if recoding fails, the word can still be a
  // service name. "__443" loses its two underscores, leaving count 3 and the port 443.
  if (recode(word, n, session, kWordRoom - 1, &used, true)) {
    const char *digits = session;
    int32_t count = used;
    if (count >= 2 && digits[0] == '_' && digits[1] == '_') {
      digits += 2;
      count -= 2;
    }
    int32_t taken = 0;
    int64_t value = 0;
    // No sign allowed; a number past the largest port is no port (its low
    // 16 bits would name another one).
    if (wzrlchr(digits, count, 0, &taken, &value) == 0 && value >= 0 && value <= kLargestPort) {
      *port = static_cast<int32_t>(value);
      return 0;
    }
  }
  if (service_port(word, port)) return 0;
  // The second service lookup works on a lower-cased copy, because the message below must show the
  // word as it was given.
  char lower[kWordRoom];
  memcpy(lower, word, sizeof lower);
  wzstrlo(lower, n);
  if (service_port(lower, port)) return 0;
  wrmksub(1, static_cast<const void *>(word), static_cast<uint64_t>(n + 1));
  return RC_RLINK_BAD_PORT_WORD;
}

// The IPv4 address (host order) of a host word, 0 when none is found. The
// word is lower-cased in place for the second try.
uint32_t host_address(char *word, int32_t length) {
  if (length <= 0) return 0;
  int64_t out = 0;
  if (wqsiadr_DEST_443_20(word, length, &out) == 0) return static_cast<uint32_t>(out);
  if (wqsghbn_DEST_443_13(word, length, 0, 0, &out) == 0) return static_cast<uint32_t>(out);
  wzstrlo(word, length);
  if (wqsghbn_DEST_443_13(word, length, 0, 0, &out) == 0) return static_cast<uint32_t>(out);
  return 0;
}

// A value of a host word and, after a blank, a port word. 0 with the
// address (0: none found), or the port word's code.
int32_t resolve_value(char *value, int32_t length, uint32_t *address, int32_t *port, char *port_word) {
  int32_t p = 0;
  while (p < length && value[p] != ' ') p++;
  // For "myhost 5000" p is 6: port_of_word gets " 5000" and skips the blank, and length is then
  // cut to 6 for the host. A bad port word ends the resolution before the host is looked up. A
  // value that starts with a blank (p is 0) is not split.
  if (p > 0 && p < length) {
    int32_t port_value = 0;
    if (int32_t rc = port_of_word(value + p, length - p, &port_value); rc != 0) return rc;
    if (port) *port = static_cast<int16_t>(port_value);
    if (port_word) {
      memset(port_word, 0, kPortWordRoom);
      // The copy starts at the separating blank and is cut one byte short of the field, so the
      // zeroed field stays NUL-terminated.
      const int32_t rest = length - p < kPortWordRoom - 1 ? length - p : kPortWordRoom - 1;
      memcpy(port_word, value + p, static_cast<size_t>(rest));
    }
    length = p;
  }
  // host_address lower-cases its argument, so it gets a copy that holds the host word alone. The
  // length must be below kScratchRoom to keep the terminator.
  char word[kScratchRoom] = {};
  memcpy(word, value, static_cast<size_t>(length));
  *address = host_address(word, length);
  return 0;
}

// The resolved text in kernel text, kept in the link (freed when its
// element is closed).
int32_t keep_kernel_text(AMCB *amcb, QLNK *link, const char *text, int32_t length) {
  TranscodingBlock *tb = transcoding();
  MemoryPool *pool = static_cast<MemoryPool *>(amcb && amcb->pool ? amcb->pool : v_global_gcb_anchor->running_pool);
  // Four bytes for each character and one more for the terminator: a length of 9 gives 40 bytes,
  // of which 36 are offered to the conversion and the last 4 stay zero.
  const int64_t bytes = 4 * (static_cast<int64_t>(length) + 1);
  auto *wide = static_cast<char32_t *>(vmalloc_handler(pool, static_cast<uint64_t>(bytes), WM_ZERO | WM_NOWAIT));
  if (!wide) return RC_NOMEM;
  int32_t room = static_cast<int32_t>(bytes - 4), needed = 0;
  bool ok = true;
  if (tb) {
    ok = wztxcod(text, length, tb->session_encoding, wide, &room, tb->kernel_encoding, &needed) == 0;
  } else {
    for (int32_t i = 0; i < length; i++) wide[i] = static_cast<unsigned char>(text[i]);
    room = 4 * length;
  }
  if (!ok) {
    vmfree_handler(pool, wide, static_cast<uint64_t>(bytes), 0);
    return RC_RLINK_NO_NAME;
  }
  // The old text is given up only once the new one is complete, so a failure above leaves the
  // link's text as it was.
  if (link->kernel_host)
    vmfree_handler(pool, link->kernel_host, static_cast<uint64_t>(link->kernel_host_bytes), 0);
  link->kernel_host = wide;
  // The allocated size, not the text's length, is kept, because vmfree_handler is given it when
  // the text is replaced.
  link->kernel_host_bytes = bytes;
  return 0;
}

// The local host's name into the caller's buffer (at most `room` bytes),
// cached in the control block the first time.
int32_t local_host(AMCB *amcb, char *name, int32_t room) {
  if (amcb && amcb->local_name) {
    // A cached name longer than the buffer is cut, and one that fills it gets no NUL; callers must
    // bound their scan by `room`.
    const int32_t n = amcb->local_name_length < room ? static_cast<int32_t>(amcb->local_name_length) : room;
    memcpy(name, amcb->local_name, static_cast<size_t>(n));
    if (n < room) name[n] = '\0';
    return 0;
  }
  const int32_t asked = room < kHostNameRoom ? room : kHostNameRoom;
  int32_t rc = asked > 0 ? wqshost_DEST_443_19(name, asked) : RC_RLINK_HOST_NOT_FOUND;
  // An empty name counts as a failure, so it is never cached.
  if (rc == 0 && name[0] == '\0') rc = RC_RLINK_HOST_NOT_FOUND;
  if (rc != 0) {
    if (amcb && amcb->trace_flags) vqtdlog(amcb->trace_record, "TCP-vqtzhst(): wqshost failed, rc= 0x%x.%n", &rc, int64_t{sizeof rc});
    return rc;
  }
  if (amcb) {
    const int32_t n = static_cast<int32_t>(strnlen(name, static_cast<size_t>(asked)));
    MemoryPool *pool = static_cast<MemoryPool *>(amcb->pool ? amcb->pool : v_global_gcb_anchor->running_pool);
    auto *copy = static_cast<char *>(vmalloc_handler(pool, static_cast<uint64_t>(n) + 1, WM_ZERO | WM_NOWAIT));
    // Without storage the call still succeeds: the name is already in the caller's buffer, and the
    // next call asks the system again.
    if (copy) {
      memcpy(copy, name, static_cast<size_t>(n));
      amcb->local_name = copy;
      amcb->local_name_length = n;
    }
  }
  return 0;
}

// Everything one resolution holds; the scratch buffer comes from the
// supervisor's pool and goes back on every path.
class Scratch {
 public:
  Scratch() : pool_(static_cast<MemoryPool *>(v_global_gcb_anchor->running_pool)) {
    // This allocation can fail without waiting, so get() must be tested for null before use, as
    // vqtzhst does.
    bytes_ = static_cast<char *>(vmalloc_handler(pool_, kScratchRoom, WM_ZERO | WM_NOWAIT));
  }
  ~Scratch() {
    if (bytes_) vmfree_handler(pool_, bytes_, kScratchRoom, 0);
  }
  char *get() const { return bytes_; }

 private:
  MemoryPool *pool_;
  char *bytes_;
};

}  // namespace

AMCB *vqtzamp(const char *identifier, int32_t length) {
  auto *queue = static_cast<TaskQueue *>(vqgsanc());
  if (!queue || !identifier || length <= 0) return nullptr;
  // The identifier is compared at the first byte of the name field and then one byte further on,
  // so a name preceded by one other character is found as well.
  for (int64_t offset : {offsetof(AMCB, name), offsetof(AMCB, name) + 1}) {
    TaskQueueElement *cursor = nullptr;
    if (wtqsrch(queue, &cursor, WTQ_EQUAL, static_cast<int64_t>(offset), identifier, length) == 0)
      return reinterpret_cast<AMCB *>(cursor);
  }
  return nullptr;
}

// `name` is both input and output: when it starts with a blank or NUL, the local host's name is
// written over it, so it must be writable for name_length bytes.
int32_t vqtzhst(char *name, int32_t name_length, HostRecord *host, int32_t *port, char *port_word, QLNK *link) {
  AMCB *amcb = vqtzamp("TCP", 3);
  Scratch scratch;
  if (!scratch.get()) return RC_NOMEM;
  if (!name || name_length < 0) name_length = 0;
  const int32_t given = name_length;
  int32_t n = 0;
  while (n < name_length && name[n] != '\0' && name[n] != ' ') n++;
  if (n == 0 && name) {
    if (int32_t rc = local_host(amcb, name, given); rc != 0) return rc;
    while (n < given && name[n] != '\0' && name[n] != ' ') n++;
  }
  if (n == 0) return RC_RLINK_HOST_NOT_FOUND;
  // The name as looked up: upper case, at most 128 bytes.
  char upper[kScratchRoom] = {};
  if (n > kScratchRoom - 1) n = kScratchRoom - 1;
  // The work goes on in a copy, so a name given by the caller keeps its case.
  memcpy(upper, name, static_cast<size_t>(n));
  wzstrup(upper, n);
  if (amcb && amcb->trace_flags) vqtdlog(amcb->trace_record, "TCP-vqtzhst(): host %s.%n", upper);

  uint32_t address = 0;
  const char *resolved = upper;
  int32_t resolved_length = n;
  int32_t value_length = 0;
  void *reb = link && link->owner_reb ? link->owner_reb : current_reb();
  // A value found in a variable is resolved as a host-and-port value.
  auto take_value = [&](const char *line) {
    trace(amcb, ~uint64_t{0}, line, scratch.get());
    // The link keeps the text of the variable, port word included, rather than the name that led
    // to it.
    resolved = scratch.get();
    resolved_length = value_length;
    char value[kScratchRoom];
    memcpy(value, scratch.get(), kScratchRoom);
    return resolve_value(value, value_length, &address, port, port_word);
  };
  // A value is taken as the first 128 bytes of the variable, in the host encoding.
  if (macro_variable(reb, upper, n, kScratchRoom - 1, scratch.get(), kScratchRoom, &value_length, true))
    if (int32_t rc = take_value("TCP-vqtzhst(): found macro variable %s.%n"); rc != 0) return rc;
  // Also reached when a macro variable was found but its host word gave no address. The
  // environment is asked for the upper-case name first, then the lower-case one.
  if (address == 0) {
    char lower[kScratchRoom];
    memcpy(lower, upper, sizeof lower);
    wzstrlo(lower, n);
    const char *env_names[] = {upper, lower};
    for (const char *env_name : env_names) {
      if (address != 0 || !environment_value(env_name, n, scratch.get(), kScratchRoom, &value_length)) continue;
      if (int32_t rc = take_value("TCP-vqtzhst(): found env. variable %s.%n"); rc != 0) return rc;
    }
  }
  if (address == 0) {
    char word[kScratchRoom];
    // Another copy, because host_address may lower-case it while `upper` is still needed for the
    // link's text and the error message.
    memcpy(word, upper, sizeof word);
    address = host_address(word, n);
    // Drops the text of a variable whose value did not resolve.
    resolved = upper;
    resolved_length = n;
  }
  if (address == 0) {
    wrmksub(1, static_cast<const void *>(upper), static_cast<uint64_t>(n));
    return RC_RLINK_HOST_NOT_FOUND;
  }
  if (link)
    if (int32_t rc = keep_kernel_text(amcb, link, resolved, resolved_length); rc != 0) return rc;
  if (host) {
    host->family = 2;
    host->length = 4;
    // Most significant byte first: 0x7F000001 is stored as 127, 0, 0, 1.
    host->address[0] = static_cast<uint8_t>(address >> 24);
    host->address[1] = static_cast<uint8_t>(address >> 16);
    host->address[2] = static_cast<uint8_t>(address >> 8);
    host->address[3] = static_cast<uint8_t>(address);
  }
  return 0;
}

int32_t vqtzgpt(const char *word, int32_t length, int32_t *port) {
  int32_t value = 0;
  // A null word is handled as an empty one, and the caller's port is left untouched on failure.
  if (!word || length < 0) length = 0;
  const int32_t rc = port_of_word(word ? word : "", length, &value);
  if (rc == 0 && port) *port = value;
  return rc;
}

int32_t vqtzprt(SocketAddress *address, const char *word, int32_t length) {
  int32_t value = 0;
  const int32_t rc = vqtzgpt(word, length, &value);
  if (rc == 0 && address) {
    // Storing byte by byte gives network order on every machine: 443 is 0x01BB, stored as 0x01 and
    // then 0xBB.
    const auto p = static_cast<uint16_t>(value);
    auto *bytes = reinterpret_cast<uint8_t *>(&address->port);
    bytes[0] = static_cast<uint8_t>(p >> 8);
    bytes[1] = static_cast<uint8_t>(p);
  }
  return rc;
}

int32_t vqtzpnm(int32_t port, char *buffer, int32_t length) {
  char name[kScratchRoom];
  int64_t used = 0;
  bool found = false;
  for (int attempt = 0; attempt < 2 && !found; attempt++) {
    // The lookup takes the room and returns the length through the same variable, so it is set
    // again before the second attempt.
    used = sizeof name;
    found = wqsgsbp_DEST_443_17(port, name, &used) == 0;
  }
  if (!found) return RC_RLINK_NO_NAME;
  // Without a buffer the call only tells whether the port has a service name.
  if (!buffer || length <= 0) return 0;
  // A longer name is cut and a shorter one is padded with blanks; no NUL is added.
  const int32_t n = used < length ? static_cast<int32_t>(used) : length;
  memcpy(buffer, name, static_cast<size_t>(n));
  memset(buffer + n, ' ', static_cast<size_t>(length - n));
  wzstrup(buffer, length);
  return 0;
}

uint32_t vqipadd(const char *text) {
  if (!text) return 0;
  int64_t out = 0;
  // The longest dotted address has 15 characters, so reading at most 16 bytes is enough and the
  // text need not be terminated beyond them.
  const size_t n = strnlen(text, 16);
  return wqsiadr_DEST_443_20(text, static_cast<int64_t>(n), &out) == 0 ? static_cast<uint32_t>(out) : 0;
}

}  // namespace zyn::rlink
