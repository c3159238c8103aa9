// The fixed table of the system's locale ids with their Windows locale ids
// and kernel locale names, and the four lookups over it. Every lookup scans
// from row 0 and takes the first match, so ids shared by several rows (the
// neutral English 0x9 of en_HK, en_IN and en_SG) resolve to the first.
#include "kernelhelp.h"

namespace {

constexpr TKZLocaleRow row(int32_t id, const char (&shortName)[6], const char *longName, int32_t windowsId) {
  TKZLocaleRow r{};
  r.id = id;
  for (int i = 0; i < 5; ++i) {
    r.short_name[i] = shortName[i];
    r.kernel_name[i] = static_cast<unsigned char>(shortName[i]);
  }
  r.short_length = 5;
  int n = 0;
  while (longName[n] != '\0') {
    r.long_name[n] = longName[n];
    ++n;
  }
  r.long_length = n;
  r.kernel_length = 5;
  r.windows_id = windowsId;
  return r;
}

}  // namespace

extern "C" {

// Rows in id order; the id of each row is its index (checked below).
constexpr TKZLocaleRow tkzlLocaleTable[TKZL_LOCALE_ROWS] = {
#define ZYN_LOCALE(id, short_code, long_name, windows_id) row(id, short_code, long_name, windows_id),
#include "locale_rows.inc"
#undef ZYN_LOCALE
};

}  // extern "C"

namespace {

constexpr bool ids_are_row_numbers() {
  for (int i = 0; i < TKZL_LOCALE_ROWS; ++i)
    if (tkzlLocaleTable[i].id != i || tkzlLocaleTable[i].long_length >= 32) return false;
  return true;
}
static_assert(ids_are_row_numbers(), "row n carries id n and a long name that leaves room for its NUL");

TKStatus name_of(const TKZLocaleRow *r, const char32_t **name, int64_t *length) {
  if (!r) return TK_E_LOCALEID;
  if (name) *name = r->kernel_name;
  if (length) *length = r->kernel_length;
  return TK_OK;
}

const TKZLocaleRow *row_named(const char32_t *name, int64_t length) {
  if (!name) return nullptr;
  for (const TKZLocaleRow &r : tkzlLocaleTable)
    if (tkzsCompare(r.kernel_name, r.kernel_length, name, length)) return &r;
  return nullptr;
}

template <typename Key>
const TKZLocaleRow *row_where(Key key) {
  for (const TKZLocaleRow &r : tkzlLocaleTable)
    if (key(r)) return &r;
  return nullptr;
}

}  // namespace

extern "C" {

TKStatus tkzlZYNLCIDToTK(int32_t id, const char32_t **name, int64_t *length) {
  return name_of(row_where([id](const TKZLocaleRow &r) { return r.id == id; }), name, length);
}

TKStatus tkzlWinLCIDToTK(int32_t windowsId, const char32_t **name, int64_t *length) {
  return name_of(row_where([windowsId](const TKZLocaleRow &r) { return r.windows_id == windowsId; }), name,
                 length);
}

TKStatus tkzlTKToZYNLCID(const char32_t *name, int64_t length, int32_t *id) {
  const TKZLocaleRow *r = row_named(name, length);
  if (!r) return TK_E_LOCALENAME;
  if (id) *id = r->id;
  return TK_OK;
}

TKStatus tkzlTKToWinLCID(const char32_t *name, int64_t length, int32_t *windowsId) {
  const TKZLocaleRow *r = row_named(name, length);
  if (!r) return TK_E_LOCALENAME;
  if (windowsId) *windowsId = r->windows_id;
  return TK_OK;
}

}  // extern "C"
