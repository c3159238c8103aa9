// The key/value registry: kernel-text keys compared without regard to ASCII
// case, type-3 integers in cells that never move, type-4 kernel text. The
// built-in keys are set first at boot, then QKRN_REGISTRY_FILE and
// QKRN_REGISTRY seed it.
//
// Entries are never freed: a delete only marks the entry absent, so a
// deleted key's cell stays mapped and is never handed to another key. A
// text value's storage is cleared before it is freed, when the value is
// replaced or deleted: values may be secrets (a private key's password).
#include "kernel.h"
#include "registry_seed.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyn::qkrn {

namespace {

inline char32_t fold(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

constexpr uint64_t kFirstIndexSlots = 64;

// FNV-1a over the folded characters, so that keys equal but for ASCII case
// land in the same slot.
uint64_t key_hash(const char32_t *key, uint64_t keylen) {
  uint64_t h = 14695981039346656037ull;
  for (uint64_t i = 0; i < keylen; ++i) {
    h ^= static_cast<uint32_t>(fold(key[i]));
    h *= 1099511628211ull;
  }
  return h ^ (h >> 29);
}

bool same_key(const RegEntry *e, const char32_t *key, uint64_t keylen) {
  if (e->keylen != keylen) return false;
  uint64_t i = 0;
  while (i < keylen && fold(e->key[i]) == fold(key[i])) ++i;
  return i == keylen;
}

// The slot that holds the key, or the empty slot where it would go.
RegEntry **index_slot(RegEntry **slots, uint64_t count, const char32_t *key, uint64_t keylen) {
  uint64_t i = key_hash(key, keylen) & (count - 1);
  while (slots[i] && !same_key(slots[i], key, keylen)) i = (i + 1) & (count - 1);
  return &slots[i];
}

RegEntry *find(Kernel *k, const char32_t *key, uint64_t keylen) {
  if (!k->registry_index) return nullptr;
  return *index_slot(k->registry_index, k->registry_slots, key, keylen);
}

// Makes room for one more entry, doubling the index when it would be more
// than half full; the caller holds the write lock. False on memory.
bool index_room(Kernel *k) {
  if (k->registry_index && 2 * (k->registry_entries + 1) <= k->registry_slots) return true;
  const uint64_t count = k->registry_slots ? 2 * k->registry_slots : kFirstIndexSlots;
  auto **slots = static_cast<RegEntry **>(area_alloc(k, AREA_TKM, count * sizeof(RegEntry *)));
  if (!slots) return false;
  memset(slots, 0, count * sizeof(RegEntry *));
  for (RegEntry *e = k->registry; e; e = e->next) *index_slot(slots, count, e->key, e->keylen) = e;
  area_free(k, k->registry_index);
  k->registry_index = slots;
  k->registry_slots = count;
  return true;
}

// The key as 8-bit text for traces and fail rules (non-ASCII as '?').
void key_bytes(const char32_t *key, uint64_t keylen, char *out, size_t cap) {
  size_t n = 0;
  for (uint64_t i = 0; i < keylen && n + 1 < cap; ++i) out[n++] = key[i] < 0x80 ? static_cast<char>(key[i]) : '?';
  out[n] = '\0';
}

// Clears and frees an entry's text; the caller holds the write lock.
void drop_text(Kernel *k, RegEntry *e) {
  if (e->text) explicit_bzero(e->text, e->textlen * sizeof(char32_t));
  area_free(k, e->text);
  e->text = nullptr;
  e->textlen = 0;
}

// Stores a value; the caller holds the write lock. False on memory.
bool store_value(Kernel *k, const char32_t *key, uint64_t keylen, uint32_t type, int64_t ivalue,
                 const char32_t *text, uint64_t textlen) {
  RegEntry *e = find(k, key, keylen);
  if (!e) {
    if (!index_room(k)) return false;
    e = static_cast<RegEntry *>(area_alloc(k, AREA_TKM, sizeof(RegEntry)));
    char32_t *kc = static_cast<char32_t *>(area_alloc(k, AREA_TKM, keylen * sizeof(char32_t)));
    if (!e || !kc) {
      area_free(k, e);
      area_free(k, kc);
      return false;
    }
    memcpy(kc, key, keylen * sizeof(char32_t));
    e->key = kc;
    e->keylen = keylen;
    e->next = k->registry;
    store(k->registry, e);
    *index_slot(k->registry_index, k->registry_slots, kc, keylen) = e;
    ++k->registry_entries;
  }
  if (type == TK_REG_INT) {
    if (!e->cell) {
      int64_t *cell = static_cast<int64_t *>(area_alloc(k, AREA_TKM, sizeof(int64_t)));
      if (!cell) return false;
      e->cell = cell;
    }
    store(*e->cell, ivalue);
    drop_text(k, e);
  } else {
    char32_t *copy = nullptr;
    if (textlen) {
      copy = static_cast<char32_t *>(area_alloc(k, AREA_TKM, textlen * sizeof(char32_t)));
      if (!copy) return false;
      memcpy(copy, text, textlen * sizeof(char32_t));
    }
    drop_text(k, e);
    e->text = copy;
    e->textlen = textlen;
  }
  e->type = type;
  e->present = 1;
  return true;
}

// Applies one seeding entry; false when it is malformed or memory runs out.
bool apply_entry(Kernel *k, const char *s, size_t n) {
  SeedEntry e;
  e.text = static_cast<char32_t *>(area_alloc(k, AREA_TKM, kSeedTextMax * sizeof(char32_t)));
  if (!e.text) return false;
  bool ok = parse_seed_entry(s, n, &e);
  if (ok && e.remove) {
    if (RegEntry *r = find(k, e.key, e.keylen)) {
      r->present = 0;
      drop_text(k, r);
    }
    trace(k, "registry seed removes %.*s", static_cast<int>(n - 1), s + 1);
  } else if (ok) {
    ok = store_value(k, e.key, e.keylen, e.type, e.value, e.text, e.textlen);
    // The key and type only: a seeded value may be a secret (a private
    // key's password), and the kernel cannot tell which keys hold one.
    const char *eq = static_cast<const char *>(memchr(s, '=', n));
    if (ok) trace(k, "registry seed %.*s type %u", static_cast<int>(eq - s), s, e.type);
  }
  area_free(k, e.text);
  return ok;
}

// Applies entries separated by sep (file form: with comments); the message
// names the first entry that cannot be applied.
bool apply_entries(Kernel *k, const char *text, size_t len, char sep, bool comments, const char *what, char *err,
                   size_t errcap) {
  size_t at = 0, a, b;
  while (next_seed_entry(text, len, sep, comments, &at, &a, &b)) {
    if (!apply_entry(k, text + a, b - a)) {
      snprintf(err, errcap, "bad %s entry '%.*s'", what, static_cast<int>(b - a > 200 ? 200 : b - a), text + a);
      return false;
    }
  }
  return true;
}

// The file is opened without blocking, so that a FIFO or a device cannot
// hold the boot, and anything but a regular file is refused.
bool seed_from_file(Kernel *k, const char *path, char *err, size_t errcap) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  const char *why = nullptr;
  if (fd < 0)
    why = strerror(errno);
  else if (fstat(fd, &st) != 0)
    why = strerror(errno);
  else if (!S_ISREG(st.st_mode))
    why = "not a regular file";
  else if (st.st_size > (1 << 20))
    why = "too large";
  if (why) {
    snprintf(err, errcap, "cannot read QKRN_REGISTRY_FILE %s: %s", path, why);
    if (fd >= 0) close(fd);
    return false;
  }
  size_t size = static_cast<size_t>(st.st_size);
  char *buf = static_cast<char *>(area_alloc(k, AREA_TKM, size + 1));
  size_t got = 0;
  while (buf && got < size) {
    ssize_t r = read(fd, buf + got, size - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  if (!buf) {
    snprintf(err, errcap, "cannot read QKRN_REGISTRY_FILE %s: out of memory", path);
    return false;
  }
  bool ok = apply_entries(k, buf, got, '\n', true, "QKRN_REGISTRY_FILE", err, errcap);
  area_free(k, buf);
  return ok;
}

}  // namespace

bool registry_boot(Kernel *k, char *err, size_t errcap) {
  pthread_rwlock_init(&k->registry_lock, nullptr);
  bool ok = store_value(k, U"host.startingstacksize", 22, TK_REG_INT, 3670016, nullptr, 0) &&
            store_value(k, U"host.tkm.memLimit", 17, TK_REG_INT, INT64_MAX, nullptr, 0) &&
            store_value(k, U"host.tkm.meminuse", 17, TK_REG_INT, 0, nullptr, 0) &&
            store_value(k, U"host.process_id", 15, TK_REG_INT, getpid(), nullptr, 0);
  if (!ok) {
    copy_cstr(err, errcap, "cannot build the registry: out of memory");
    return false;
  }
  // From here on the budget lives in the two registry cells.
  int64_t *limit = find(k, U"host.tkm.memLimit", 17)->cell;
  int64_t *inuse = find(k, U"host.tkm.meminuse", 17)->cell;
  store(*limit, load(k->boot_limit));
  store(*inuse, load(k->boot_inuse));
  store(k->limit_cell, limit);
  store(k->inuse_cell, inuse);
  const char *file = getenv("QKRN_REGISTRY_FILE");
  if (file && *file && !seed_from_file(k, file, err, errcap)) return false;
  const char *env = getenv("QKRN_REGISTRY");
  if (env && !apply_entries(k, env, strlen(env), ';', false, "QKRN_REGISTRY", err, errcap)) return false;
  return true;
}

TKStatus registry_set(TKHandle *h, const char32_t *key, uint64_t keylen, uint32_t scope, uint32_t type,
                      const void *value, uint64_t len, uint64_t r1, uint64_t r2) {
  Kernel *k = live(h);
  if (!k) return TK_E_NOOBJECT;
  if (!key || keylen == 0 || keylen > 4096) return TK_E_INVALID;
  if (type == TK_REG_INT) {
    if (!value || len != 8) return TK_E_INVALID;
  } else if (type == TK_REG_TEXT) {
    if (len % 4 != 0 || (!value && len) || len > (uint64_t(1) << 30)) return TK_E_INVALID;
  } else {
    return TK_E_INVALID;
  }
  char name[128];
  key_bytes(key, keylen, name, sizeof name);
  if (fail_hit(k, FAIL_REGSET, name)) return TK_E_NOMEM;
  int64_t ivalue = 0;
  uint64_t textlen = len / 4;
  const char32_t *text = static_cast<const char32_t *>(value);
  if (type == TK_REG_INT)
    memcpy(&ivalue, value, 8);
  else
    while (textlen && text[textlen - 1] == 0) --textlen;
  pthread_rwlock_wrlock(&k->registry_lock);
  bool ok = store_value(k, key, keylen, type, ivalue, text, textlen);
  pthread_rwlock_unlock(&k->registry_lock);
  trace(k, "registry set %s type %u%s", name, type, ok ? "" : " refused: memory");
  return ok ? TK_OK : TK_E_NOMEM;
}

TKStatus registry_read(TKHandle *h, const char32_t *key, uint64_t keylen, uint32_t type, void *buf, uint64_t *len) {
  Kernel *k = live(h);
  if (!k) return TK_E_NOOBJECT;
  if (!key) return TK_E_INVALID;
  TKStatus rc = TK_OK;
  pthread_rwlock_rdlock(&k->registry_lock);
  RegEntry *e = find(k, key, keylen);
  if (!e || !e->present) {
    rc = TK_E_NOTFOUND;
  } else if (!len) {
    rc = TK_E_INVALID;
  } else if (!(type == e->type || (type == TK_REG_CELL && e->type == TK_REG_INT))) {
    rc = TK_E_INVALID;
  } else if (!buf || *len == 0) {
    *len = e->type == TK_REG_INT ? 8 : e->textlen * sizeof(char32_t);
    rc = TK_S_LENGTHONLY;
  } else if (type == TK_REG_INT || type == TK_REG_CELL) {
    if (*len < 8) {
      rc = TK_E_INVALID;
    } else {
      if (type == TK_REG_INT) {
        int64_t v = load(*e->cell);
        memcpy(buf, &v, 8);
      } else {
        memcpy(buf, &e->cell, 8);
      }
      *len = 8;
    }
  } else {
    // Whole characters that fit, then a zero character when there is room.
    uint64_t fit = *len / sizeof(char32_t);
    uint64_t n = e->textlen < fit ? e->textlen : fit;
    if (n) memcpy(buf, e->text, n * sizeof(char32_t));
    if (n < fit) static_cast<char32_t *>(buf)[n] = 0;
    *len = n * sizeof(char32_t);
  }
  pthread_rwlock_unlock(&k->registry_lock);
  return rc;
}

TKStatus registry_delete(TKHandle *h, const char32_t *key, uint64_t keylen) {
  Kernel *k = live(h);
  if (!k) return TK_E_NOOBJECT;
  if (!key) return TK_E_INVALID;
  pthread_rwlock_wrlock(&k->registry_lock);
  RegEntry *e = find(k, key, keylen);
  bool found = e && e->present;
  if (found) {
    e->present = 0;
    drop_text(k, e);
  }
  pthread_rwlock_unlock(&k->registry_lock);
  char name[128];
  key_bytes(key, keylen, name, sizeof name);
  trace(k, "registry delete %s%s", name, found ? "" : ": absent");
  return found ? TK_OK : TK_E_NOTFOUND;
}

}  // namespace zyn::qkrn
