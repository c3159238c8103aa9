// Information lists of open files and directories: the list block, its
// title and items named by messages of set 17 (their built-in texts when a
// message cannot be read), all from the system pool.
#pragma once
#include <cstdint>

#include "extio_members.h"

namespace zyn::extio {

// Messages of set 17 that name a list's title and items.
constexpr int32_t kInfoTitle = 64;
constexpr int32_t kInfoFilename = 67;
constexpr int32_t kInfoPipeCommand = 59;
constexpr int32_t kInfoFilelist = 142;
constexpr int32_t kInfoDirectory = 119;
constexpr int32_t kInfoOwner = 69;
constexpr int32_t kInfoGroup = 118;
constexpr int32_t kInfoUnknown = 70;
constexpr int32_t kInfoPermissions = 68;
constexpr int32_t kInfoSize = 71;
constexpr int32_t kInfoNameRoom = 64;

// A zero-filled list of `count` items, or null.
xinfo_list *info_list_new(int64_t count);
// The title block (made when the list has none) and its text: 0 or -1.
int32_t info_title(xinfo_list *list, REB *reb);
// An item's name (message `number`) and value; the item's block is reused
// when the value still fits it, else a new one is made: 0 or -1 (no storage;
// the item keeps what it had).
int32_t info_item(xinfo_item *item, REB *reb, int32_t number, const char *value, int32_t length);
// Message `number` (or its built-in text) into `out` (kInfoNameRoom
// bytes): its length.
int32_t info_message(int32_t number, REB *reb, char *out);
// Frees the title block, each item's block, then the list.
void info_list_free(xinfo_list *list);

}  // namespace zyn::extio
