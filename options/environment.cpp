// The process environment for every component: reading a variable into a
// caller's buffer, setting one while keeping every string handed to the
// environment alive, and expanding "!NAME" and "$NAME" references in a text.
#include <cstdlib>
#include <cstring>

#include "extio_services.h"
#include "base_gcb.h"
#include "neighbours.h"
#include "option_engine.h"
#include "rc_options.h"

using namespace zyn::options;

EnvListNode *envlist;

namespace {

// A name character: upper case, lower case or digit in the character-class
// table, or the underscore; ASCII until the table is filled.
bool name_char(unsigned char c) {
  if (c == '_') return true;
  GCB *gcb = v_global_gcb_anchor;
  const uint8_t *classes = gcb ? gcb->class_table : nullptr;
  if (classes && classes[static_cast<unsigned char>('A')] != 0) return (classes[c] & 0x07) != 0;
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Results of hz_expand_env carry their size for the free.
struct ResultHeader {
  int64_t bytes;
};

}  // namespace

extern "C" {

int32_t wzosvar(const char *name, int32_t name_length, char *buffer, int32_t size, int32_t *value_length) {
  *value_length = 0;
  if (!name || name_length < 0) return WZ_ENV_NOT_SET;
  char *copy = context_copy(nullptr, name, name_length);
  if (!copy) return RC_NOMEM;
  const char *value = getenv(copy);
  context_free(nullptr, copy, static_cast<size_t>(name_length) + 1);
  if (!value) return WZ_ENV_NOT_SET;
  size_t n = strlen(value);
  if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  *value_length = static_cast<int32_t>(n);
  if (size < 0) size = 0;
  if (n > static_cast<size_t>(size)) {
    if (buffer && size > 0) memcpy(buffer, value, static_cast<size_t>(size));
    return WZ_TARGET_TOO_SMALL;
  }
  if (n > 0) memcpy(buffer, value, n);
  return 0;
}

// A name that is empty or holds "=" or a NUL cannot be one variable's: it
// is refused like a failed putenv, so the environment is never changed
// under another name.
int32_t vzosset(const char *name, int32_t name_length, const char *value, int32_t value_length) {
  if (!name || name_length <= 0 || value_length < 0 || (value_length > 0 && !value)) return RC_NOMEM;
  if (memchr(name, '=', static_cast<size_t>(name_length)) || memchr(name, '\0', static_cast<size_t>(name_length)))
    return RC_NOMEM;
  if (name_length > 0x7FFFFFFF - value_length - 2) return RC_NOMEM;
  int32_t length = name_length + 1 + value_length;
  char *string = static_cast<char *>(context_alloc(nullptr, static_cast<size_t>(length) + 1));
  if (!string) return RC_NOMEM;
  memcpy(string, name, static_cast<size_t>(name_length));
  string[name_length] = '=';
  if (value_length > 0) memcpy(string + name_length + 1, value, static_cast<size_t>(value_length));

  EnvListNode **tail = &envlist;
  for (EnvListNode *node = envlist; node; node = node->next) {
    tail = &node->next;
    if (node->length < name_length + 1 || memcmp(node->string, string, static_cast<size_t>(name_length) + 1) != 0)
      continue;
    if (node->length == length && memcmp(node->string, string, static_cast<size_t>(length)) == 0) {
      context_free(nullptr, string, static_cast<size_t>(length) + 1);
      return putenv(node->string) == 0 ? 0 : RC_NOMEM;
    }
    if (putenv(string) != 0) {
      context_free(nullptr, string, static_cast<size_t>(length) + 1);
      return RC_NOMEM;
    }
    // The environment points at the new string now; the old one can go.
    context_free(nullptr, node->string, static_cast<size_t>(node->length) + 1);
    node->string = string;
    node->length = length;
    return 0;
  }
  auto *node = static_cast<EnvListNode *>(context_alloc(nullptr, sizeof(EnvListNode)));
  if (!node) {
    context_free(nullptr, string, static_cast<size_t>(length) + 1);
    return RC_NOMEM;
  }
  node->string = string;
  node->length = length;
  if (putenv(string) != 0) {
    context_free(nullptr, string, static_cast<size_t>(length) + 1);
    context_free(nullptr, node, sizeof *node);
    return RC_NOMEM;
  }
  *tail = node;
  return 0;
}

// The expansion is built in the running task's first scratch buffer; a
// text whose expansion does not fit it is refused (0x80002022), never
// written past it.
int32_t hz_expand_env(const char *text, int32_t length, char **result, int32_t *result_length, void *) {
  *result = nullptr;
  *result_length = 0;
  if (length == -1 && text) length = static_cast<int32_t>(strlen(text));
  if (!text || length <= 0) return WZ_INVALID_WIDTH;
  const VyNeighbours &up = neighbours();
  if (!up.task_scratch || !up.task_block || up.task_scratch(nullptr) != 0) return RC_NOMEM;
  HostTaskBlock *b = up.task_block(nullptr);
  if (!b || !b->buffers[0] || !b->buffers[1] || !b->buffers[2]) return RC_NOMEM;
  char *out = b->buffers[0];
  char *name = b->buffers[1];
  char *value = b->buffers[2];
  const int32_t room = b->sizes[0];
  int32_t o = 0;
  int32_t i = 0;
  while (i < length) {
    char c = text[i];
    if ((c == '!' || c == '$') && i + 1 < length && name_char(static_cast<unsigned char>(text[i + 1]))) {
      int32_t start = i + 1, end = start;
      while (end < length && name_char(static_cast<unsigned char>(text[end]))) ++end;
      int32_t n = end - start;
      if (n < b->sizes[1]) {
        memcpy(name, text + start, static_cast<size_t>(n));
        if (n == 7 && same_caseless(name, "ZYNROOT", 7)) upcase(name, n);
        int32_t got = 0;
        if (wzosvar(name, n, value, b->sizes[2], &got) == 0) {
          if (o + got > room) return WZ_INVALID_WIDTH;
          memcpy(out + o, value, static_cast<size_t>(got));
          o += got;
          i = end;
          continue;
        }
      }
      // Not set or too long: the mark stays and the name is ordinary text.
    }
    if (o + 1 > room) return WZ_INVALID_WIDTH;
    out[o++] = c;
    ++i;
  }
  auto *h = static_cast<ResultHeader *>(context_alloc(nullptr, sizeof(ResultHeader) + static_cast<size_t>(o) + 1));
  if (!h) return RC_NOMEM;
  h->bytes = static_cast<int64_t>(sizeof(ResultHeader)) + o + 1;
  char *copy = reinterpret_cast<char *>(h + 1);
  memcpy(copy, out, static_cast<size_t>(o));
  *result = copy;
  *result_length = o;
  return 0;
}

void hz_expand_env_free(char *result, void *) {
  if (!result) return;
  ResultHeader *h = reinterpret_cast<ResultHeader *>(result) - 1;
  context_free(nullptr, h, static_cast<size_t>(h->bytes));
}

}  // extern "C"
