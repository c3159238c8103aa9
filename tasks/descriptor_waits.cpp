// Descriptor waits: tasks never block in the host on a descriptor. A task
// registers a descriptor with an ECB for reading or writing and waits on
// the ECB; the dispatcher polls the registered descriptors before every
// choice and IDLETASK blocks in the same poll when nothing can run, so the
// process sleeps only there. The table is touched only by the running task
// (and by IDLETASK inside its wait): no lock. A registered ECB flagged
// ECB_FD_ROUTINE heads an FdWatch: its readiness goes to the watch's routine,
// which decides what to post (the socket services use it to post their
// callers' ECBs by rules of their own).
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/poll_wait.h"
#include "memory_pool.h"
#include "options_services.h"
#include "rc_tasks.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int32_t kReadMode = 0x1;
constexpr int32_t kWriteMode = 0x2;
constexpr int32_t kPersistent = 0x1000;
constexpr int32_t kNoOwner = 0x2000;
constexpr int32_t kUncounted = 0x8000;
constexpr int32_t kStoredMask = static_cast<int32_t>(0xFFFF4FFFu);
constexpr int kDescriptorLimit = kFdWaitDescriptors;
constexpr int kStaticRecords = 5;

struct FdRequest {
  int32_t descriptor;
  ECB *read_ecb;
  ECB *write_ecb;
  TCB *owner;        // null for a registration without owner (0x2000)
  int32_t mode;      // read and write bits of every registration so far
  int32_t persistent;
  int32_t uncounted;
  FdRequest *next;
  FdRequest *previous;
};
static_assert(sizeof(FdRequest) == 64);

// Bit n of a set stands for descriptor n: a descriptor is watched in a
// direction while its bit is set.
struct DescriptorSet {
  uint64_t words[kDescriptorLimit / 64];
  bool has(int fd) const { return (words[fd >> 6] >> (fd & 63)) & 1; }
  void set(int fd) { words[fd >> 6] |= uint64_t{1} << (fd & 63); }
  void clear(int fd) { words[fd >> 6] &= ~(uint64_t{1} << (fd & 63)); }
};

struct WaitTable {
  int32_t debug;
  int32_t read_count;
  int32_t write_count;
  bool ready;
  DescriptorSet read_set;
  DescriptorSet write_set;
  FdRequest sentinel;
  FdRequest *free_list;
  FdRequest statics[kStaticRecords];
  pollfd polled[kDescriptorLimit];
  // A descriptor has at most one record; these index it and its place in
  // the last poll list, so a pass costs the same per descriptor however
  // many are registered.
  FdRequest *by_descriptor[kDescriptorLimit];
  int16_t poll_slot[kDescriptorLimit];
};

WaitTable table;

}  // namespace

namespace zyn::tasks {
int32_t fd_registrations = 0;
}  // namespace zyn::tasks

namespace {

void init_once() {
  if (table.ready) return;
  table.sentinel.next = table.sentinel.previous = &table.sentinel;
  table.free_list = nullptr;
  for (FdRequest &r : table.statics) {
    r.next = table.free_list;
    table.free_list = &r;
  }
  table.ready = true;
}

bool empty() { return table.sentinel.next == &table.sentinel; }

FdRequest *find(int fd) { return fd >= 0 && fd < kDescriptorLimit ? table.by_descriptor[fd] : nullptr; }

FdRequest *take_record() {
  if (FdRequest *r = table.free_list) {
    table.free_list = r->next;
    memset(r, 0, sizeof *r);
    return r;
  }
  auto *pool = static_cast<MemoryPool *>(gcb()->initial_pool);
  if (!pool) return nullptr;
  void *block = vmalloc_handler(pool, sizeof(FdRequest), WM_ZERO);
  return block ? static_cast<FdRequest *>(block) : nullptr;
}

// Posts the ECB, or hands a watch's readiness to its routine. Called after
// the record is dropped or its bit cleared: the routine may post, and the
// walk goes on from what it saved.
void deliver(ECB *ecb, int32_t code) {
  if (ecb->flags & ECB_FD_ROUTINE) {
    FdWatch *watch = reinterpret_cast<FdWatch *>(ecb);
    if (watch->ready) watch->ready(watch, code);
    return;
  }
  wtgpost(ecb, code);
}

// Unlinks the record, gives up its bits and counts, and keeps it for reuse.
void drop(FdRequest *r) {
  if (r->mode & kReadMode) {
    table.read_set.clear(r->descriptor);
    --table.read_count;
  }
  if (r->mode & kWriteMode) {
    table.write_set.clear(r->descriptor);
    --table.write_count;
  }
  r->previous->next = r->next;
  r->next->previous = r->previous;
  if (table.by_descriptor[r->descriptor] == r) table.by_descriptor[r->descriptor] = nullptr;
  --fd_registrations;
  r->next = table.free_list;
  r->previous = nullptr;
  table.free_list = r;
}

// Posts the waiters of every registered descriptor that is no longer open
// with the closed-descriptor code and forgets the descriptor; true when one
// was found.
bool sweep_closed() {
  bool found = false;
  for (FdRequest *r = table.sentinel.next; r != &table.sentinel;) {
    FdRequest *next = r->next;
    if (descriptor_closed(r->descriptor)) {
      found = true;
      ECB *read_ecb = (r->mode & kReadMode) ? r->read_ecb : nullptr;
      ECB *write_ecb = (r->mode & kWriteMode) ? r->write_ecb : nullptr;
      drop(r);
      if (read_ecb) deliver(read_ecb, RC_TASK_SIGNAL_RANGE);
      if (write_ecb && write_ecb != read_ecb) deliver(write_ecb, RC_TASK_SIGNAL_RANGE);
      next = table.sentinel.next;  // posts may have changed the list
    }
    r = next;
  }
  return found;
}

// Builds the poll list from the armed directions; answers its length.
uint64_t build_poll_list() {
  uint64_t n = 0;
  for (FdRequest *r = table.sentinel.next; r != &table.sentinel; r = r->next) {
    // A persistent registration is armed again once its ECB was cleared.
    if (r->persistent) {
      if ((r->mode & kReadMode) && r->read_ecb && !r->read_ecb->posted) table.read_set.set(r->descriptor);
      if ((r->mode & kWriteMode) && r->write_ecb && !r->write_ecb->posted) table.write_set.set(r->descriptor);
    }
    short events = 0;
    if ((r->mode & kReadMode) && table.read_set.has(r->descriptor)) events |= POLLIN;
    if ((r->mode & kWriteMode) && table.write_set.has(r->descriptor)) events |= POLLOUT;
    table.poll_slot[r->descriptor] = -1;
    if (!events || n >= kDescriptorLimit) continue;
    table.poll_slot[r->descriptor] = static_cast<int16_t>(n);
    table.polled[n++] = pollfd{r->descriptor, events, 0};
  }
  return n;
}

short events_of(int fd, uint64_t n) {
  const int slot = table.poll_slot[fd];
  if (slot < 0 || static_cast<uint64_t>(slot) >= n || table.polled[slot].fd != fd) return 0;
  return table.polled[slot].revents;
}

// One collection pass; answers -1 when a polled descriptor turned out closed.
int32_t collect(int32_t block) {
  if (empty()) return 0;
  uint64_t n = build_poll_list();
  int64_t timeout = 0;
  if (block) {
    timeout = vttschd();
    if (timeout == 0 || timeout > kLongestIdleWait) timeout = kLongestIdleWait;
  }
  int result = poll_descriptors(table.polled, n, timeout);
  if (result >= 0) __atomic_add_fetch(&tmb()->fd_passes, 1, __ATOMIC_RELAXED);
  // IDLETASK is awake once its poll returns: the posts below need no wake
  // through its pipe (each would cost a write now and a poll and a read
  // later). It looks at everything again before it blocks next.
  if (block) tmb()->flags &= ~TM_IDLE_BLOCKED;
  if (result < 0) return errno == EBADF ? -1 : 0;
  if (result == 0) {
    if (block && timeout == kLongestIdleWait) {
      tmb()->child_check = 1;
      wtgpost(&tmb()->event_ecb, 0);
    }
    return 0;
  }
  bool closed = false;
  const short readable = POLLIN | POLLHUP | POLLERR;
  const short writable = POLLOUT | POLLHUP | POLLERR;
  for (FdRequest *r = table.sentinel.next; r != &table.sentinel;) {
    FdRequest *next = r->next;
    short events = events_of(r->descriptor, n);
    ECB *posted = nullptr;
    if (events & POLLNVAL) {
      closed = true;
    } else if ((r->mode & kReadMode) && table.read_set.has(r->descriptor) && (events & readable)) {
      table.read_set.clear(r->descriptor);
      posted = r->read_ecb;
    } else if ((r->mode & kWriteMode) && table.write_set.has(r->descriptor) && (events & writable)) {
      table.write_set.clear(r->descriptor);
      posted = r->write_ecb;
    }
    if (posted) {
      if (table.debug && posted == r->read_ecb) fprintf(stderr, "vt_select:  read %d\n", r->descriptor);
      if (!r->persistent) drop(r);
      deliver(posted, 0);
    }
    r = next;
  }
  return closed ? -1 : 0;
}

}  // namespace

extern "C" {

void vt_init_io(void) { init_once(); }

int32_t vtfdreg(int32_t descriptor, ECB *ecb, int32_t mode) {
  if (descriptor < 0) return -1;
  if (descriptor >= kDescriptorLimit) wynever(0, "vt_fd_wait", "fd exceeds FD_SETSIZE");
  if (!ecb) return -1;
  init_once();
  mode |= tmb()->fd_wait_default_mode;
  const int32_t stored = mode & kStoredMask;
  if (!(stored & (kReadMode | kWriteMode))) {
    fprintf(stderr, "vt_wait_fd:  illegal mode %d\n", mode);
    return 0;
  }
  FdRequest *r = find(descriptor);
  const bool fresh = r == nullptr;
  if (r && (r->mode & stored)) return 1;
  if (fresh) {
    r = take_record();
    if (!r) return -1;
    r->descriptor = descriptor;
  }
  r->owner = (mode & kNoOwner) ? nullptr : running();
  r->mode = stored | r->mode;
  r->persistent = mode & kPersistent;
  r->uncounted = mode & kUncounted;
  if (stored & kReadMode) {
    r->read_ecb = ecb;
    table.read_set.set(descriptor);
    ++table.read_count;
  }
  if (stored & kWriteMode) {
    r->write_ecb = ecb;
    table.write_set.set(descriptor);
    ++table.write_count;
  }
  wtgclr(ecb);
  if (fresh) {
    r->next = table.sentinel.next;
    r->previous = &table.sentinel;
    table.sentinel.next->previous = r;
    table.sentinel.next = r;
    table.by_descriptor[descriptor] = r;
    table.poll_slot[descriptor] = -1;
    ++fd_registrations;
  }
  return 0;
}

int32_t vt_fd_register(int32_t descriptor, ECB *ecb, int32_t mode) { return vtfdreg(descriptor, ecb, mode); }

void vtfdclr(int32_t descriptor) {
  if (!table.ready) return;
  if (FdRequest *r = find(descriptor)) drop(r);
}

void vt_clear_fd_io(TCB *task) {
  if (!table.ready || !task) return;
  for (FdRequest *r = table.sentinel.next; r != &table.sentinel;) {
    FdRequest *next = r->next;
    if (r->owner == task) drop(r);
    r = next;
  }
}

int32_t vt_get_fd_io(int32_t block) {
  if (!table.ready) return 0;
  // A closed descriptor is found lazily, here; its waiters are posted and
  // the pass runs again without it.
  for (int pass = 0; pass < kDescriptorLimit && collect(block) < 0; ++pass)
    if (!sweep_closed()) break;
  return 0;
}

void vt_validate_fds(void) {
  if (table.ready) sweep_closed();
}

int32_t vt_are_fds_registered(void) {
  if (table.ready) {
    while (sweep_closed()) {
    }
    for (FdRequest *r = table.sentinel.next; r != &table.sentinel; r = r->next) {
      if (r->uncounted) continue;
      if (!r->persistent) return 1;
      if ((r->mode & kReadMode) && r->read_ecb && !r->read_ecb->posted) return 1;
      if ((r->mode & kWriteMode) && r->write_ecb && !r->write_ecb->posted) return 1;
    }
  }
  TCB *main = tmb()->main_task;
  if (!main) return 0;
  TCB *t = main;
  do {
    if (t->wait_kind == WAIT_KIND_ASYNC_HOST) return 1;
    t = t->ring_next;
  } while (t && t != main);
  return 0;
}

int32_t vtselect(int32_t descriptor) { return readable_now(descriptor); }

int32_t vtpstdin(void) { return readable_now(0); }

int64_t vtchgsl(int64_t value) { return value; }

// Debug switch of the table: readable descriptors are reported on stderr.
void vt_fd_debug(int32_t on) { table.debug = on; }

}  // extern "C"
