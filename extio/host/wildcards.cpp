// Wildcard expansion against the file system: the host's glob, run on the
// work task, stopping at the first directory that cannot be read. The
// matcher's error routine records what it met in the process-wide state,
// so expansions are serialised by the state's semaphore from clearing that
// value until it has been read. Without a task manager the glob runs in
// place.
#include <glob.h>

#include <cerrno>
#include <cstring>

#include "extio_host.h"
#include "file_options.h"
#include "host/host_internal.h"
#include "host/open_report.h"
#include "host/unescape.h"
#include "options_services.h"
#include "tasks_services.h"

namespace zyn::extio {
namespace {

constexpr int32_t kNoMatch = 2;
constexpr int32_t kWildcardNoMemory = 12;

int record_error(const char *, int error) {
  hx_host_state()->glob_error = error;
  return -1;
}

// Runs the glob and answers its result and the error the routine recorded.
int32_t run_glob(const char *pattern, glob_t *record, int32_t *recorded) {
  hx_state *s = hx_host_state();
  const bool tasks = tasks_running();
  if (tasks) vtsgt(&s->glob_lock, 0);
  s->glob_error = 0;
  int32_t rc = tasks ? ht_work_glob(pattern, GLOB_ERR, record_error, record)
                     : glob(pattern, GLOB_ERR, record_error, record);
  *recorded = s->glob_error;
  if (tasks) vtsfr(&s->glob_lock);
  return rc;
}

void release(glob_t *record) {
  globfree(record);
  pool_free(system_pool(), record, sizeof *record);
}

}  // namespace
}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

int32_t hx_match_wildpath(const char *pattern, int32_t length, char ***paths, int32_t **lengths, int32_t *count,
                          void **record_out) {
  if (paths) *paths = nullptr;
  if (lengths) *lengths = nullptr;
  if (count) *count = 0;
  if (record_out) *record_out = nullptr;
  if (!pattern || !paths || !lengths || !count || !record_out || length < 0) return -1;
  auto *record = static_cast<glob_t *>(pool_alloc(system_pool(), sizeof(glob_t), true));
  if (!record) return kWildcardNoMemory;
  int32_t recorded = 0;
  const int32_t rc = run_glob(pattern, record, &recorded);
  if (rc != 0 || record->gl_pathc == 0) {
    release(record);
    if (rc == GLOB_NOSPACE) return kWildcardNoMemory;
    wrmksub(1, pattern, static_cast<uint64_t>(length));
    if (rc == 0 || rc == GLOB_NOMATCH) return kNoMatch;
    return recorded ? recorded : -1;
  }
  const uint64_t n = record->gl_pathc;
  if (n > INT32_MAX) {
    release(record);
    return kWildcardNoMemory;
  }
  auto *sizes = static_cast<int32_t *>(pool_alloc(system_pool(), sizeof(int32_t) * n, false));
  if (!sizes) {
    release(record);
    return kWildcardNoMemory;
  }
  for (uint64_t i = 0; i < n; ++i) sizes[i] = static_cast<int32_t>(strnlen(record->gl_pathv[i], INT32_MAX));
  *paths = record->gl_pathv;
  *lengths = sizes;
  *count = static_cast<int32_t>(n);
  *record_out = record;
  return 0;
}

int32_t hx_wildcard_access(const char *pattern, int32_t length, int32_t kind) {
  if (!pattern) return EINVAL;
  if (length == -1) length = static_cast<int32_t>(strnlen(pattern, kHxPathMax + 1));
  if (length < 0 || length > kHxPathMax) return ENAMETOOLONG;
  char p[kHxPathMax + 1];
  if (has_unescaped_wildcard(pattern, length)) {
    auto *record = static_cast<glob_t *>(pool_alloc(system_pool(), sizeof(glob_t), true));
    if (!record) return kWildcardNoMemory;
    memcpy(p, pattern, static_cast<size_t>(length));
    p[length] = '\0';
    int32_t recorded = 0;
    // The first match is a name the host gave, tested as it stands; with
    // none the pattern itself is tested, unescaped.
    const bool matched = run_glob(p, record, &recorded) == 0 && record->gl_pathc > 0;
    if (matched) {
      const size_t n = strnlen(record->gl_pathv[0], kHxPathMax + 1);
      if (n > kHxPathMax) {
        release(record);
        return ENAMETOOLONG;
      }
      memcpy(p, record->gl_pathv[0], n + 1);
    }
    release(record);
    if (!matched) unescape_path(pattern, length, p);
  } else {
    unescape_path(pattern, length, p);
  }
  const int32_t rc = hx_access_check(p, kind);
  if (rc == 0) trace_reference(p);
  return rc;
}

void hx_match_wildpath_free(char **, int32_t *lengths, int32_t count, void *record) {
  if (lengths) pool_free(system_pool(), lengths, sizeof(int32_t) * static_cast<uint64_t>(count > 0 ? count : 0));
  if (record) release(static_cast<glob_t *>(record));
}

}  // extern "C"
