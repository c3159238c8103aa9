// Small text helpers of the configuration code: a new text joined from
// parts in one allocation, and an option read into fresh memory.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "option_engine.h"

namespace zyn::options {

struct Part {
  const char *text;
  int32_t length;
};
inline Part part(const char *literal) { return {literal, static_cast<int32_t>(strlen(literal))}; }

// A NUL-terminated text of the parts from the context's pool (its block
// holds length + 1 bytes, as the option engine frees values); null when no
// storage can be had or the length would pass 2^31 - 1.
inline char *join(void *context, int32_t *length, std::initializer_list<Part> parts) {
  int64_t total = 0;
  for (const Part &p : parts) total += p.length > 0 ? p.length : 0;
  if (total >= INT32_MAX) return nullptr;
  char *out = static_cast<char *>(context_alloc(context, static_cast<size_t>(total) + 1));
  if (!out) return nullptr;
  int32_t o = 0;
  for (const Part &p : parts) {
    if (p.length <= 0) continue;
    memcpy(out + o, p.text, static_cast<size_t>(p.length));
    o += p.length;
  }
  out[o] = '\0';
  *length = o;
  return out;
}
inline void free_joined(void *context, char *text, int32_t length) {
  if (text) context_free(context, text, static_cast<size_t>(length) + 1);
}

// An option's value in fresh memory (free with wyrfree): the get's code;
// null and 0 when it has no text.
inline int32_t read_option(const char *name, void *context, char **text, int32_t *length, int32_t flags = 0) {
  *text = nullptr;
  *length = 0;
  return wyrcget(name, static_cast<int32_t>(strlen(name)), 0, 0, flags | WYR_GET_MEMORY, text, length, context);
}

}  // namespace zyn::options
