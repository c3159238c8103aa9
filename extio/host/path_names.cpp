// Host path names: one name expanded into an absolute path (environment
// references, "~" and "~user", ".", ".." and relative names), a directory,
// name and extension joined into a path, a path split into those three, and
// the test of a host name. The work is done in the running task's host task
// block (buffers 0, 1 and 4 for an expansion, 0 for a join without a
// caller's buffer); only results are allocated.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "extio_host.h"
#include "extio_services.h"
#include "host/host_internal.h"
#include "host/path_internal.h"
#include "options_services.h"
#include "util_services.h"

namespace zyn::extio {

namespace {

constexpr int32_t kNoMemory = ENOMEM;
constexpr int kWork = 0, kOut = 1, kValue = 4;  // the expansion's buffers

// Results carry the pool they came from and their size, so that the free
// depends on neither the caller's length nor its task.
struct ResultHeader {
  MemoryPool *pool;
  uint64_t bytes;
};

char *new_result(MemoryPool *pool, const char *text, int32_t length) {
  const uint64_t bytes = sizeof(ResultHeader) + static_cast<uint64_t>(length) + 1;
  auto *h = static_cast<ResultHeader *>(pool_alloc(pool, bytes, false));
  if (!h) return nullptr;
  h->pool = pool;
  h->bytes = bytes;
  char *out = reinterpret_cast<char *>(h + 1);
  if (length > 0) memcpy(out, text, static_cast<size_t>(length));
  out[length] = '\0';
  return out;
}

void free_result(char *result) {
  if (!result) return;
  ResultHeader *h = reinterpret_cast<ResultHeader *>(result) - 1;
  pool_free(h->pool, h, h->bytes);
}

// Drops trailing slashes; one character always stays.
void drop_slashes(const char *text, int32_t &n) {
  while (n > 1 && text[n - 1] == '/') --n;
}

bool caseless_zynroot(const char *name, int32_t n) {
  static const char kName[] = "ZYNROOT";
  if (n != 7) return false;
  for (int32_t i = 0; i < 7; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kName[i]) return false;
  }
  return true;
}

// A home directory into the value buffer: the real user's (HOME first, then
// the password entry) when `user` is null, else the named user's. The
// password lookup works in the output buffer, which holds nothing yet.
// False when there is none or it does not fit.
bool home_of(const char *user, int32_t user_length, HostTaskBlock *b, int32_t *length) {
  char *work = b->buffers[kOut];
  const size_t room = static_cast<size_t>(b->sizes[kOut]);
  const char *dir = user ? nullptr : getenv("HOME");
  passwd pw;
  passwd *found = nullptr;
  if (!user && !dir) {
    if (getpwuid_r(getuid(), &pw, work, room, &found) != 0 || !found) return false;
    dir = found->pw_dir;
  } else if (user) {
    if (user_length <= 0 || static_cast<size_t>(user_length) >= room / 2) return false;
    memcpy(work, user, static_cast<size_t>(user_length));
    work[user_length] = '\0';
    const size_t used = static_cast<size_t>(user_length) + 1;
    if (getpwnam_r(work, &pw, work + used, room - used, &found) != 0 || !found) return false;
    dir = found->pw_dir;
  }
  if (!dir) return false;
  size_t n = strlen(dir);
  // A home directory given with a trailing slash joins like one without.
  while (n > 1 && dir[n - 1] == '/') --n;
  if (n + 1 > static_cast<size_t>(b->sizes[kValue])) return false;
  memmove(b->buffers[kValue], dir, n);
  *length = static_cast<int32_t>(n);
  return true;
}

int cwd_error(int e) { return e == ENOMEM || e == EACCES || e == ENAMETOOLONG ? e : -1; }

}  // namespace

int32_t expand_in_scratch(const char *text, int32_t length, HostTaskBlock *b, int32_t *out_length) {
  *out_length = 0;
  // The text must not lie in the buffers the expansion writes.
  const int written[] = {kWork, kOut, kValue};
  for (int k : written)
    if (text + length > b->buffers[k] && text < b->buffers[k] + b->sizes[k]) return -1;
  char *work = b->buffers[kWork];
  char *out = b->buffers[kOut];
  char *value = b->buffers[kValue];
  const int32_t work_room = b->sizes[kWork] - 1;
  const int32_t out_room = b->sizes[kOut] - 1;

  int32_t start = 0;
  while (start < length && text[start] == ' ') ++start;
  const char *t = text + start;
  int32_t n = length - start;
  drop_slashes(t, n);
  if (n == 0) {
    t = ".";
    n = 1;
  }

  // Environment references: "!NAME" or "$NAME" up to the next "/".
  int32_t w = 0;
  for (int32_t i = 0; i < n;) {
    const char c = t[i];
    if (c != '!' && c != '$') {
      if (w + 1 > work_room) return -1;
      work[w++] = c;
      ++i;
      continue;
    }
    const int32_t name_start = i + 1;
    int32_t name_end = name_start;
    while (name_end < n && t[name_end] != '/') ++name_end;
    const int32_t name_length = name_end - name_start;
    int32_t got = 0;
    int32_t rc = -1;
    if (name_length > 0) {
      const char *name = caseless_zynroot(t + name_start, name_length) ? "ZYNROOT" : t + name_start;
      rc = wzosvar(name, name_length, value, b->sizes[kValue] - 1, &got);
    }
    if (rc == 0 && got >= 0) {
      if (w + got > work_room) return -1;
      memcpy(work + w, value, static_cast<size_t>(got));
      w += got;
      drop_slashes(work, w);
    } else {
      // Not set, or too long for the value area: the mark and the name stay
      // as text.
      if (w + 1 + name_length > work_room) return -1;
      memcpy(work + w, t + i, static_cast<size_t>(1 + name_length));
      w += 1 + name_length;
    }
    i = name_end;
  }
  drop_slashes(work, w);
  // References that came out empty leave nothing: that is "." too.
  if (w == 0) work[w++] = '.';

  // The absolute forms.
  int32_t o = 0;
  auto put = [&](const char *p, int32_t k) {
    if (k < 0 || o + k > out_room) return false;
    memmove(out + o, p, static_cast<size_t>(k));
    o += k;
    return true;
  };
  auto cwd = [&](int32_t *cwd_length) -> int {
    if (!getcwd(value, static_cast<size_t>(b->sizes[kValue]))) return errno ? errno : -1;
    *cwd_length = static_cast<int32_t>(strlen(value));
    return 0;
  };
  int32_t cl = 0;
  if (work[0] == '/' || work[0] == '@') {
    if (!put(work, w)) return -1;
  } else if (w == 1 && work[0] == '.') {
    if (int e = cwd(&cl)) return cwd_error(e);
    if (!put(value, cl)) return -1;
  } else if (w > 2 && work[0] == '.' && work[1] == '/') {
    if (cwd(&cl) == 0) {
      if (!put(value, cl) || !put("/", 1) || !put(work + 2, w - 2)) return -1;
    } else if (!put(work + 2, w - 2)) {
      return -1;
    }
  } else if ((w == 2 && work[0] == '.' && work[1] == '.') || (w > 3 && memcmp(work, "../", 3) == 0)) {
    // Only one leading "../" is resolved; later ones are the host's.
    if (int e = cwd(&cl)) return cwd_error(e);
    int32_t slash = cl - 1;
    while (slash > 0 && value[slash] != '/') --slash;
    if (!put(value, slash == 0 ? 1 : slash)) return -1;
    if (w > 2 && !put(work + 2, w - 2)) return -1;
  } else if (work[0] == '~') {
    int32_t user_end = 1;
    while (user_end < w && work[user_end] != '/') ++user_end;
    int32_t home_length = 0;
    if (!home_of(user_end == 1 ? nullptr : work + 1, user_end - 1, b, &home_length)) return -1;
    if (!put(value, home_length)) return -1;
    if (user_end < w - 1 && !put(work + user_end, w - user_end)) return -1;
  } else {
    if (cwd(&cl) == 0) {
      if (!put(value, cl) || !put("/", 1) || !put(work, w)) return -1;
    } else if (!put(work, w)) {
      return -1;
    }
  }
  while (o > 0 && out[o - 1] == ' ') --o;
  out[o] = '\0';
  *out_length = o;
  return 0;
}

int32_t build_path_into(const char *directory, int32_t directory_length, const char *name, int32_t name_length,
                        const char *extension, int32_t extension_length, char *out, int32_t *result_length) {
  constexpr int32_t kRoom = kHxPathMax - 1;  // characters; the NUL takes the last byte
  int32_t o = 0;
  if (directory && directory_length > 0) {
    int32_t d = directory_length;
    while (d > 0 && directory[d - 1] == ' ') --d;
    drop_slashes(directory, d);
    if (d > kHxPathMax) return kHxNameTooLong;
    if (d > 0) {
      if (d > kRoom) return kHxNameTooLong;
      memmove(out, directory, static_cast<size_t>(d));
      o = d;
      if (out[o - 1] != '/') {
        if (o + 1 > kRoom) return kHxNameTooLong;
        out[o++] = '/';
      }
    }
  }
  if (name && name_length > 0) {
    int32_t k = name_length;
    while (k > 0 && name[k - 1] == ' ') --k;
    if (o + k > kRoom) return kHxNameTooLong;
    memmove(out + o, name, static_cast<size_t>(k));
    o += k;
  }
  if (extension && extension_length > 0) {
    int32_t k = extension_length;
    while (k > 0 && extension[k - 1] == ' ') --k;
    while (k > 0 && extension[k - 1] == '/') --k;
    if (k > 0) {
      if (o + 1 + k > kRoom) return kHxNameTooLong;
      out[o++] = '.';
      memmove(out + o, extension, static_cast<size_t>(k));
      o += k;
    }
  }
  out[o] = '\0';
  *result_length = o;
  return 0;
}

int32_t split_path(const char *path, int32_t length, bool tilde_is_home, char *directory, int32_t *directory_length,
                   char *name, int32_t *name_length, char *extension, int32_t *extension_length) {
  const char *dir = ".";
  int32_t dir_n = 1;
  const char *file = path;
  int32_t file_n = length;
  int32_t split = length - 1;
  while (split >= 0 && path[split] != '/') --split;
  if (split >= 0) {
    int32_t run = split;
    while (run > 0 && path[run - 1] == '/') --run;
    dir = run == 0 ? "/" : path;
    dir_n = run == 0 ? 1 : run;
    file = path + split + 1;
    file_n = length - split - 1;
  } else if (length > 0 && path[0] == '~' && tilde_is_home) {
    // "~" or "~user": a directory as a whole.
    dir = path;
    dir_n = length;
    file_n = 0;
  }
  const char *ext = nullptr;
  int32_t ext_n = 0;
  int32_t dot = file_n - 1;
  while (dot >= 0 && file[dot] != '.') --dot;
  if (dot > 0 && dot < file_n - 1) {
    ext = file + dot + 1;
    ext_n = file_n - dot - 1;
    file_n = dot;
  }
  if (file_n == 0) {
    file = ".";
    file_n = 1;
  }
  auto give = [](const char *part, int32_t n, char *buffer, int32_t *capacity) {
    if (!buffer || !capacity) return true;
    if (n > *capacity) return false;
    if (n > 0) memmove(buffer, part, static_cast<size_t>(n));
    *capacity = n;
    return true;
  };
  if (!give(dir, dir_n, directory, directory_length)) return EINVAL;
  if (!give(file, file_n, name, name_length)) return EINVAL;
  if (!give(ext, ext_n, extension, extension_length)) return EINVAL;
  return 0;
}

}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

int32_t hx_expand_path(const char *text, int32_t length, char **expanded, int32_t *expanded_length, void *task) {
  if (expanded) *expanded = nullptr;
  if (expanded_length) *expanded_length = 0;
  if (!expanded || !expanded_length) return -1;
  if (!text) length = 0;
  if (length == -1) length = static_cast<int32_t>(strlen(text));
  if (length < 0) return -1;
  HostTaskBlock *b = running_scratch();
  if (!b) return kNoMemory;
  int32_t n = 0;
  if (int32_t rc = expand_in_scratch(text ? text : "", length, b, &n)) return rc;
  char *result = new_result(result_pool(task), b->buffers[kOut], n);
  if (!result) return kNoMemory;
  *expanded = result;
  *expanded_length = n;
  return 0;
}

void hx_expand_path_free(char *expanded, int32_t, void *) { free_result(expanded); }

int32_t hxfpath(const char *name, char *buffer) {
  if (!buffer) return -1;
  char *expanded = nullptr;
  int32_t n = 0;
  if (const int32_t rc = hx_expand_path(name, -1, &expanded, &n, nullptr)) return rc;
  // The caller's room is a full path: a longer expansion is refused, never
  // written past it.
  const int32_t rc = n > kHxPathMax ? kHxNameTooLong : 0;
  if (rc == 0) memcpy(buffer, expanded, static_cast<size_t>(n) + 1);
  hx_expand_path_free(expanded, n, nullptr);
  return rc;
}

int32_t hx_build_path(const char *directory, int32_t directory_length, const char *name, int32_t name_length,
                      const char *extension, int32_t extension_length, char **result, int32_t *result_length,
                      void *task) {
  if (!result || !result_length) return EINVAL;
  char *out = *result;
  if (!out) {
    HostTaskBlock *b = running_scratch();
    if (!b) return kNoMemory;
    out = b->buffers[kWork];
  }
  int32_t n = 0;
  if (int32_t rc = build_path_into(directory, directory_length, name, name_length, extension, extension_length, out,
                                   &n))
    return rc;
  if (!*result) {
    char *copy = new_result(result_pool(task), out, n);
    if (!copy) return kNoMemory;
    *result = copy;
  }
  *result_length = n;
  return 0;
}

int32_t hx_split_path(const char *path, int32_t length, char *directory, int32_t *directory_length, char *name,
                      int32_t *name_length, char *extension, int32_t *extension_length) {
  if (!path || length < 0) return EINVAL;
  // In a double-byte session a first byte of a double-byte character is no
  // "~", whatever it looks like.
  const bool tilde_is_home = length > 0 && path[0] == '~' && vz_byte_class(path, 0) != kDoubleByteClass;
  return split_path(path, length, tilde_is_home, directory, directory_length, name, name_length, extension,
                    extension_length);
}

int32_t hxfvalid(const char *name, int32_t length) {
  if (length <= 0) return 0;
  if (!name) return -1;
  for (int32_t i = 0; i < length && name[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c != 0x7F && c != '*' && c != '?' && c != '[') continue;
    if (vz_byte_class(name, i) == kDoubleByteClass) continue;
    return -1;
  }
  return 0;
}

}  // extern "C"
