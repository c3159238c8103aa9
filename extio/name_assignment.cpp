// Assignment of logical names: wxasgn (a name, a device and its physical
// names), wxasgnl (a name for a member of what an assigned name stands for)
// and wxdasgn.
#include <cstring>

#include "extio_host.h"
#include "extio_hostbag.h"
#include "extio_names.h"
#include "extio_services.h"
#include "host/host_internal.h"
#include "host/path_internal.h"
#include "options_messages.h"
#include "options_services.h"
#include "xio_pending.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "util_services.h"
#include "util_strings.h"
#include "xio_internal.h"

// The work library's directory: vtbl slot 40, served by library I/O beside
// this layer (reached through its vector so that neither library links the
// other).
extern "C" int32_t vcgtwrk_DEST_1_40(char *buffer, int32_t length, void *context);

namespace zyn::extio {
namespace {

constexpr int32_t kNoMemory = 12;
constexpr int32_t kDummyText[2] = {17, 77};  // the message whose text is a DUMMY file's physical name

bool blank_or_empty(const char *field) { return !field || field[0] == ' ' || field[0] == '\0'; }

// What the assignment has built so far, freed together when it fails.
struct Pieces {
  MemoryPool *pool;
  PathList list{};  // the physical names

  void release() { free_path_list(&list, pool); }
};

// A path list of one entry: a copy of the text.
int32_t one_entry(Pieces &p, const char *text, int32_t length) {
  p.list.paths = static_cast<char **>(pool_alloc(p.pool, sizeof(char *), false));
  p.list.lengths = static_cast<int32_t *>(pool_alloc(p.pool, sizeof(int32_t), false));
  char *path = p.list.paths ? pool_copy(p.pool, text, length) : nullptr;
  char *rebuilt = path ? pool_copy(p.pool, text, length) : nullptr;
  if (!p.list.lengths || !rebuilt) {
    pool_free(p.pool, p.list.paths, sizeof(char *));
    pool_free(p.pool, p.list.lengths, sizeof(int32_t));
    if (path) pool_free(p.pool, path, static_cast<uint64_t>(length) + 1);
    p.list = PathList{};
    return RC_NOMEM;
  }
  p.list.count = 1;
  p.list.paths[0] = path;
  p.list.lengths[0] = length;
  p.list.rebuilt = rebuilt;
  p.list.rebuilt_length = length;
  return 0;
}

// The work library's directory, in the running task's first path scratch
// buffer: its length, or -1 when there is none.
int32_t work_directory(char **directory) {
  HostTaskBlock *b = running_path_scratch();
  if (!b) return -1;
  const int32_t n = vcgtwrk_DEST_1_40(b->buffers[0], b->sizes[0] - 1, nullptr);
  if (n < 0 || n >= b->sizes[0]) return -1;
  b->buffers[0][n] = '\0';
  *directory = b->buffers[0];
  return n;
}

// The device name to assign with: the caller's (upper case), else one
// chosen from the physical name.
void choose_device(const char *device, const char *phys, int32_t phys_len, char out[8]) {
  if (!blank_or_empty(device)) {
    upper8(out, device);
    return;
  }
  const char *chosen = "DISK    ";
  if (phys && phys_len > 0 && hx_sockq(phys, phys_len) == 0)
    chosen = "PIPE    ";
  else if (phys && ((phys_len == 9 && memcmp(phys, "__STDIN__", 9) == 0) ||
                    (phys_len == 10 && (memcmp(phys, "__STDOUT__", 10) == 0 || memcmp(phys, "__STDERR__", 10) == 0))))
    chosen = "TERMINAL";
  memcpy(out, chosen, 8);
}

bool all_blank(const char *text, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    if (text[i] != ' ') return false;
  return true;
}

int32_t parse_failure(int32_t rc) { return rc == kNoMemory ? RC_NOMEM : RC_XIO_PATH_TOO_LONG; }

// The physical names of a disk name: parsed into a path list, or joined to
// the work directory for a TEMPFILE bag.
int32_t disk_paths(Pieces &p, const char *phys, int32_t phys_len, const HostBag *bag) {
  if (!phys) return RC_XIO_PATH_TOO_LONG;
  int32_t rc;
  if (bag && (bag->disp & kBagDispTempfile)) {
    char *directory = nullptr;
    const int32_t n = work_directory(&directory);
    if (n < 0) return RC_XIO_PATH_TOO_LONG;
    rc = parse_file_in_directory(phys, phys_len, directory, n, p.pool, &p.list);
  } else {
    rc = parse_path_list(phys, phys_len, p.pool, &p.list);
  }
  return rc == 0 ? 0 : parse_failure(rc);
}

}  // namespace
}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

int32_t wxasgn(char *name, REB *reb, const char *device, const char *phys, int32_t phys_len, void *hostbag) {
  if (!name || !reb) return RC_XIO_NULL_ARGUMENT;
  if (phys_len < 0 || (phys_len > 0 && !phys)) return RC_XIO_PATH_TOO_LONG;
  auto *bag = static_cast<HostBag *>(hostbag);

  // 1. The REB's block.
  XioAnchor *a = anchor_of(reb, true);
  if (!a) return RC_NOMEM;

  // 2. The name: generated, or validated and upper-cased.
  char upper[8];
  if (blank_or_empty(name)) {
    char first[8];
    bool collided = false;
    for (;;) {
      vx_new_lname(upper);
      if (!own_name(reb, upper)) break;
      if (!collided) {
        memcpy(first, upper, 8);
        memcpy(name, upper, 8);
        collided = true;
      } else if (memcmp(first, upper, 8) == 0) {
        return RC_XIO_NAMES_EXHAUSTED;
      }
    }
    memcpy(name, upper, 8);
  } else {
    if (wxvalid(name) != 0) return RC_XIO_BAD_NAME;
    upper8(upper, name);
    if (own_name(reb, upper))
      if (int32_t rc = wxdasgn(upper, reb)) return rc;
  }

  // 3. The device.
  char dev[8];
  choose_device(device, phys, phys_len, dev);
  const int32_t given = vx_devid(dev);
  if (given == 0) return RC_XIO_BAD_DEVICE;
  int32_t effective = given == kXioDeviceGterm ? kXioDeviceDisk : given;

  // 4. The physical names.
  Pieces p{reb_pool(reb)};
  uint32_t lflags = 0;
  int32_t rc = 0;
  switch (given) {
    case kXioDeviceTemp: {
      if (phys_len != 0) return RC_XIO_PATH_TOO_LONG;
      char file[8];
      vx_new_lname(file);
      char *directory = nullptr;
      const int32_t n = work_directory(&directory);
      if (n < 0) return RC_XIO_PATH_TOO_LONG;
      // The file's path in the second path scratch buffer (1,025 bytes).
      char *path = running_path_scratch()->buffers[1];
      int32_t length = 0;
      if (build_path_into(directory, n, file, 8, nullptr, 0, path, &length) != 0) return RC_XIO_PATH_TOO_LONG;
      lflags |= kNameTemporary;
      effective = kXioDeviceDisk;
      rc = disk_paths(p, path, length, bag);
      break;
    }
    case kXioDeviceDisk:
    case kXioDeviceTape:
    case kXioDeviceGterm:
      rc = disk_paths(p, phys, phys_len, bag);
      break;
    case kXioDevicePrinter:
    case kXioDevicePlotter: {
      rc = hx_printer_asgn(phys, phys_len, bag, &p.list.count, &p.list.paths, &p.list.lengths, &p.list.rebuilt,
                           &p.list.rebuilt_length, reb, &effective);
      if (rc != 0) p.list = PathList{};
      break;
    }
    case kXioDeviceDummy: {
      // The dummy device runs no command: its name is the message's text,
      // whatever XCMD says.
      char *text = nullptr;
      int32_t length = 0;
      if ((rc = wkread(kDummyText[0], kDummyText[1], &text, &length)) != 0) return rc;
      rc = one_entry(p, text, length);
      break;
    }
    case kXioDevicePipe:
      if (!vx_host_commands_allowed()) {
        wrmksub(1, "PIPE", uint64_t{4});
        return RC_XIO_PIPES_REFUSED;
      }
      rc = phys ? one_entry(p, phys, phys_len) : RC_XIO_PATH_TOO_LONG;
      break;
    case kXioDeviceTerminal:
      if (!phys || phys_len == 0 || all_blank(phys, phys_len)) {
        const hx_state *s = hx_host_state();
        const char *terminal = s->terminal_name ? s->terminal_name : "STDIN/STDOUT";
        rc = one_entry(p, terminal, static_cast<int32_t>(strlen(terminal)));
        lflags |= kNameHostTerminal;
      } else {
        rc = one_entry(p, phys, phys_len);
      }
      break;
    case kXioDeviceReader:
    case kXioDevicePunch:
      rc = one_entry(p, dev, 8);
      break;
    default:
      rc = RC_XIO_BAD_DEVICE;
      break;
  }
  if (rc != 0) {
    p.release();
    return rc;
  }

  // 5. The path list and the entry.
  auto *pfi = static_cast<PhysicalFiles *>(pool_alloc(p.pool, sizeof(PhysicalFiles), true));
  auto *e = static_cast<LogicalName *>(pool_alloc(p.pool, sizeof(LogicalName), true));
  if (!pfi || !e) {
    pool_free(p.pool, pfi, sizeof(PhysicalFiles));
    pool_free(p.pool, e, sizeof(LogicalName));
    p.release();
    return RC_NOMEM;
  }
  pfi->count = p.list.count;
  pfi->paths = p.list.paths;
  pfi->lengths = p.list.lengths;
  pfi->pool = p.pool;
  memcpy(e->name, upper, 8);
  e->phys = p.list.rebuilt;
  e->phys_len = p.list.rebuilt_length;
  e->dev_given = given;
  e->device = effective;
  e->reb = reb;
  e->pool = p.pool;
  e->hostbag = bag;
  e->pfi = pfi;
  if (bag && (bag->kind & kBagKindShared)) lflags |= kNameSharedBag;
  if ((bag && (bag->disp & kBagDispTraprc)) || given == kXioDevicePrinter) lflags |= kNameExitStatus;
  e->lflags = lflags;

  // 6. A name assigned again meanwhile goes first.
  if (own_name(reb, upper)) {
    if (int32_t code = wxdasgn(upper, reb)) {
      e->hostbag = nullptr;
      free_name(e);
      return code;
    }
  }
  link_name(a, e);
  return 0;
}

int32_t wxasgnl(char *name, REB *reb, const char *device, const char *base, int32_t base_len, const char *member,
                int32_t member_len, int32_t, void *hostbag, const char *file_type) {
  if (!name || !reb || !base) return RC_XIO_NULL_ARGUMENT;
  // 1. The base name, blank-padded, must be assigned.
  if (base_len <= 0 || base_len > 8) return RC_XIO_BAD_NAME;
  char base_name[8];
  memset(base_name, ' ', 8);
  memcpy(base_name, base, static_cast<size_t>(base_len));
  wzstrup(base_name, 8);
  LogicalName *b = vx_find_lname(base_name, reb, kFindClimb);
  if (!b) return name_not_assigned(base_name, RC_XIO_NOT_ASSIGNED);
  if (!device) return RC_XIO_BAD_DEVICE;
  char dev[8];
  memcpy(dev, blank_or_empty(device) ? vx_dtype(b->device) : device, 8);

  // 2. The member path in the first path scratch buffer, the joined path in
  // the second.
  HostTaskBlock *scratch = running_path_scratch();
  if (!scratch) return RC_NOMEM;
  char *member_path = scratch->buffers[0];
  int32_t member_path_len = 0;
  const char *path = b->phys;
  int32_t path_len = b->phys_len;
  if (member && member_len > 0) {
    // 3. The member's own extension, or its file type's.
    if (member_len > scratch->sizes[0] - 1) return RC_XIO_PATH_TOO_LONG;
    memcpy(member_path, member, static_cast<size_t>(member_len));
    member_path_len = member_len;
    int32_t own_extension = scratch->sizes[2];
    if (hx_split_path(member_path, member_len, nullptr, nullptr, nullptr, nullptr, scratch->buffers[2],
                      &own_extension) != 0)
      return RC_XIO_HOST_FAILURE;
    if (own_extension == 0) {
      char *extension = scratch->buffers[3];
      int32_t extension_len = scratch->sizes[3];
      int32_t flags = 0;
      if (file_type_extension(file_type, extension, &extension_len, &flags) != 0 || (flags & 2))
        return RC_XIO_PATH_TOO_LONG;
      if (extension_len > 0) {
        if (member_path_len + 1 + extension_len > scratch->sizes[0] - 1) return RC_XIO_PATH_TOO_LONG;
        member_path[member_path_len++] = '.';
        memcpy(member_path + member_path_len, extension, static_cast<size_t>(extension_len));
        member_path_len += extension_len;
      }
      if (flags & 1) wzstrlo(member_path, member_path_len);
    }
    // 4. One path: the member joined to it. A concatenation: its physical
    // name as it is, the member kept for the open.
    if (b->pfi && b->pfi->count == 1) {
      char *joined = scratch->buffers[1];
      if (build_path_into(b->phys, b->phys_len, member_path, member_path_len, nullptr, 0, joined, &path_len) != 0)
        return RC_XIO_PATH_TOO_LONG;
      path = joined;
      member_path_len = 0;
    }
  }

  // 5. The host bag: the caller's, its empty attributes taken from the
  // base's; without one, a copy of the base's of the name's own.
  auto *bag = static_cast<HostBag *>(hostbag);
  const auto *base_bag = static_cast<const HostBag *>(b->hostbag);
  HostBag *copy = nullptr;
  if (bag && base_bag) {
    if (!bag->blksize) bag->blksize = base_bag->blksize;
    if (!bag->lrecl) bag->lrecl = base_bag->lrecl;
    if (!bag->recfm) bag->recfm = base_bag->recfm;
    if (!bag->bflags) bag->bflags = base_bag->bflags;
    if (!bag->line_end) bag->line_end = base_bag->line_end;
    if (!bag->disp) bag->disp = base_bag->disp;
    if (!bag->encoding) bag->encoding = base_bag->encoding;
    if (!bag->reserved344) bag->reserved344 = base_bag->reserved344;
    if (!bag->buf_pipe) bag->buf_pipe = base_bag->buf_pipe;
    if (!bag->trace) bag->trace = base_bag->trace;
  } else if (!bag && base_bag) {
    copy = static_cast<HostBag *>(pool_alloc(reb_pool(reb), sizeof(HostBag), false));
    if (!copy) return RC_NOMEM;
    memcpy(copy, base_bag, sizeof *copy);
    copy->pool = reb_pool(reb);
    copy->owner = reb;
    copy->kind = 1;
    bag = copy;
  }

  // 6. The assignment. The member path of a concatenation is copied first:
  // the assignment may reuse the scratch buffer it lies in.
  MemoryPool *pool = reb_pool(reb);
  char *kept = nullptr;
  if (member_path_len > 0) {
    kept = static_cast<char *>(pool_alloc(pool, static_cast<uint64_t>(member_path_len), false));
    if (!kept) {
      if (copy) pool_free(copy->pool, copy, sizeof *copy);
      return RC_NOMEM;
    }
    memcpy(kept, member_path, static_cast<size_t>(member_path_len));
  }
  // The base's physical name is copied too: assigning the base's own name
  // again frees it.
  char *phys_copy = nullptr;
  if (path == b->phys) {
    phys_copy = pool_copy(pool, b->phys, b->phys_len);
    if (!phys_copy) {
      if (copy) pool_free(copy->pool, copy, sizeof *copy);
      if (kept) pool_free(pool, kept, static_cast<uint64_t>(member_path_len));
      return RC_NOMEM;
    }
    path = phys_copy;
  }
  const int32_t rc = wxasgn(name, reb, dev, path, path_len, bag);
  if (phys_copy) pool_free(pool, phys_copy, static_cast<uint64_t>(path_len) + 1);
  if (rc != 0) {
    if (copy) pool_free(copy->pool, copy, sizeof *copy);
    if (kept) pool_free(pool, kept, static_cast<uint64_t>(member_path_len));
    return rc;
  }
  if (kept) {
    char upper[8];
    upper8(upper, name);
    LogicalName *e = own_name(reb, upper);
    e->member = kept;
    e->member_len = member_path_len;
  }
  return 0;
}

int32_t wxdasgn(const char *name, REB *reb) {
  if (!name || !reb) return RC_XIO_NULL_ARGUMENT;
  char upper[8];
  upper8(upper, name);
  LogicalName *e = vx_find_lname(upper, reb, kFindOwnReb);
  // A REB that never held a name finds its parent's entry (the lookup
  // passes it over), which then is deassigned.
  if (!e) {
    LogicalName *up = vx_find_lname(upper, reb, kFindClimb);
    if (up && !(up->lflags & kNameImplicit)) return name_not_assigned(upper, RC_XIO_PARENT_NAME);
    return 0;
  }
  if (e->open_count != 0) {
    wrmksub(1, e->phys, static_cast<uint64_t>(e->phys_len));
    return RC_XIO_IN_USE;
  }
  XioAnchor *a = anchor_of(e->reb, false);
  move_cursors_off(e);
  unlink_name(a, e);
  const auto *bag = static_cast<const HostBag *>(e->hostbag);
  if ((e->lflags & kNameTemporary) || (bag && (bag->disp & kBagDispTempfile)))
    for (int32_t i = 0; e->pfi && i < e->pfi->count; ++i) hx_disk_delete(e->pfi->paths[i], e->pfi->lengths[i]);
  free_name(e);
  return 0;
}

}  // extern "C"
