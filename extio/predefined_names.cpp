// The logical names that exist before any program assigns one: STDIN,
// STDOUT and STDERR for descriptors 0 to 2, and FILDESnn for each
// descriptor from 3 to 9 the process inherited without close-on-exec
// (hxinit2), all in the main task's REB; and the binding of an open
// descriptor to a name (hxpasgn). Their names and physical names are texts
// of message set 14.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "base_gcb.h"
#include "extio_hostbag.h"
#include "extio_names.h"
#include "extio_services.h"
#include "host/host_internal.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "tasks_tcb.h"
#include "xio_internal.h"

namespace zyn::extio {
namespace {

constexpr int32_t kSet = 14;
constexpr int32_t kPatternName = 26, kPatternPhysical = 27;
constexpr int32_t kPhysicalRoom = 48;
// The name texts may be read with room for 10 bytes; a name is 8 bytes.
constexpr int32_t kNameRoom = 10;

struct Standard {
  int32_t name_text;
  int32_t physical_text;
  uint32_t bflags;
};
constexpr Standard kStandard[3] = {
    {28, 29, kBagPredefined | kBagUnbuffered | kBagStreamInput},
    {30, 31, kBagPredefined | kBagUnbuffered | kBagStreamOutput},
    {32, 33, kBagPredefined | kBagUnbuffered | kBagStreamOutput},
};

REB *main_reb() {
  const GCB *g = v_global_gcb_anchor;
  const TaskManagerBlock *tm = g ? g->task_block : nullptr;
  return tm && tm->main_task ? tm->main_task->current_reb : nullptr;
}

// Reads a text of set 14 into `out`: its length, or -1 when it cannot be
// read or does not fit.
int32_t read_text(int32_t number, char *out, int32_t room, REB *reb) {
  char *text = out;
  int32_t length = room;
  if (wkrread(kSet, number, &text, &length, reb) != 0 || length < 0 || length > room) return -1;
  if (text != out) memmove(out, text, static_cast<size_t>(length));
  return length;
}

// A bag of its own for a predefined name, from the REB's pool.
HostBag *new_bag(REB *reb, int32_t descriptor, uint32_t bflags) {
  MemoryPool *pool = reb_pool(reb);
  auto *bag = static_cast<HostBag *>(pool_alloc(pool, sizeof(HostBag), true));
  if (!bag) return nullptr;
  bag->descriptor = descriptor;
  bag->pool = pool;
  bag->owner = reb;
  bag->kind = 1;  // a REB's bag: freed with its name
  bag->bflags = bflags;
  return bag;
}

int32_t bind(const char name[8], REB *reb, HostBag *bag, const char *physical, int32_t length) {
  const int32_t rc = hxpasgn(name, reb, bag, physical, length);
  if (rc == 0) return 0;
  pool_free(bag->pool, bag, sizeof *bag);
  return rc == RC_NOMEM ? RC_NOMEM : RC_XIO_NOT_ASSIGNED;
}

}  // namespace
}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

int32_t hxpasgn(const char *name, REB *reb, HostBag *bag, const char *physical, int32_t length) {
  if (!name || !reb || !bag || length < 0 || (length > 0 && !physical)) return RC_XIO_BAD_NAME;
  if (wxvalid(name) != 0) return RC_XIO_BAD_NAME;
  char upper[8];
  upper8(upper, name);
  XioAnchor *a = anchor_of(reb, true);
  if (!a) return RC_NOMEM;
  // A name is held once in a REB: an earlier binding of it goes first.
  if (own_name(reb, upper))
    if (int32_t rc = wxdasgn(upper, reb)) return rc;

  MemoryPool *pool = reb_pool(reb);
  auto *pfi = static_cast<PhysicalFiles *>(pool_alloc(pool, sizeof(PhysicalFiles), true));
  auto *paths = static_cast<char **>(pool_alloc(pool, sizeof(char *), false));
  auto *lengths = static_cast<int32_t *>(pool_alloc(pool, sizeof(int32_t), false));
  char *path = pool_copy(pool, physical ? physical : "", length);
  char *copy = pool_copy(pool, physical ? physical : "", length);
  auto *e = static_cast<LogicalName *>(pool_alloc(pool, sizeof(LogicalName), true));
  if (!pfi || !paths || !lengths || !path || !copy || !e) {
    pool_free(pool, pfi, sizeof(PhysicalFiles));
    pool_free(pool, paths, sizeof(char *));
    pool_free(pool, lengths, sizeof(int32_t));
    if (path) pool_free(pool, path, static_cast<uint64_t>(length) + 1);
    if (copy) pool_free(pool, copy, static_cast<uint64_t>(length) + 1);
    pool_free(pool, e, sizeof(LogicalName));
    return RC_NOMEM;
  }
  paths[0] = path;
  lengths[0] = length;
  pfi->count = 1;
  pfi->paths = paths;
  pfi->lengths = lengths;
  pfi->pool = pool;

  struct stat st;
  const bool fifo = fstat(bag->descriptor, &st) == 0 && S_ISFIFO(st.st_mode);
  memcpy(e->name, upper, 8);
  e->phys = copy;
  e->phys_len = length;
  e->dev_given = e->device = fifo ? kXioDevicePipe : kXioDeviceDisk;
  e->reb = reb;
  e->pool = pool;
  e->pfi = pfi;
  e->hostbag = bag;
  e->lflags = kNamePredefined;
  link_name(a, e);
  return 0;
}

int32_t hxinit2(void) {
  // Without a main task (the task manager's initialiser failed, and its
  // result is not examined) no REB can hold names: there is nothing to name.
  if (!tasks_running()) return 0;
  REB *reb = main_reb();
  if (!reb) return RC_XIO_NOT_ASSIGNED;

  // 1. Standard input, output and error.
  for (int32_t fd = 0; fd < 3; ++fd) {
    char name[kNameRoom];
    char physical[kPhysicalRoom];
    const int32_t n = read_text(kStandard[fd].name_text, name, kNameRoom, reb);
    const int32_t p = read_text(kStandard[fd].physical_text, physical, kPhysicalRoom, reb);
    if (n < 0 || n > 8 || p < 0) return RC_XIO_NOT_ASSIGNED;
    char field[8];
    memset(field, ' ', 8);
    memcpy(field, name, static_cast<size_t>(n));
    HostBag *bag = new_bag(reb, fd, kStandard[fd].bflags);
    if (!bag) return RC_NOMEM;
    if (int32_t rc = bind(field, reb, bag, physical, p)) return rc;
  }

  // 2. The patterns of inherited descriptors: "FILDESXX", "<FILE DESCRIPTOR XX>".
  char pattern[kNameRoom];
  char physical[kPhysicalRoom];
  if (read_text(kPatternName, pattern, kNameRoom, reb) != 8) return RC_XIO_NOT_ASSIGNED;
  const int32_t p = read_text(kPatternPhysical, physical, kPhysicalRoom, reb);
  if (p < 3) return RC_XIO_NOT_ASSIGNED;

  // 3. Each inherited descriptor the process did not open for itself (its
  // own are close-on-exec).
  for (int32_t fd = 3; fd <= last_preopened(); ++fd) {
    if (!preopened(fd)) continue;
    const int flags = fcntl(fd, F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC)) continue;
    struct stat st;
    const bool plain = fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISREG(st.st_mode);
    HostBag *bag = new_bag(reb, fd, plain ? kBagPredefined : kBagPredefined | kBagOtherDevice);
    if (!bag) return RC_NOMEM;
    pattern[6] = physical[p - 3] = static_cast<char>('0' + fd / 10);
    pattern[7] = physical[p - 2] = static_cast<char>('0' + fd % 10);
    if (int32_t rc = bind(pattern, reb, bag, physical, p)) return rc;
  }
  return 0;
}

}  // extern "C"
