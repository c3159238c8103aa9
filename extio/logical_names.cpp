// Logical names: assignment of an 8-character name to a device and its
// physical names, deassignment, the existence test with implicit assignment
// from the environment, and the lookup that climbs to ancestor REBs. Only
// the devices whose files this layer can open are assigned (DISK, with
// MESSAGE and GTERM as DISK names, and DUMMY); the rest answer that the
// device has no access method.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot_gcb.h"
#include "extio_members.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "tasks_tcb.h"
#include "xio_internal.h"

namespace zyn::extio {

namespace {

uint32_t g_name_counter = 1;  // "#LN" names: 1 to 99999, then 0

bool is_letter(unsigned char c) { return std::isalpha(c) != 0; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

void upper8(char out[8], const char *in) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(in[i])));
}

// Device ids by name; 0 for a name with no device.
int32_t device_id(const char dev[8]) {
  static const struct {
    const char *name;
    int32_t id;
  } kDevices[] = {{"DISK    ", 1}, {"MESSAGE ", 1}, {"GTERM   ", 11}, {"DUMMY   ", 2},  {"PIPE    ", 3},
                  {"TAPE    ", 4}, {"TERMINAL", 5}, {"PRINTER ", 7},  {"PLOTTER ", 10}, {"TEMP    ", 8},
                  {"READER  ", 12}, {"PUNCH   ", 13}};
  for (const auto &d : kDevices)
    if (memcmp(d.name, dev, 8) == 0) return d.id;
  return 0;
}

void next_generated(char out[8]) {
  char text[9];
  snprintf(text, sizeof text, "#LN%05u", g_name_counter);
  memcpy(out, text, 8);
  g_name_counter = g_name_counter >= 99999 ? 0 : g_name_counter + 1;
}

void free_pfi(PhysicalFiles *pfi) {
  if (!pfi) return;
  MemoryPool *p = pfi->pool;
  for (int32_t i = 0; i < pfi->count; ++i)
    if (pfi->paths[i]) p->free(p, pfi->paths[i], static_cast<uint64_t>(pfi->lengths[i]) + 1, 0);
  if (pfi->paths) p->free(p, pfi->paths, sizeof(char *) * static_cast<uint64_t>(pfi->count), 0);
  if (pfi->lengths) p->free(p, pfi->lengths, sizeof(int32_t) * static_cast<uint64_t>(pfi->count), 0);
  p->free(p, pfi, sizeof *pfi, 0);
}

// Splits a physical name into its paths: one path, or a parenthesised list
// of paths separated by blanks or commas, each optionally quoted.
int32_t split_list(const char *text, int32_t length, const char **starts, int32_t *lengths, int32_t room) {
  if (length <= 0 || text[0] != '(') {
    starts[0] = text;
    lengths[0] = length;
    return 1;
  }
  int32_t n = 0, i = 1;
  while (i < length && text[i] != ')') {
    char c = text[i];
    if (c == ' ' || c == ',') {
      ++i;
      continue;
    }
    int32_t begin = i, end;
    if (c == '\'' || c == '"') {
      begin = ++i;
      while (i < length && text[i] != c) ++i;
      end = i;
      if (i < length) ++i;
    } else {
      while (i < length && text[i] != ' ' && text[i] != ',' && text[i] != ')') ++i;
      end = i;
    }
    if (n == room) return -1;
    starts[n] = text + begin;
    lengths[n] = end - begin;
    ++n;
  }
  return n;
}

// The path list of a DISK name: every path expanded ("~", "$VAR", "!VAR",
// relative names made absolute) into the pool.
int32_t build_pfi(const char *phys, int32_t phys_len, MemoryPool *pool, PhysicalFiles **out) {
  constexpr int32_t kMaxPaths = 64;
  const char *starts[kMaxPaths];
  int32_t lengths[kMaxPaths];
  int32_t n = split_list(phys, phys_len, starts, lengths, kMaxPaths);
  if (n <= 0) return RC_XIO_PATH_TOO_LONG;
  auto *pfi = static_cast<PhysicalFiles *>(pool->allocate(pool, sizeof(PhysicalFiles), WM_ZERO));
  if (!pfi) return RC_NOMEM;
  pfi->pool = pool;
  pfi->paths = static_cast<char **>(pool->allocate(pool, sizeof(char *) * static_cast<uint64_t>(n), WM_ZERO));
  pfi->lengths = static_cast<int32_t *>(pool->allocate(pool, sizeof(int32_t) * static_cast<uint64_t>(n), WM_ZERO));
  if (!pfi->paths || !pfi->lengths) {
    if (pfi->paths) pool->free(pool, pfi->paths, sizeof(char *) * static_cast<uint64_t>(n), 0);
    if (pfi->lengths) pool->free(pool, pfi->lengths, sizeof(int32_t) * static_cast<uint64_t>(n), 0);
    pool->free(pool, pfi, sizeof *pfi, 0);
    return RC_NOMEM;
  }
  for (int32_t i = 0; i < n; ++i) {
    char *expanded = nullptr;
    int32_t length = 0;
    int32_t rc = hx_expand_path(starts[i], lengths[i], &expanded, &length, nullptr);
    if (rc != 0 || !expanded || length > kHxPathMax) {
      if (expanded) hx_expand_path_free(expanded, length, nullptr);
      pfi->count = i;
      free_pfi(pfi);
      return rc == 12 ? RC_NOMEM : RC_XIO_PATH_TOO_LONG;
    }
    char *copy = static_cast<char *>(pool->allocate(pool, static_cast<uint64_t>(length) + 1, 0));
    if (copy) {
      memcpy(copy, expanded, static_cast<size_t>(length));
      copy[length] = '\0';
    }
    hx_expand_path_free(expanded, length, nullptr);
    if (!copy) {
      pfi->count = i;
      free_pfi(pfi);
      return RC_NOMEM;
    }
    pfi->paths[i] = copy;
    pfi->lengths[i] = length;
  }
  pfi->count = n;
  *out = pfi;
  return 0;
}

void free_name(LogicalName *e) {
  MemoryPool *p = e->pool;
  free_pfi(e->pfi);
  if (e->phys) p->free(p, e->phys, static_cast<uint64_t>(e->phys_len) + 1, 0);
  p->free(p, e, sizeof *e, 0);
}

}  // namespace

XioAnchor *anchor_of(REB *reb, bool make) {
  if (!reb) return nullptr;
  auto *a = static_cast<XioAnchor *>(reb->builtin_slots[kRebSlotExternal]);
  if (a || !make) return a;
  MemoryPool *p = reb_pool(reb);
  if (!p) return nullptr;
  a = static_cast<XioAnchor *>(p->allocate(p, sizeof(XioAnchor), WM_ZERO));
  reb->builtin_slots[kRebSlotExternal] = a;
  return a;
}

LogicalName *find_name(const char name[8], REB *reb, bool climb) {
  for (REB *r = reb; r;) {
    XioAnchor *a = anchor_of(r, false);
    if (a) {
      for (LogicalName *e = a->names; e; e = e->next)
        if (memcmp(e->name, name, 8) == 0) return e;
      if (!climb) return nullptr;
    }
    r = r->parent ? r->parent->governor : nullptr;
  }
  return nullptr;
}

REB *kernel_reb() {
  GCB *g = v_global_gcb_anchor;
  return g && g->task_block ? g->task_block->kernel_reb : nullptr;
}

}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

int32_t wxvalid(const char *name) {
  if (!name) return RC_XIO_BAD_NAME;
  auto c0 = static_cast<unsigned char>(name[0]);
  if (!is_letter(c0) && c0 != '_' && c0 != '#') return RC_XIO_BAD_NAME;
  bool ended = false;
  for (int i = 1; i < 8; ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (ended) {
      if (c != ' ') return RC_XIO_BAD_NAME;
    } else if (c == ' ') {
      ended = true;
    } else if (!is_letter(c) && !is_digit(c) && !strchr("#$@_", c)) {
      return RC_XIO_BAD_NAME;
    }
  }
  return 0;
}

int32_t wxasgn(char *name, REB *reb, const char *device, const char *phys, int32_t phys_len, void *hostbag) {
  if (!name || !reb) return RC_XIO_NULL_ARGUMENT;
  XioAnchor *a = anchor_of(reb, true);
  if (!a) return RC_NOMEM;

  char upper[8];
  if (name[0] == ' ' || name[0] == '\0') {
    char first[8];
    next_generated(first);
    memcpy(upper, first, 8);
    while (find_name(upper, reb, false)) {
      next_generated(upper);
      if (memcmp(upper, first, 8) == 0) {
        memcpy(name, first, 8);
        return RC_XIO_NAMES_EXHAUSTED;
      }
    }
    memcpy(name, upper, 8);
  } else {
    if (wxvalid(name) != 0) return RC_XIO_BAD_NAME;
    upper8(upper, name);
  }

  char dev[8];
  if (device && device[0] != ' ' && device[0] != '\0')
    upper8(dev, device);
  else
    memcpy(dev, "DISK    ", 8);
  int32_t given = device_id(dev);
  if (given == 0) return RC_XIO_BAD_DEVICE;
  int32_t effective = given == 11 ? kXioDeviceDisk : given;
  // Only disk files and the dummy device have an access method here.
  if (effective != kXioDeviceDisk && effective != kXioDeviceDummy) return RC_XIO_BAD_DEVICE;
  if (effective == kXioDeviceDisk && !phys) return RC_XIO_PATH_TOO_LONG;
  if (phys_len < 0 || phys_len > 8096) return RC_XIO_PATH_TOO_LONG;

  MemoryPool *pool = reb_pool(reb);
  PhysicalFiles *pfi = nullptr;
  if (effective == kXioDeviceDisk) {
    int32_t rc = build_pfi(phys, phys_len, pool, &pfi);
    if (rc != 0) return rc;
  }
  auto *e = static_cast<LogicalName *>(pool->allocate(pool, sizeof(LogicalName), WM_ZERO));
  char *copy = static_cast<char *>(pool->allocate(pool, static_cast<uint64_t>(phys_len) + 1, 0));
  if (!e || !copy) {
    if (e) pool->free(pool, e, sizeof *e, 0);
    if (copy) pool->free(pool, copy, static_cast<uint64_t>(phys_len) + 1, 0);
    free_pfi(pfi);
    return RC_NOMEM;
  }
  if (phys_len > 0) memcpy(copy, phys, static_cast<size_t>(phys_len));
  copy[phys_len] = '\0';
  memcpy(e->name, upper, 8);
  e->phys = copy;
  e->phys_len = phys_len;
  e->dev_given = given;
  e->device = effective;
  e->reb = reb;
  e->pool = pool;
  e->hostbag = hostbag;
  e->pfi = pfi;

  // The old assignment of the name goes first; an open one stays.
  if (find_name(upper, reb, false)) {
    int32_t rc = wxdasgn(upper, reb);
    if (rc != 0) {
      free_name(e);
      return rc;
    }
  }
  e->next = a->names;
  if (a->names) a->names->prev = e;
  a->names = e;
  return 0;
}

int32_t wxdasgn(const char *name, REB *reb) {
  if (!name || !reb) return RC_XIO_NULL_ARGUMENT;
  char upper[8];
  upper8(upper, name);
  LogicalName *e = find_name(upper, reb, false);
  if (!e) {
    LogicalName *up = find_name(upper, reb, true);
    return up && !(up->lflags & kNameImplicit) ? RC_XIO_PARENT_NAME : 0;
  }
  if (e->open_count != 0) return RC_XIO_IN_USE;
  XioAnchor *a = anchor_of(reb, false);
  if (e->prev)
    e->prev->next = e->next;
  else
    a->names = e->next;
  if (e->next) e->next->prev = e->prev;
  free_name(e);
  return 0;
}

int32_t wxexstl(char *name, REB *reb) {
  if (!name) return RC_XIO_NULL_ARGUMENT;
  char upper[8];
  upper8(upper, name);
  if (find_name(upper, reb, true)) return 0;
  if (wxvalid(upper) != 0) return RC_XIO_NO_ASSIGNMENT;
  char variable[9];
  int n = 0;
  while (n < 8 && upper[n] != ' ') {
    variable[n] = upper[n];
    ++n;
  }
  variable[n] = '\0';
  const char *value = getenv(variable);
  if (!value || !*value) return RC_XIO_NO_ASSIGNMENT;
  size_t length = strlen(value);
  if (length > 8096) return RC_XIO_NO_ASSIGNMENT;
  bool qualifies = value[0] == '/' || value[0] == '~' || value[0] == '(' ||
                   (length >= 8 && strncasecmp(value, "!ZYNROOT", 8) == 0 && (length == 8 || value[8] == '/'));
  if (!qualifies) return RC_XIO_NO_ASSIGNMENT;
  REB *target = kernel_reb();
  if (!target) target = reb;
  int32_t rc = wxasgn(upper, target, "DISK    ", value, static_cast<int32_t>(length), nullptr);
  if (rc != 0) return rc;
  find_name(upper, target, false)->lflags |= kNameImplicit;
  return 0;
}

}  // extern "C"
