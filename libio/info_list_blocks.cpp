// Blocks of the information lists of members and libraries.
#include "info_list_blocks.h"

#include <charconv>
#include <cstddef>
#include <cstring>

#include "base_pool_calls.h"
#include "options_messages.h"
#include "rc_common.h"

namespace zyn::libio {
namespace {

// The word pair before a list: where its blocks go back to, and the item
// count it was made with (a module may have changed the list's own).
struct ListPrefix {
  MemoryPool *pool;
  int64_t count;
};
// Both fields take eight bytes, so the list starts 16 bytes into its block and keeps the block's
// alignment modulo 16.
static_assert(sizeof(ListPrefix) == 16);

// A count of 0 gives just the part before the items. The count must not be negative, which
// info_list_make checks before it calls this.
uint64_t list_bytes(int64_t count) {
  return offsetof(xinfo_list, items) + sizeof(xinfo_item) * static_cast<uint64_t>(count);
}

// Valid only for a list from info_list_make: the step back of 16 bytes is unchecked, and null is
// not caught here.
ListPrefix *prefix_of(const xinfo_list *list) {
  return reinterpret_cast<ListPrefix *>(reinterpret_cast<char *>(const_cast<xinfo_list *>(list)) - sizeof(ListPrefix));
}

void free_text(MemoryPool *pool, char *text, int32_t length) {
  if (text && length > 0) free_to(pool, text, static_cast<uint64_t>(length), 0);
}

}  // namespace

xinfo_list *info_list_make(MemoryPool *pool, int64_t count) {
  if (!pool || count < 0) return nullptr;
  // The zero fill leaves each text null with length 0, so info_list_release can take a list that
  // was only partly filled.
  void *block = allocate_from(pool, sizeof(ListPrefix) + list_bytes(count), WM_ZERO);
  if (!block) return nullptr;
  auto *prefix = static_cast<ListPrefix *>(block);
  prefix->pool = pool;
  prefix->count = count;
  auto *list = reinterpret_cast<xinfo_list *>(prefix + 1);
  list->count = count;
  return list;
}

MemoryPool *info_list_pool(const xinfo_list *list) { return prefix_of(list)->pool; }

void info_list_release(xinfo_list *list) {
  if (!list) return;
  ListPrefix *prefix = prefix_of(list);
  MemoryPool *pool = prefix->pool;
  const int64_t count = prefix->count;
  free_text(pool, list->title, list->title_len);
  for (int64_t k = 0; k < count; ++k) {
    xinfo_item &item = list->items[k];
    free_text(pool, item.name, item.name_len);
    free_text(pool, item.value, item.value_len);
  }
  // The texts go first because the list holds their pointers. The block begins at the prefix, and
  // the stored count gives the same size as was allocated.
  free_to(pool, prefix, sizeof(ListPrefix) + list_bytes(count), 0);
}

int32_t info_message_block(MemoryPool *pool, int32_t number, char **text, int32_t *length) {
  *text = nullptr;
  *length = 0;
  char *read = nullptr;
  int32_t n = 0;
  if (int32_t rc = wkread(kInfoMessageSet, number, &read, &n)) return rc;
  // An empty message counts as success, with the null text and zero length set above.
  if (n <= 0 || !read) return 0;
  auto *block = static_cast<char *>(allocate_from(pool, static_cast<uint64_t>(n), 0));
  if (!block) return RC_NOMEM;
  memcpy(block, read, static_cast<size_t>(n));
  *text = block;
  *length = n;
  return 0;
}

int32_t info_item_fill(MemoryPool *pool, xinfo_item *item, int32_t number, const char *value, int32_t length) {
  if (int32_t rc = info_message_block(pool, number, &item->name, &item->name_len)) return rc;
  // Returns before `value` is read, so it may be null here; the item's value fields stay
  // untouched.
  if (length <= 0) return 0;
  auto *block = static_cast<char *>(allocate_from(pool, static_cast<uint64_t>(length), 0));
  if (!block) return RC_NOMEM;
  memcpy(block, value, static_cast<size_t>(length));
  item->value = block;
  item->value_len = length;
  return 0;
}

int32_t exact_decimal(uint64_t value, char *out) {
  // The largest value, 18446744073709551615, has exactly 20 digits, so the conversion always fits.
  // No terminator is written: 1024 fills four bytes and returns 4.
  const std::to_chars_result r = std::to_chars(out, out + 20, value);
  return static_cast<int32_t>(r.ptr - out);
}

}  // namespace zyn::libio
