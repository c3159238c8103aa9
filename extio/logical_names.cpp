// Logical names: the REB's block and its list of names with the hash index
// that keeps lookups constant-time however many names a REB holds, the
// lookup that climbs to the parents' governing REBs, name validation, the
// device table, the generated names and the storage of an entry.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "extio_hostbag.h"
#include "record_routines.h"
#include "extio_names.h"
#include "host/host_internal.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "tasks_tcb.h"
#include "util_services.h"
#include "util_strings.h"
#include "xio_internal.h"
#include "xio_pending.h"

// The REB's index of names: open addressing with linear probing over a
// power-of-two table, at most half full, from the REB's pool.
struct NameIndex {
  uint32_t capacity;
  uint32_t count;
  LogicalName **slots;  // right behind the header
};

namespace zyn::extio {

namespace {

constexpr char kCursorName[8] = {'-', 'C', 'U', 'R', 'S', 'O', 'R', '-'};
constexpr uint32_t kFirstCapacity = 16;

uint32_t g_name_counter = 1;   // "#LN" names: 1 to 99999, then 0
uint32_t g_temp_counter = 1;   // "#T" names: 1 to 999999, then 0

struct Device {
  char name[9];
  int32_t id;    // vx_devid
  int32_t type;  // the id vx_dtype names it for
};
constexpr Device kDevices[] = {
    {"DISK    ", kXioDeviceDisk, kXioDeviceDisk},         {"TAPE    ", kXioDeviceTape, kXioDeviceTape},
    {"PIPE    ", kXioDevicePipe, kXioDevicePipe},         {"PRINTER ", kXioDevicePrinter, kXioDevicePrinter},
    {"TERMINAL", kXioDeviceTerminal, kXioDeviceTerminal}, {"MESSAGE ", kXioDeviceDisk, kXioDeviceMessage},
    {"PLOTTER ", kXioDevicePlotter, kXioDevicePlotter},   {"TEMP    ", kXioDeviceTemp, kXioDeviceTemp},
    {"DUMMY   ", kXioDeviceDummy, kXioDeviceDummy},       {"GTERM   ", kXioDeviceGterm, kXioDeviceGterm},
    {"READER  ", kXioDeviceReader, kXioDeviceReader},     {"PUNCH   ", kXioDevicePunch, kXioDevicePunch},
};

uint64_t key_of(const char *name) {
  uint64_t k;
  memcpy(&k, name, sizeof k);
  return k;
}

uint32_t home_slot(const NameIndex *x, const char *name) {
  uint64_t k = key_of(name) * 0x9E3779B97F4A7C15ull;
  k ^= k >> 31;
  return static_cast<uint32_t>(k) & (x->capacity - 1);
}

uint64_t index_bytes(uint32_t capacity) { return sizeof(NameIndex) + sizeof(LogicalName *) * uint64_t{capacity}; }

NameIndex *new_index(MemoryPool *pool, uint32_t capacity) {
  auto *x = static_cast<NameIndex *>(pool_alloc(pool, index_bytes(capacity), true));
  if (!x) return nullptr;
  x->capacity = capacity;
  x->slots = reinterpret_cast<LogicalName **>(x + 1);
  return x;
}

void put(NameIndex *x, LogicalName *e) {
  uint32_t i = home_slot(x, e->name);
  while (x->slots[i]) i = (i + 1) & (x->capacity - 1);
  x->slots[i] = e;
  ++x->count;
}

MemoryPool *anchor_pool(REB *reb) { return reb ? reb_pool(reb) : nullptr; }

// Builds the index of the REB's list with room for at least `names`; null
// when there is no storage.
NameIndex *index_list(XioAnchor *a, MemoryPool *pool, uint32_t names) {
  uint32_t capacity = kFirstCapacity;
  while (capacity / 2 <= names) capacity *= 2;
  NameIndex *x = new_index(pool, capacity);
  if (!x) return nullptr;
  for (LogicalName *e = a->names; e; e = e->next)
    if (!is_cursor(e)) put(x, e);
  return x;
}

uint32_t count_names(const XioAnchor *a) {
  uint32_t n = 0;
  for (const LogicalName *e = a->names; e; e = e->next)
    if (!is_cursor(e)) ++n;
  return n;
}

void unindex(NameIndex *x, const LogicalName *e) {
  const uint32_t mask = x->capacity - 1;
  uint32_t i = home_slot(x, e->name);
  while (x->slots[i] && x->slots[i] != e) i = (i + 1) & mask;
  if (!x->slots[i]) return;
  // Backward-shift deletion: later entries of the probe run move up so no
  // lookup stops early at the gap.
  x->slots[i] = nullptr;
  --x->count;
  for (uint32_t j = (i + 1) & mask; x->slots[j]; j = (j + 1) & mask) {
    LogicalName *moved = x->slots[j];
    const uint32_t home = home_slot(x, moved->name);
    // The entry may fill the gap when its home does not lie in (i, j].
    const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (between) continue;
    x->slots[i] = moved;
    x->slots[j] = nullptr;
    i = j;
  }
}

}  // namespace

bool is_cursor(const LogicalName *e) { return e && memcmp(e->name, kCursorName, 8) == 0; }

void upper8(char *out, const char *in) {
  memcpy(out, in, 8);
  wzstrup(out, 8);
}

XioAnchor *anchor_of(REB *reb, bool make) {
  if (!reb) return nullptr;
  auto *a = static_cast<XioAnchor *>(reb->builtin_slots[kRebSlotExternal]);
  if (a || !make) return a;
  MemoryPool *p = reb_pool(reb);
  if (!p) return nullptr;
  a = static_cast<XioAnchor *>(vmalloc_handler(p, sizeof(XioAnchor), WM_ZERO | WM_NOWAIT));
  if (!a || a == WM_EMPTY_BLOCK) {
    a = static_cast<XioAnchor *>(vmalloc_handler(p, sizeof(XioAnchor), WM_ZERO));
    if (!a || a == WM_EMPTY_BLOCK) return nullptr;
    // The wait let other tasks run: one of them may have made the block.
    if (auto *made = static_cast<XioAnchor *>(reb->builtin_slots[kRebSlotExternal])) {
      vmfree_handler(p, a, sizeof(XioAnchor), 0);
      return made;
    }
  }
  wtrsset(reb, kRebSlotExternal, a);
  return a;
}

REB *kernel_reb() {
  const GCB *g = v_global_gcb_anchor;
  return g && g->task_block ? g->task_block->kernel_reb : nullptr;
}

LogicalName *own_name(REB *reb, const char *name) {
  XioAnchor *a = anchor_of(reb, false);
  if (!a) return nullptr;
  if (NameIndex *x = a->index) {
    const uint32_t mask = x->capacity - 1;
    for (uint32_t i = home_slot(x, name); x->slots[i]; i = (i + 1) & mask)
      if (memcmp(x->slots[i]->name, name, 8) == 0) return x->slots[i];
    return nullptr;
  }
  for (LogicalName *e = a->names; e; e = e->next)
    if (!is_cursor(e) && memcmp(e->name, name, 8) == 0) return e;
  return nullptr;
}

void link_name(XioAnchor *a, LogicalName *e) {
  e->prev = nullptr;
  e->next = a->names;
  if (a->names) a->names->prev = e;
  a->names = e;
  MemoryPool *pool = anchor_pool(e->reb);
  NameIndex *x = a->index;
  if (x && (x->count + 1) * 2 > x->capacity) {
    // Grown by rebuilding from the list, which already holds `e`.
    NameIndex *grown = index_list(a, pool, x->count + 1);
    pool_free(pool, x, index_bytes(x->capacity));
    a->index = grown;
    return;
  }
  if (x) {
    put(x, e);
    return;
  }
  // No index yet, or none could be had before: try again now.
  a->index = index_list(a, pool, count_names(a));
}

void unlink_name(XioAnchor *a, LogicalName *e) {
  if (a->index) unindex(a->index, e);
  list_unlink(a, e);
}

void drop_index(XioAnchor *a, REB *reb) {
  if (!a || !a->index) return;
  NameIndex *x = a->index;
  a->index = nullptr;
  pool_free(anchor_pool(reb), x, index_bytes(x->capacity));
}

int32_t file_type_extension(const char *type, char *out, int32_t *length, int32_t *flags) {
  const int32_t room = *length;
  *flags = 0;
  const int32_t rc = vx_ftype_to_ext(type, out, length, flags);
  if (rc != -1) return rc;
  // A type the table does not know is its own extension.
  int32_t n = 8;
  while (n > 0 && (type[n - 1] == ' ' || type[n - 1] == '\0')) --n;
  if (n > room) return EINVAL;
  memcpy(out, type, static_cast<size_t>(n));
  *length = n;
  *flags = 0;
  return 0;
}

int32_t name_not_assigned(const char *name, int32_t code) {
  wrmksub(1, name, uint64_t{8});
  return code;
}

int32_t with_path(int32_t code, const char *path, int32_t length) {
  wrmksub(1, path, static_cast<uint64_t>(length));
  return code;
}

void *message_slot(int slot) {
  const GCB *g = v_global_gcb_anchor;
  const MessageVector *mv = g ? g->message_vector : nullptr;
  return mv ? mv->slot[slot] : nullptr;
}

int32_t with_length_and_text(int32_t code, const char *text, int32_t length) {
  if (length < 0) length = 0;
  wrmksub(2, &length, uint64_t{4}, text ? text : "", static_cast<uint64_t>(length));
  return code;
}

void list_unlink(XioAnchor *a, LogicalName *node) {
  if (node->prev)
    node->prev->next = node->next;
  else if (a->names == node)
    a->names = node->next;
  if (node->next) node->next->prev = node->prev;
  node->next = node->prev = nullptr;
}

void free_name(LogicalName *e) {
  MemoryPool *p = e->pool;
  vx_free_pfi(e->pfi);
  e->pfi = nullptr;
  if (e->member) pool_free(p, e->member, static_cast<uint64_t>(e->member_len));
  if (e->phys) pool_free(p, e->phys, static_cast<uint64_t>(e->phys_len) + 1);
  auto *bag = static_cast<HostBag *>(e->hostbag);
  if (bag && !(e->lflags & kNameSharedBag)) {
    const uint32_t kind = bag->kind & 7;
    if ((kind == 1 || kind == 2 || kind == 4) && bag->pool) pool_free(bag->pool, bag, sizeof *bag);
  }
  pool_free(p, e, sizeof *e);
}

}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

LogicalName *vx_find_lname(const char *name, REB *reb, int32_t mode) {
  if (!name) return nullptr;
  for (REB *r = reb; r;) {
    if (anchor_of(r, false)) {
      if (LogicalName *e = own_name(r, name)) return e;
      if (mode != kFindClimb) return nullptr;
    }
    // A REB that never held a name is passed over whatever the mode.
    r = r->parent ? r->parent->governor : nullptr;
  }
  return nullptr;
}

int32_t wxvalid(const char *name) {
  if (!name) return RC_XIO_BAD_NAME;
  const GCB *g = v_global_gcb_anchor;
  const uint8_t *classes = g && g->class_table && g->class_table[uint8_t{'A'}] != 0 ? g->class_table : vz_u_ctype;
  auto letter = [&](unsigned char c) { return (classes[c] & (kClassUpper | kClassLower)) != 0; };
  auto digit = [&](unsigned char c) { return (classes[c] & kClassDigit) != 0; };
  const auto c0 = static_cast<unsigned char>(name[0]);
  if (!letter(c0) && c0 != '_' && c0 != '#') return RC_XIO_BAD_NAME;
  bool ended = false;
  for (int i = 1; i < 8; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (ended) {
      if (c != ' ') return RC_XIO_BAD_NAME;
    } else if (c == ' ') {
      ended = true;
    } else if (!letter(c) && !digit(c) && c != '#' && c != '$' && c != '@' && c != '_') {
      return RC_XIO_BAD_NAME;
    }
  }
  return 0;
}

int32_t vx_devid(const char *device) {
  if (!device) return 0;
  for (const Device &d : kDevices)
    if (memcmp(d.name, device, 8) == 0) return d.id;
  return 0;
}

const char *vx_dtype(int32_t id) {
  for (const Device &d : kDevices)
    if (d.type == id) return d.name;
  return "UNKNOWN ";
}

void vx_new_lname(char *name) {
  char text[9];
  snprintf(text, sizeof text, "#LN%05u", g_name_counter);
  memcpy(name, text, 8);
  g_name_counter = g_name_counter >= 99999 ? 0 : g_name_counter + 1;
}

int32_t vx_new_tname(char *name, int32_t *length) {
  if (!name || !length || *length < 8) return RC_XIO_NO_NAME;
  char text[9];
  snprintf(text, sizeof text, "#T%06u", g_temp_counter);
  memcpy(name, text, 8);
  *length = 8;
  g_temp_counter = g_temp_counter >= 999999 ? 0 : g_temp_counter + 1;
  return 0;
}

int32_t vxpname(const char *name, REB *reb, char *buffer, int32_t *length) {
  if (!name || !buffer || !length) return RC_XIO_NULL_ARGUMENT;
  char upper[8];
  upper8(upper, name);
  LogicalName *e = vx_find_lname(upper, reb, kFindClimb);
  if (!e) return name_not_assigned(upper, RC_XIO_NO_ASSIGNMENT);
  // The caller's room comes in *length; a name that does not fit is refused.
  if (*length < e->phys_len + 1) return RC_XIO_PATH_TOO_LONG;
  memcpy(buffer, e->phys, static_cast<size_t>(e->phys_len) + 1);
  *length = e->phys_len;
  return 0;
}

void vx_free_pfi(PhysicalFiles *pfi) {
  if (!pfi) return;
  MemoryPool *p = pfi->pool;
  for (int32_t i = 0; i < pfi->count; ++i)
    if (pfi->paths[i]) pool_free(p, pfi->paths[i], static_cast<uint64_t>(pfi->lengths[i]) + 1);
  pool_free(p, pfi->paths, sizeof(char *) * static_cast<uint64_t>(pfi->count));
  pool_free(p, pfi->lengths, sizeof(int32_t) * static_cast<uint64_t>(pfi->count));
  pool_free(p, pfi, sizeof *pfi);
}

}  // extern "C"
