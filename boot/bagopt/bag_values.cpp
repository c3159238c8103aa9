// Bag option handlers for single values: numbers, yes/no forms, strings
// and sizes with a K, M or G suffix.
#include <cmath>
#include <cstring>

#include "bagopt_tokens.h"
#include "base_gcb.h"
#include "memory_gcb.h"
#include "options_services.h"
#include "util_strings.h"

using namespace zyn::boot;

namespace {

// T alone decides how many bytes are written, so the argument must have exactly the field's width;
// hence the casts at the calls.
template <typename T>
void put(char *field, T value) {
  memcpy(field, &value, sizeof value);
}
template <typename T>
T get(const char *field) {
  T value;
  memcpy(&value, field, sizeof value);
  return value;
}

// Reads "= number" within the row's limits. A missing value (not a
// number) passes the limits and answers `missing`; the double is truncated
// toward zero. Values that no 64-bit integer holds are refused.
int32_t read_number(StatementToken *keyword, void *source, const BagOptionRow *row, int32_t *count, int64_t missing,
                    int64_t *out) {
  int32_t rc = 0;
  StatementToken *value = bag_after_equals(keyword, source, count, &rc);
  if (!value) return rc;
  *count += 1;
  double d = 0;
  if (!bag_number(value, &d)) return bag_refuse(keyword, value);
  // The parameter is the address of the limits here; 0 means that the row has none.
  const auto *limits = reinterpret_cast<const BagLimits *>(row->parameter);
  // Must precede the range tests: comparisons with NaN are false, so the last one would refuse a
  // missing value.
  if (std::isnan(d)) {
    *out = missing;
    return 0;
  }
  // The limits apply before truncation: with a maximum of 10, 10.5 is refused although it would
  // truncate to 10. The upper 64-bit bound is exclusive because 2 to the power of 63 does not fit
  // in int64_t.
  if ((limits && (d < static_cast<double>(limits->minimum) || d > static_cast<double>(limits->maximum))) ||
      !(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
    return bag_refuse(keyword, value);
  *out = static_cast<int64_t>(d);
  return 0;
}

// The yes/no forms: the keyword alone means yes. Answers 1 for yes, 0 for
// no, or a code after a refusal; `apply_yes` has run before the "=" is read.
enum YesNo { kYes = 1, kNo = 0, kYesNoRefused = -1 };
YesNo read_yes_no(StatementToken *keyword, void *source, int32_t *count, int32_t *rc) {
  *rc = 0;
  *count += 1;
  // Only a look ahead: without "=" this token belongs to whatever follows, so it is not counted.
  // End of input also means yes.
  StatementToken *equals = bag_next(source, keyword);
  if (!bag_is(equals, '=')) return kYes;
  *count += 2;
  StatementToken *value = bag_next(source, equals);
  if (value && value->text && wzstcom(value->text, value->length, "YES", 3) == 0) return kYes;
  if (value && value->text && wzstcom(value->text, value->length, "NO", 2) == 0) return kNo;
  *rc = bag_refuse(keyword, value ? value : equals);
  // The callers act on kNo alone, so after a refusal the yes setting stays in the field and only
  // the return code reports the error.
  return kYesNoRefused;
}

// Read as unsigned 16 bits, so that a length above 32767 does not turn negative. A token without
// text has length 0.
int64_t token_length(const StatementToken *t) { return t->text ? static_cast<uint16_t>(t->length) : 0; }

// For values that must come from the global block's heap pool and not from the pool passed to the
// handler.
MemoryPool *own_pool() {
  GCB *g = v_global_gcb_anchor;
  return g && g->vm_gcb ? g->vm_gcb->heap_pool : nullptr;
}

// One flag word of width T: the row's mask set, cleared again on "no".
template <typename T>
int32_t set_flag(StatementToken *keyword, void *source, const BagOptionRow *row, int32_t *count, void *record) {
  char *field = bag_field(row, record);
  // The parameter is the address of a mask of width T, so the table entry must match the handler's
  // width.
  const T mask = *reinterpret_cast<const T *>(row->parameter);
  // With mask 0x2, a field of 0x5 becomes 0x7, and "no" makes it 0x5 again. The old bit is not
  // restored: a field that started as 0x7 also ends as 0x5 on "no".
  put(field, get<T>(field) | mask);
  int32_t rc = 0;
  if (read_yes_no(keyword, source, count, &rc) == kNo) put(field, get<T>(field) & ~mask);
  return rc;
}

}  // namespace

extern "C" {

int32_t vabagopt_donumeric(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                           int32_t *count, void *record) {
  int64_t v = 0;
  // A missing value is stored as INT32_MAX. The row's limits must keep other numbers within 32
  // bits, because the cast below does not check.
  const int32_t rc = read_number(keyword, source, row, count, INT32_MAX, &v);
  if (rc == 0) put(bag_field(row, record), static_cast<int32_t>(v));
  return rc;
}

int32_t vabagopt_do_lnumeric(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                             int32_t *count, void *record) {
  int64_t v = 0;
  const int32_t rc = read_number(keyword, source, row, count, INT64_MAX, &v);
  // v is an int64_t, so this fills eight bytes of the record, where the plain numeric handler
  // fills four.
  if (rc == 0) put(bag_field(row, record), v);
  return rc;
}

int32_t vabagopt_dobool(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                        int32_t *count, void *record) {
  char *field = bag_field(row, record);
  put<int32_t>(field, 1);
  int32_t rc = 0;
  if (read_yes_no(keyword, source, count, &rc) == kNo) put<int32_t>(field, 0);
  return rc;
}

int32_t vabagopt_dobooly(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                         int32_t *count, void *record) {
  char *field = bag_field(row, record);
  put<int32_t>(field, 1);
  int32_t rc = 0;
  // "No" is -1 and not 0, so in a record that started as zeros 0 still tells that the option was
  // not given.
  if (read_yes_no(keyword, source, count, &rc) == kNo) put<int32_t>(field, -1);
  return rc;
}

int32_t vabagopt_doflag(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                        int32_t *count, void *record) {
  return set_flag<uint32_t>(keyword, source, row, count, record);
}

int32_t vabagopt_do_lflag(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                          int32_t *count, void *record) {
  return set_flag<uint64_t>(keyword, source, row, count, record);
}

int32_t vabagopt_do2flags(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                          int32_t *count, void *record) {
  char *field = bag_field(row, record);
  const auto *masks = reinterpret_cast<const uint32_t *>(row->parameter);
  put(field, get<uint32_t>(field) | masks[0]);
  int32_t rc = 0;
  // "No" takes the first mask away and sets the second: with masks 1 and 2, a zero field becomes 1
  // for yes and 2 for no.
  if (read_yes_no(keyword, source, count, &rc) == kNo) put(field, (get<uint32_t>(field) & ~masks[0]) | masks[1]);
  return rc;
}

int32_t vabagopt_dostring(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                          int32_t *count, void *record) {
  int32_t rc = 0;
  StatementToken *value = bag_after_equals(keyword, source, count, &rc);
  if (!value) return rc;
  *count += 1;
  // Here the parameter is the maximum itself, not an address. The field needs one byte more for
  // the terminator.
  const int64_t maximum = row->parameter;
  const int64_t length = token_length(value);
  char *field = bag_field(row, record);
  if (value->kind == kTokenQuoted) {
    // The quotes do not count towards the maximum: 'ABC' has length 5, stores 3 characters and
    // gets its terminator at index 3.
    if (length < 2 || length - 2 > maximum || !bag_copy_unquoted(value, field)) return bag_refuse(keyword, value);
    field[length - 2] = '\0';
    return 0;
  }
  // Both tests come before the copy, so a refused word leaves the field untouched.
  if (length > maximum || bag_is_separator(value)) return bag_refuse(keyword, value);
  if (length > 0) memcpy(field, value->text, static_cast<size_t>(length));
  field[length] = '\0';
  return 0;
}

int32_t vabagopt_dostring_ptr(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                              int32_t *count, void *record) {
  int32_t rc = 0;
  StatementToken *value = bag_after_equals(keyword, source, count, &rc);
  if (!value) return rc;
  *count += 1;
  const int64_t maximum = row->parameter;
  const int64_t length = token_length(value);
  const bool quoted = value->kind == kTokenQuoted;
  // A maximum of 0 means no limit. A separator is refused only when it is unquoted.
  if ((maximum != 0 && length > maximum) || (quoted && length < 2) || (!quoted && bag_is_separator(value)))
    return bag_refuse(keyword, value);
  MemoryPool *pool = own_pool();
  // The spare bytes, zeroed through WM_ZERO, terminate the text. The block outlives this call, and
  // the record receives the pointer to it.
  void *block = pool ? pool->allocate(pool, static_cast<uint64_t>(length) + 8, WM_ZERO) : nullptr;
  if (!block || block == WM_EMPTY_BLOCK) return RC_NOMEM;
  char *text = static_cast<char *>(block);
  const int32_t copied = static_cast<int32_t>(quoted ? length - 2 : length);
  if (quoted) {
    if (!bag_copy_unquoted(value, text)) {
      // Nothing points to the block yet, so it must go back here, with the same size as it was
      // allocated.
      pool->free(pool, block, static_cast<uint64_t>(length) + 8, 0);
      return bag_refuse(keyword, value);
    }
  } else if (length > 0) {
    memcpy(text, value->text, static_cast<size_t>(length));
  }
  char *field = bag_field(row, record);
  put(field, text);
  // The record field is a pair: the text pointer in the first eight bytes, then a 32-bit length
  // without quotes or terminator.
  put(field + 8, copied);
  return 0;
}

int32_t vabagopt_dointabbrev(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                             int32_t *count, void *record) {
  int32_t rc = 0;
  StatementToken *value = bag_after_equals(keyword, source, count, &rc);
  if (!value) return rc;
  *count += 1;
  // A number may fill all 72 bytes, but then no room is left for a suffix, which is refused below.
  char text[72];
  const int64_t length = token_length(value);
  if (length == 0 || length > static_cast<int64_t>(sizeof text) || bag_is_separator(value))
    return bag_refuse(keyword, value);
  memcpy(text, value->text, static_cast<size_t>(length));
  int32_t used = static_cast<int32_t>(length);
  // The suffix may arrive as a token of its own: 64 and K are joined to "64K" for the converter.
  // Another token is neither counted nor consumed.
  StatementToken *suffix = bag_next(source, value);
  if (bag_is(suffix, 'K') || bag_is(suffix, 'M') || bag_is(suffix, 'G')) {
    *count += 1;
    if (used == static_cast<int32_t>(sizeof text)) return bag_refuse(keyword, suffix);
    text[used++] = suffix->text[0];
  }
  int64_t v = 0;
  if (wyrst2l(text, used, &v) != 0) return bag_refuse(keyword, value);
  // Only the low 32 bits are kept: 3000000000 is stored as 0xB2D05E00, which reads as -1294967296
  // when taken as signed.
  put(bag_field(row, record), static_cast<int32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu));
  return 0;
}

}  // extern "C"
