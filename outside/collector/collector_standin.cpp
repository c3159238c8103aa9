/*
 * Keeps a table of load and unload calls, filled by the two collector entry points through keep
 * and read back by a test. One mutex covers the table and its counter, so recording, reading and
 * resetting never overlap.
 */
#include "collector_standin.h"

#include <cstdio>
#include <mutex>

namespace {

constexpr int32_t kKept = 64;
std::mutex lock;
CollectorCall calls[kKept];
int32_t made = 0;

void keep(const CollectorCall &call) {
  std::lock_guard<std::mutex> hold(lock);
  // Calls past the 64th are counted but not stored.
  if (made < kKept) calls[made] = call;
  ++made;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void collector_func_load(const char *name, const char *, const char *listing,
                                                                 const void *code, int32_t size, int32_t line_words,
                                                                 const void *) {
  CollectorCall c{};
  c.kind = 'L';
  snprintf(c.name, sizeof c.name, "%s", name ? name : "");
  snprintf(c.listing, sizeof c.listing, "%s", listing ? listing : "");
  c.code = code;
  c.size = size;
  c.line_words = line_words;
  keep(c);
}

__attribute__((visibility("default"))) void collector_func_unload(const void *code) {
  CollectorCall c{};
  c.kind = 'U';
  c.code = code;
  keep(c);
}

__attribute__((visibility("default"))) int32_t collector_standin_calls(CollectorCall *out, int32_t room) {
  std::lock_guard<std::mutex> hold(lock);
  // With 70 calls made and room for 100, this copies 64 entries and the answer is 70.
  for (int32_t k = 0; k < made && k < kKept && k < room; ++k) out[k] = calls[k];
  return made;
}

__attribute__((visibility("default"))) void collector_standin_reset(void) {
  std::lock_guard<std::mutex> hold(lock);
  // Old entries stay in the table, but the copy loop stops at this counter.
  made = 0;
}

}  // extern "C"
