// The keyword search of the bag option parser: a binary search over each
// sorted table in the blank-extended byte order of wzstcom, so that case
// matters and no abbreviation is taken.
#include <cstring>

#include "bagopt_options.h"
#include "options_services.h"
#include "util_strings.h"

namespace {

const BagOptionRow *find(const char *keyword, int32_t length, const void *table, int64_t size, int64_t row_size) {
  int64_t low = 0;
  int64_t high = size / row_size - 1;
  while (low <= high) {
    const int64_t middle = low + (high - low) / 2;
    const auto *row = reinterpret_cast<const BagOptionRow *>(static_cast<const char *>(table) + middle * row_size);
    const int32_t order = wzstcom(keyword, length, row->name, row->name_length);
    if (order == 0) return row;
    if (order > 0)
      low = middle + 1;
    else
      high = middle - 1;
  }
  return nullptr;
}

bool usable(const void *table, int64_t size, int64_t row_size) {
  return !table || (row_size >= kBagRowBytes && size >= 0);
}

}  // namespace

extern "C" int32_t vabagopt_search(const char *keyword, int32_t length, const void *table1, int64_t size1,
                                   int64_t row1, const void *table2, int64_t size2, int64_t row2,
                                   const BagOptionRow **row) {
  if (row) *row = nullptr;
  if (!row || (!table1 && !table2) || !usable(table1, size1, row1) || !usable(table2, size2, row2))
    return RC_BAG_BAD_TABLE;
  if (length < 0 || (!keyword && length > 0)) length = 0;
  const BagOptionRow *found = table1 ? find(keyword, length, table1, size1, row1) : nullptr;
  if (!found && table2) found = find(keyword, length, table2, size2, row2);
  if (found) {
    *row = found;
    return 0;
  }
  // The keyword travels with one byte more: its terminator.
  char text[256];
  const int32_t shown = length < static_cast<int32_t>(sizeof text) - 1 ? length : static_cast<int32_t>(sizeof text) - 1;
  if (shown > 0) memcpy(text, keyword, static_cast<size_t>(shown));
  text[shown] = '\0';
  wrmksub(2, &length, uint64_t{4}, text, static_cast<uint64_t>(shown) + 1);
  return RC_BAG_UNKNOWN;
}
