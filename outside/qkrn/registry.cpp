// The key/value registry: kernel-text keys compared without regard to ASCII
// case, type-3 integers in cells that never move, type-4 kernel text. The
// built-in keys are set first at boot, then QKRN_REGISTRY_FILE and
// QKRN_REGISTRY seed it.
//
// Entries are never freed: a delete only marks the entry absent, so a
// deleted key's cell stays mapped and is never handed to another key.
#include "kernel.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qkrn {

namespace {

inline char32_t fold(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

RegEntry *find(Kernel *k, const char32_t *key, uint64_t keylen) {
  for (RegEntry *e = k->registry; e; e = e->next) {
    if (e->keylen != keylen) continue;
    uint64_t i = 0;
    while (i < keylen && fold(e->key[i]) == fold(key[i])) ++i;
    if (i == keylen) return e;
  }
  return nullptr;
}

// The key as 8-bit text for traces and fail rules (non-ASCII as '?').
void key_bytes(const char32_t *key, uint64_t keylen, char *out, size_t cap) {
  size_t n = 0;
  for (uint64_t i = 0; i < keylen && n + 1 < cap; ++i) out[n++] = key[i] < 0x80 ? static_cast<char>(key[i]) : '?';
  out[n] = '\0';
}

// Stores a value; the caller holds the write lock. False on memory.
bool store_value(Kernel *k, const char32_t *key, uint64_t keylen, uint32_t type, int64_t ivalue,
                 const char32_t *text, uint64_t textlen) {
  RegEntry *e = find(k, key, keylen);
  if (!e) {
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
  }
  if (type == TK_REG_INT) {
    if (!e->cell) {
      int64_t *cell = static_cast<int64_t *>(area_alloc(k, AREA_TKM, sizeof(int64_t)));
      if (!cell) return false;
      e->cell = cell;
    }
    store(*e->cell, ivalue);
    area_free(k, e->text);
    e->text = nullptr;
    e->textlen = 0;
  } else {
    char32_t *copy = nullptr;
    if (textlen) {
      copy = static_cast<char32_t *>(area_alloc(k, AREA_TKM, textlen * sizeof(char32_t)));
      if (!copy) return false;
      memcpy(copy, text, textlen * sizeof(char32_t));
    }
    area_free(k, e->text);
    e->text = copy;
    e->textlen = textlen;
  }
  e->type = type;
  e->present = 1;
  return true;
}

// Decodes UTF-8 [s, s+n) into out (capacity cap characters); -1 when the
// text is not valid UTF-8 or does not fit.
int64_t utf8_decode(const char *s, size_t n, char32_t *out, size_t cap) {
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t v;
    int more;
    if (c < 0x80) { v = c; more = 0; }
    else if ((c & 0xE0) == 0xC0) { v = c & 0x1F; more = 1; }
    else if ((c & 0xF0) == 0xE0) { v = c & 0x0F; more = 2; }
    else if ((c & 0xF8) == 0xF0) { v = c & 0x07; more = 3; }
    else return -1;
    if (i + 1 + static_cast<size_t>(more) > n) return -1;
    for (int j = 1; j <= more; ++j) {
      unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(j)]);
      if ((d & 0xC0) != 0x80) return -1;
      v = (v << 6) | (d & 0x3F);
    }
    static const char32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
    if (v < minimum[more] || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return -1;
    if (o == cap) return -1;
    out[o++] = v;
    i += 1 + static_cast<size_t>(more);
  }
  return static_cast<int64_t>(o);
}

// Reads a whole type-3 value: an optional "-" and decimal digits, or "0x"
// and one to sixteen hexadecimal digits (the bit pattern of the value).
// Nothing else is accepted: no blanks, no "+", no second prefix, and no
// value outside the 64-bit range.
bool parse_integer(const char *s, size_t n, int64_t *out) {
  auto hex_digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  if (n > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    if (n - 2 > 16) return false;
    uint64_t v = 0;
    for (size_t i = 2; i < n; ++i) {
      int d = hex_digit(s[i]);
      if (d < 0) return false;
      v = v << 4 | static_cast<uint64_t>(d);
    }
    *out = static_cast<int64_t>(v);
    return true;
  }
  bool negative = n > 0 && s[0] == '-';
  size_t i = negative ? 1 : 0;
  if (i == n) return false;
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t v = 0;
  for (; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    uint64_t d = static_cast<uint64_t>(s[i] - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

// Applies one seeding entry: "key=3:value", "key=4:text" or "-key". An
// entry holding a NUL byte (only a file can give one) is malformed: the key
// or value would otherwise end early and the rest go unseen.
bool apply_entry(Kernel *k, const char *s, size_t n) {
  constexpr size_t kMaxText = 4096;
  char32_t key[256];
  if (memchr(s, '\0', n)) return false;
  if (n && s[0] == '-') {
    int64_t kl = utf8_decode(s + 1, n - 1, key, 256);
    if (kl <= 0) return false;
    RegEntry *e = find(k, key, static_cast<uint64_t>(kl));
    if (e) e->present = 0;
    trace(k, "registry seed removes %.*s", static_cast<int>(n - 1), s + 1);
    return true;
  }
  const char *eq = static_cast<const char *>(memchr(s, '=', n));
  if (!eq || eq == s) return false;
  size_t rest = n - static_cast<size_t>(eq + 1 - s);
  const char *v = eq + 1;
  if (rest < 2 || v[1] != ':' || (v[0] != '3' && v[0] != '4')) return false;
  int64_t kl = utf8_decode(s, static_cast<size_t>(eq - s), key, 256);
  if (kl <= 0) return false;
  const char *val = v + 2;
  size_t vlen = rest - 2;
  bool ok;
  if (v[0] == '3') {
    int64_t x;
    if (!parse_integer(val, vlen, &x)) return false;
    ok = store_value(k, key, static_cast<uint64_t>(kl), TK_REG_INT, x, nullptr, 0);
  } else {
    char32_t *text = static_cast<char32_t *>(area_alloc(k, AREA_TKM, kMaxText * sizeof(char32_t)));
    if (!text) return false;
    int64_t tl = utf8_decode(val, vlen, text, kMaxText);
    ok = tl >= 0 && store_value(k, key, static_cast<uint64_t>(kl), TK_REG_TEXT, 0, text, static_cast<uint64_t>(tl));
    area_free(k, text);
  }
  if (ok) trace(k, "registry seed %.*s", static_cast<int>(n), s);
  return ok;
}

// Applies entries separated by sep; '#' at the start of an entry makes it a
// comment (file form). Leading and trailing blanks are dropped.
bool apply_entries(Kernel *k, const char *text, size_t len, char sep, bool comments, const char *what, char *err,
                   size_t errcap) {
  size_t i = 0;
  while (i < len) {
    size_t j = i;
    while (j < len && text[j] != sep) ++j;
    size_t a = i, b = j;
    while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\r')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r')) --b;
    if (b > a && !(comments && text[a] == '#') && !apply_entry(k, text + a, b - a)) {
      snprintf(err, errcap, "bad %s entry '%.*s'", what, static_cast<int>(b - a > 200 ? 200 : b - a), text + a);
      return false;
    }
    i = j + 1;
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
    area_free(k, e->text);
    e->text = nullptr;
    e->textlen = 0;
  }
  pthread_rwlock_unlock(&k->registry_lock);
  char name[128];
  key_bytes(key, keylen, name, sizeof name);
  trace(k, "registry delete %s%s", name, found ? "" : ": absent");
  return found ? TK_OK : TK_E_NOTFOUND;
}

}  // namespace qkrn
