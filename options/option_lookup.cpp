// Finding an option row by name or by fixed number. The tables are sorted at
// build time, so a name is a binary search per table: host first, then the
// portable table, then the core table; nothing is hashed or allocated.
#include "option_engine.h"

namespace {

// Compares as many bytes as the search name has with the row name; equal
// bytes fall back to the lengths, so a name only matches a whole row name.
int compare(const char *name, int32_t length, const OptionRow &row) {
  for (int32_t i = 0; i < length; ++i) {
    if (i >= row.name_length) return 1;  // the search name is longer: it sorts after
    unsigned char a = static_cast<unsigned char>(name[i]);
    unsigned char b = static_cast<unsigned char>(row.name[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return length < row.name_length ? -1 : 0;
}

int32_t search(const OptionRow *table, int32_t count, const char *name, int32_t length) {
  int32_t low = 0, high = count;
  while (low < high) {
    int32_t mid = (low + high) / 2;
    int c = compare(name, length, table[mid]);
    if (c > 0)
      low = mid + 1;
    else if (c < 0)
      high = mid;
    else
      return mid;
  }
  return -1;
}

struct TableRef {
  const OptionRow *rows;
  int32_t count;
  uint32_t tag;
};

}  // namespace

extern "C" int32_t vyr_get_option_index(const char *name, int32_t length, uint32_t *tag) {
  if (!name) {
    // By fixed number: a retired number answers row 0, as its map entry is 0.
    // Numbers outside the map are refused rather than read past it.
    uint32_t number = static_cast<uint32_t>(length) & kRowMask;
    uint32_t which = *tag & kTagMask;
    const uint32_t *map = cor_f2vtable;
    uint32_t size = kCoreMapSize;
    if (which == kTagHost) {
      OptionSubBlock *sb = zyn::options::sub_block();
      map = sb ? sb->host_map : box_f2vtable;
      size = sb ? static_cast<uint32_t>(sb->host_map_size) : kHostMapSize;
    } else if (which == kTagPortable) {
      map = pkt_f2vtable;
      size = kPortableMapSize;
    }
    if (!map || number >= size) return -1;
    return static_cast<int32_t>(map[number] & kRowMask);
  }
  if (length > 0 && name[0] == '$') {
    ++name;
    --length;
  }
  int32_t host_count = 0;
  const OptionRow *host = zyn::options::table_of(kTagHost, &host_count);
  const TableRef tables[3] = {{host, host_count, kTagHost},
                              {pkt_opt_table, kPortableRows, kTagPortable},
                              {cortable, kCoreRows, kTagCore}};
  if (length > 0) {
    for (const TableRef &t : tables) {
      int32_t index = search(t.rows, t.count, name, length);
      if (index < 0) continue;
      const OptionRow &row = t.rows[index];
      if (row.flags & OPTF_ALIAS) {
        uint32_t target_tag = row.alias_target & kTagMask;
        *tag = target_tag ? target_tag : t.tag;
        return static_cast<int32_t>(row.alias_target & kRowMask);
      }
      *tag = t.tag;
      return index;
    }
  }
  *tag = 0;
  return -1;
}
