// The environment of a child: the supervisor's own, with the caller's extra
// entries replacing those of the same name and added after the rest.
#include <cstring>

#include "children_internal.h"

namespace zyn::children {

namespace {

// Length of the name of "name=value"; -1 for an entry without "=".
ptrdiff_t name_length(const char *entry) {
  const char *eq = strchr(entry, '=');
  return eq ? eq - entry : -1;
}

bool replaced(const char *entry, char *const *extra) {
  const ptrdiff_t n = name_length(entry);
  if (n < 0 || entry[0] == '\0') return false;
  for (char *const *e = extra; *e; ++e)
    if (name_length(*e) == n && memcmp(*e, entry, static_cast<size_t>(n)) == 0) return true;
  return false;
}

}  // namespace

int32_t merged_entries(char *const *current, char *const *extra) {
  int32_t n = 1;
  for (char *const *e = current; e && *e; ++e) ++n;
  for (char *const *e = extra; e && *e; ++e) ++n;
  return n;
}

void merge_environment(char *const *current, char *const *extra, char **out) {
  for (char *const *e = current; e && *e; ++e)
    if (!replaced(*e, extra)) *out++ = *e;
  for (char *const *e = extra; *e; ++e) *out++ = *e;
  *out = nullptr;
}

}  // namespace zyn::children
