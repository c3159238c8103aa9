// Path expansion: environment references, the home-directory forms, "."
// and ".." against the current directory, and the home-directory look-ups.
// Everything works on the Latin-1 native form in 1,024-byte buffers; a
// result that does not fit is refused, never cut, because a cut path names
// another file.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fxfil_host.h"
#include "fxfil_internal.h"

namespace {

using zyn::fileext::fx_alloc;
using zyn::fileext::fx_free;

constexpr size_t kBuffer = FXFIL_PATH_MAX;

// Bytes one expansion may examine: the text, and every reference's name and
// value. Variables that each name the next many times over (ending in an
// empty one, so that nothing is ever written) would otherwise be expanded
// fan^depth times; past this bound the path counts as too long.
constexpr size_t kExamined = 64 * kBuffer;

// Output that records, instead of writing past its end, that it overflowed;
// running out of bytes to examine is an overflow too.
struct Out {
  char *p;
  size_t cap;
  size_t len = 0;
  bool overflow = false;
  size_t examinable = kExamined;
  void put(const char *s, size_t n) {
    size_t k = n <= cap - len ? n : cap - len;
    memcpy(p + len, s, k);
    len += k;
    if (k < n) overflow = true;
  }
  // Charges n bytes examined; false (and overflow) past the bound.
  bool examine(size_t n) {
    if (n > examinable) {
      examinable = 0;
      overflow = true;
      return false;
    }
    examinable -= n;
    return true;
  }
};

struct Name {
  const char *text;
  size_t length;
};

bool stops_name(char c) { return c == '$' || c == '.' || c == '/'; }

// Expands the references of (text, n) into out. A variable being expanded
// further up (a cycle), or one nested FXFIL_EXPAND_DEPTH deep, is left as
// its reference: a value naming itself would otherwise never end. Every
// byte looked at is charged to out's bound.
void expand_refs(const char *text, size_t n, Out &out, Name *active, int depth) {
  size_t i = 0;
  while (i < n && !out.overflow) {
    if (text[i] != '$') {
      size_t j = i;
      while (j < n && text[j] != '$') ++j;
      if (!out.examine(j - i)) return;
      out.put(text + i, j - i);
      i = j;
      continue;
    }
    size_t start = i + 1, end = start;
    while (end < n && !stops_name(text[end])) ++end;
    const size_t length = end - start;
    if (!out.examine(end - i)) return;
    char name[kBuffer];
    const char *value = nullptr;
    size_t value_length = 0;
    if (length > 0 && length < sizeof name) {
      memcpy(name, text + start, length);
      name[length] = 0;
      value = getenv(name);
      // A value is examined only as far as the bound reaches.
      if (value && !out.examine(value_length = strnlen(value, out.examinable + 1))) return;
    }
    bool looping = depth >= FXFIL_EXPAND_DEPTH;
    for (int k = 0; k < depth && !looping; ++k)
      looping = active[k].length == length && memcmp(active[k].text, text + start, length) == 0;
    if (!value || looping) {
      out.put(text + i, end - i);
    } else if (memchr(value, '$', value_length)) {
      active[depth] = {text + start, length};
      expand_refs(value, value_length, out, active, depth + 1);
    } else {
      out.put(value, value_length);
    }
    i = end;
  }
}

// Expands (text, n) into out (cap bytes, room for the zero kept); false on overflow.
bool expand_into(const char *text, size_t n, char *out, size_t cap, size_t *written) {
  Out o{out, cap - 1};
  Name active[FXFIL_EXPAND_DEPTH];
  expand_refs(text, n, o, active, 0);
  out[o.len] = 0;
  *written = o.len;
  return !o.overflow;
}

int32_t copy_home(const passwd *pw, char *destination) {
  if (!pw || !pw->pw_dir) return 1;
  size_t n = strlen(pw->pw_dir);
  if (n >= kBuffer) return 1;
  memcpy(destination, pw->pw_dir, n + 1);
  return 0;
}

// The current directory, or a status: FXFIL_E_PATH_LONG when it is longer
// than the buffer, FXFIL_E_OS otherwise.
TKStatus current_directory(char *buffer, size_t *length) {
  if (!zyn::fileext::fxfil_host().get_cwd(buffer, kBuffer)) return errno == ERANGE ? FXFIL_E_PATH_LONG : FXFIL_E_OS;
  *length = strlen(buffer);
  return TK_OK;
}

// Drops the last component of (dir, *len), trailing "/" first; false when
// there is none to drop (the root).
bool drop_component(char *dir, size_t *len) {
  while (*len > 1 && dir[*len - 1] == '/') --*len;
  if (*len <= 1) return false;
  size_t slash = *len;
  while (slash > 0 && dir[slash - 1] != '/') --slash;
  if (slash == 0) return false;
  *len = slash > 1 ? slash - 1 : 1;
  return true;
}

// Chooses the prefix of the expanded text w and where the rest starts.
// *has_prefix false: w stays as it is.
TKStatus choose_prefix(const char *w, size_t wl, char *prefix, size_t *plen, bool *has_prefix, size_t *rest) {
  *has_prefix = false;
  *rest = 0;
  if (wl > 0 && w[0] == '~') {
    if (wl == 1 || w[1] == '/') {
      const char *home = getenv("HOME");
      if (home && strlen(home) < kBuffer) {
        strcpy(prefix, home);
      } else if (vvzgthmu(getuid(), prefix) != 0) {
        return TK_OK;
      }
      *rest = 1;
    } else {
      size_t end = 1;
      while (end < wl && w[end] != '/') ++end;
      char user[kBuffer];
      memcpy(user, w + 1, end - 1);
      user[end - 1] = 0;
      if (vvzgthm(user, prefix) != 0) return TK_OK;
      *rest = end;
    }
    *plen = strlen(prefix);
    *has_prefix = true;
    return TK_OK;
  }
  if (wl > 0 && w[0] == '/') return TK_OK;
  TKStatus rc = current_directory(prefix, plen);
  if (rc != TK_OK) return rc;
  *has_prefix = true;
  if (wl == 0 || w[0] != '.') return TK_OK;
  size_t i = 0;
  while (i < wl) {
    size_t end = i;
    while (end < wl && w[end] != '/') ++end;
    const size_t n = end - i;
    if (n == 1 && w[i] == '.') {
    } else if (n == 2 && w[i] == '.' && w[i + 1] == '.') {
      if (!drop_component(prefix, plen)) return FXFIL_E_FAILED;
    } else {
      break;
    }
    i = end;
    while (i < wl && w[i] == '/') ++i;
  }
  prefix[*plen] = 0;
  *rest = i;
  return TK_OK;
}

}  // namespace

extern "C" {

uint64_t expand_env(const char *text, char *destination, char *end) {
  if (!text || !destination || end <= destination) return 0;
  size_t written = 0;
  expand_into(text, strlen(text), destination, static_cast<size_t>(end - destination), &written);
  return written;
}

int32_t vvzgthm(const char *user, char *destination) {
  if (!user || !destination) return 1;
  passwd pw, *found = nullptr;
  char work[kBuffer];
  if (getpwnam_r(user, &pw, work, sizeof work, &found) != 0) return 1;
  return copy_home(found, destination);
}

int32_t vvzgthmu(uint32_t uid, char *destination) {
  if (!destination) return 1;
  passwd pw, *found = nullptr;
  char work[kBuffer];
  if (getpwuid_r(static_cast<uid_t>(uid), &pw, work, sizeof work, &found) != 0) return 1;
  return copy_home(found, destination);
}

TKStatus bkfxfexpand_path(FxfilExtension *fx, const char32_t *path, int64_t length, char32_t **expanded,
                          int64_t *expanded_length) {
  if (expanded) *expanded = nullptr;
  if (expanded_length) *expanded_length = 0;
  if (!fx) return FXFIL_E_NO_OBJECT;
  if (!expanded || !expanded_length || length < 0 || (length > 0 && !path)) return FXFIL_E_NO_PATH;
  if (length > FXFIL_PATH_MAX) return FXFIL_E_PATH_LONG;
  auto *native = static_cast<char *>(fx_alloc(fx->pool, static_cast<uint64_t>(length) + 1));
  if (!native) return TK_E_NOMEM;
  uint64_t bytes = 0;
  TKStatus rc = zyn::fileext::to_native(fx, path, length, native, static_cast<uint64_t>(length) + 1, &bytes);
  char work[kBuffer], prefix[kBuffer], result[kBuffer];
  size_t wl = 0, plen = 0, rest = 0, rl = 0;
  bool has_prefix = false;
  if (rc == TK_OK && !expand_into(native, bytes, work, sizeof work, &wl)) rc = FXFIL_E_PATH_LONG;
  fx_free(fx->pool, native);
  if (rc == TK_OK) rc = choose_prefix(work, wl, prefix, &plen, &has_prefix, &rest);
  if (rc != TK_OK) return rc;
  if (has_prefix) {
    while (plen > 1 && prefix[plen - 1] == '/') --plen;
    while (rest < wl && work[rest] == '/') ++rest;
    const size_t restlen = wl - rest;
    // The root prefix already ends in its "/".
    const size_t slash = prefix[plen - 1] == '/' ? 0 : 1;
    if (plen + slash + restlen + 1 > kBuffer) return FXFIL_E_PATH_LONG;
    memcpy(result, prefix, plen);
    if (slash) result[plen] = '/';
    memcpy(result + plen + slash, work + rest, restlen);
    rl = plen + slash + restlen;
  } else {
    memcpy(result, work, wl);
    rl = wl;
  }
  while (rl > 1 && result[rl - 1] == '/') --rl;
  auto *out = static_cast<char32_t *>(fx_alloc(fx->pool, (rl ? rl : 1) * sizeof(char32_t)));
  if (!out) return TK_E_NOMEM;
  uint64_t chars = 0;
  rc = zyn::fileext::to_kernel(fx, result, rl, out, rl, &chars);
  if (rc != TK_OK) {
    fx_free(fx->pool, out);
    return rc;
  }
  *expanded = out;
  *expanded_length = static_cast<int64_t>(chars);
  return TK_OK;
}

void bkfxfexpand_path_free(TKPool *pool, char32_t *expanded) {
  if (pool) fx_free(pool, expanded);
}

}  // extern "C"
