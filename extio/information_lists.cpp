// Information lists: blocks of the system pool, titles and item names read
// from set 17 for the task's language, with built-in texts to stand in.
#include "information_lists.h"

#include <cstring>

#include "host/host_internal.h"
#include "options_services.h"

namespace zyn::extio {
namespace {

// Builds and frees the lists in which each item owns one block: 64 bytes for the name, then the
// value. Texts come from the message reader or the built-in table and carry a length instead of a
// terminator. A list starts zero-filled, and a null pointer means "no block yet", which lets it be
// refilled in place or freed half built. Blocks go back to the pool with the size they were
// requested with, so the recorded sizes must stay exact.
constexpr int32_t kSetHost = 17;

const char *builtin_text(int32_t number) {
  switch (number) {
    case kInfoTitle: return "HOST DEPENDENT INFORMATION";
    case kInfoFilename: return "FILENAME";
    case kInfoPipeCommand: return "PIPE COMMAND";
    case kInfoFilelist: return "FILELIST";
    case kInfoDirectory: return "DIRECTORY";
    case kInfoOwner: return "OWNER NAME";
    case kInfoGroup: return "GROUP NAME";
    case kInfoUnknown: return "UNKNOWN";
    case kInfoPermissions: return "ACCESS PERMISSION";
    case kInfoSize: return "FILE SIZE";
    default: return "";
  }
}

// Message `number` into `room` bytes at `out`: its length.
int32_t message_text(int32_t number, REB *reb, char *out) {
  // The reader gets the address of this pointer and may aim it at its own text, hence the
  // comparison before copying.
  char *text = out;
  int32_t length = kInfoNameRoom;
  // An empty message or one longer than the 64 bytes of room counts as unread and gives way to the
  // built-in text.
  if (wkrread(kSetHost, number, &text, &length, reb) == 0 && length > 0 && length <= kInfoNameRoom) {
    if (text != out) memmove(out, text, static_cast<size_t>(length));
    return length;
  }
  const char *b = builtin_text(number);
  const auto n = static_cast<int32_t>(strlen(b));
  memcpy(out, b, static_cast<size_t>(n));
  return n;
}

uint64_t list_bytes(int64_t count) {
  return offsetof(xinfo_list, items) + sizeof(xinfo_item) * static_cast<uint64_t>(count);
}

}  // namespace

int32_t info_message(int32_t number, REB *reb, char *out) { return message_text(number, reb, out); }

xinfo_list *info_list_new(int64_t count) {
  // A negative count would turn into a huge unsigned size in list_bytes.
  if (count < 0) return nullptr;
  auto *list = static_cast<xinfo_list *>(pool_alloc(system_pool(), list_bytes(count), true));
  if (list) list->count = count;
  return list;
}

int32_t info_title(xinfo_list *list, REB *reb) {
  if (!list->title) list->title = static_cast<char *>(pool_alloc(system_pool(), kInfoNameRoom, true));
  if (!list->title) return -1;
  list->title_len = message_text(kInfoTitle, reb, list->title);
  return 0;
}

int32_t info_item(xinfo_item *item, REB *reb, int32_t number, const char *value, int32_t length) {
  if (length < 0) length = 0;
  const int64_t needed = int64_t{kInfoNameRoom} + length;
  // A 20-byte value makes a block of 64 + 20 = 84 bytes; a later value of up to 20 bytes reuses
  // it, one of 30 needs 94 and replaces it.
  if (!item->name || item->block < needed) {
    auto *block = static_cast<char *>(pool_alloc(system_pool(), static_cast<uint64_t>(needed), true));
    if (!block) return -1;
    // The old block is freed only once the new one exists, so a failed allocation leaves the item
    // intact.
    if (item->name) pool_free(system_pool(), item->name, static_cast<uint64_t>(item->block));
    item->name = block;
    item->block = static_cast<int32_t>(needed);
  }
  item->name_len = message_text(number, reb, item->name);
  item->value = item->name + kInfoNameRoom;
  if (length > 0) memmove(item->value, value, static_cast<size_t>(length));
  item->value_len = length;
  return 0;
}

void info_list_free(xinfo_list *list) {
  if (!list) return;
  MemoryPool *pool = system_pool();
  if (list->title) pool_free(pool, list->title, kInfoNameRoom);
  // Items never filled have a null name and are skipped.
  for (int64_t k = 0; k < list->count; ++k)
    if (list->items[k].name) pool_free(pool, list->items[k].name, static_cast<uint64_t>(list->items[k].block));
  pool_free(pool, list, list_bytes(list->count));
}

}  // namespace zyn::extio
