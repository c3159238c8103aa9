// The main image's registry: keys and values read from a text file under
// the installation root. The file holds sections "[KEY\PATH]" and lines
// "name=value" below them; "#" starts a comment line. Opening a key reads
// its section into a block the handle owns, so a value of any length is
// served whole, and the file may change between two opens.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "main_services.h"
#include "rc_common.h"
#include "rc_util.h"

namespace {

struct OpenKey {
  char *lines;   // the section's "name=value" lines, each ended by a NUL
  size_t bytes;
};

// One line of the file, without its line end; false at the end of the file.
bool read_line(FILE *f, char **line, size_t *room, size_t *length) {
  ssize_t n = getline(line, room, f);
  if (n < 0) return false;
  size_t k = static_cast<size_t>(n);
  while (k > 0 && ((*line)[k - 1] == '\n' || (*line)[k - 1] == '\r')) --k;
  (*line)[k] = '\0';
  *length = k;
  return true;
}

bool is_section(const char *line, size_t length) { return length >= 2 && line[0] == '[' && line[length - 1] == ']'; }

// The value of `name` among the section's lines, or null.
const char *find_value(const OpenKey *key, const char *name, size_t *length) {
  const size_t name_length = strlen(name);
  for (size_t at = 0; at < key->bytes;) {
    const char *line = key->lines + at;
    const size_t n = strlen(line);
    const char *eq = static_cast<const char *>(memchr(line, '=', n));
    if (eq && static_cast<size_t>(eq - line) == name_length && strncasecmp(line, name, name_length) == 0) {
      *length = n - name_length - 1;
      return eq + 1;
    }
    at += n + 1;
  }
  return nullptr;
}

}  // namespace

namespace zyn::zyncorva {

const char *root_file(char (&path)[4096], const char *name) {
  if (path[0]) return path;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&zyncorva_registry_open), &info) || !info.dli_fname) return nullptr;
  const char *slash = strrchr(info.dli_fname, '/');
  const int folder = slash ? static_cast<int>(slash - info.dli_fname) : 1;
  const char *base = slash ? info.dli_fname : ".";
  if (snprintf(path, sizeof path, "%.*s/misc/%s", folder, base, name) >= static_cast<int>(sizeof path)) {
    path[0] = '\0';
    return nullptr;
  }
  return path;
}

const char *registry_file() {
  if (const char *path = getenv("ZYNCORVA_REGISTRY")) return path;
  static char path[4096];
  return root_file(path, "registry.txt");
}

}  // namespace zyn::zyncorva

extern "C" {

int32_t zyncorva_registry_open(const char *key, void **handle) {
  if (!handle) return WZ_NO_SUCH_NAME;
  *handle = nullptr;
  const char *path = zyn::zyncorva::registry_file();
  FILE *f = key && path ? fopen(path, "re") : nullptr;
  if (!f) return WZ_NO_SUCH_NAME;
  const size_t key_length = strlen(key);
  char *line = nullptr;
  size_t room = 0, length = 0;
  bool inside = false, found = false;
  auto *open = static_cast<OpenKey *>(calloc(1, sizeof(OpenKey)));
  bool ok = open != nullptr;
  while (ok && read_line(f, &line, &room, &length)) {
    if (is_section(line, length)) {
      inside = length - 2 == key_length && strncasecmp(line + 1, key, key_length) == 0;
      found = found || inside;
      continue;
    }
    if (!inside || line[0] == '#' || !memchr(line, '=', length)) continue;
    char *grown = static_cast<char *>(realloc(open->lines, open->bytes + length + 1));
    if (!grown) {
      ok = false;
      break;
    }
    memcpy(grown + open->bytes, line, length + 1);
    open->lines = grown;
    open->bytes += length + 1;
  }
  free(line);
  fclose(f);
  if (!ok || !found) {
    zyncorva_registry_close(open);
    return ok ? WZ_NO_SUCH_NAME : RC_NOMEM;
  }
  *handle = open;
  return 0;
}

int32_t zyncorva_registry_query(void *handle, const char *value, int64_t *size) {
  if (!handle || !value || !size) return WZ_NO_SUCH_NAME;
  size_t length = 0;
  if (!find_value(static_cast<OpenKey *>(handle), value, &length)) return WZ_NO_SUCH_NAME;
  *size = static_cast<int64_t>(length);
  return 0;
}

int32_t zyncorva_registry_read(void *handle, const char *value, void *buffer, int64_t *size) {
  if (!handle || !value || !size) return WZ_NO_SUCH_NAME;
  size_t length = 0;
  const char *text = find_value(static_cast<OpenKey *>(handle), value, &length);
  if (!text) return WZ_NO_SUCH_NAME;
  const int64_t room = *size;
  *size = static_cast<int64_t>(length);
  if (room < 0 || static_cast<uint64_t>(room) < length) return WZ_TARGET_TOO_SMALL;
  if (length) memcpy(buffer, text, length);
  return 0;
}

int32_t zyncorva_registry_close(void *handle) {
  auto *open = static_cast<OpenKey *>(handle);
  if (open) {
    free(open->lines);
    free(open);
  }
  return 0;
}

}  // extern "C"
