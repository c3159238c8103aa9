// A Write's orders and data as the host sends them: each changes the
// screen at the write address, which wraps past the last cell.
#include <cstring>

#include "tn3270_screen.h"

namespace zyn::rlink {
namespace {

constexpr uint8_t kTypeBasicAttribute = 0xC0;

void put_character(Screen3270 *s, uint8_t c) {
  set_character(s, s->write_address, c);
  s->write_address = next_cell(s->write_address);
}

// The cells from `from` up to, not including, `to`; `to` equal to `from`
// is every cell.
int32_t span(int32_t from, int32_t to) { return to > from ? to - from : to + kScreenCells - from; }

}  // namespace

int32_t int_sba(const uint8_t *two) { return screenaddr(two[0], two[1]) % kScreenCells; }

void int_start_field(Screen3270 *s, uint8_t attribute) {
  set_field_attribute(s, s->write_address, attribute);
  s->write_address = next_cell(s->write_address);
}

// The pairs are whole in `pairs`. A field without a basic attribute pair
// starts as an unprotected alphanumeric field, as a display treats it.
void int_start_field_ext(Screen3270 *s, const uint8_t *pairs, int32_t count) {
  uint8_t attribute = 0;
  for (int32_t i = 0; i < count; i++)
    if (pairs[2 * i] == kTypeBasicAttribute) attribute = pairs[2 * i + 1];
  int_start_field(s, attribute);
}

void mf_attr(const QLNK *link, Screen3270 *s, const uint8_t *pairs, int32_t count) {
  const int32_t at = s->write_address;
  if (!attribute_at(s, at)) {
    report_3270(link, "TCP-mf_attr() - 3270 error: no attribute at buffer address.");
    return;
  }
  for (int32_t i = 0; i < count; i++) {
    if (pairs[2 * i] == kTypeBasicAttribute)
      set_field_attribute(s, at, pairs[2 * i + 1]);
    else
      report_3270(link, "TCP-mf_attr() - 3270 error: Invalid attribute type.");
  }
  s->write_address = next_cell(at);
}

// The address moves forward to the first character position of the next
// unprotected field, and no further than the last cell: without such a
// field it goes to 0, as a display's does. After data the characters of the
// current field it passes are nulled. One pass over the cells it passes.
void program_tab(Screen3270 *s) {
  const int32_t from = in_map(s->write_address);
  int32_t at = next_attribute(s, from, kScreenCells);
  if (!s->order_flag) memset(s->characters + from, 0, static_cast<size_t>(at - from));
  for (; at < kScreenCells; at = next_attribute(s, at + 1, kScreenCells)) {
    const int32_t first = at + 1;
    if (!(s->attributes[at] & kAttributeProtected) && first < kScreenCells && !s->attributes[first]) {
      s->write_address = first;
      return;
    }
  }
  s->write_address = 0;
}

void repeat_to(Screen3270 *s, int32_t to, uint8_t c) {
  for (int32_t n = span(s->write_address, to); n > 0; n--) put_character(s, c);
}

void erase_unprotected_to(Screen3270 *s, int32_t to) {
  int32_t at = in_map(s->write_address);
  const int32_t governing = field_attribute_of(s, at);
  bool unprotected = governing < 0 || !(attribute_at(s, governing) & kAttributeProtected);
  for (int32_t n = span(at, in_map(to)); n > 0; n--, at = next_cell(at)) {
    if (s->attributes[at])
      unprotected = !(s->attributes[at] & kAttributeProtected);
    else if (unprotected)
      s->characters[at] = 0;
  }
  s->write_address = to;
}

void decode_write(AMCB *, QLNK *link, const uint8_t *bytes, int32_t length) {
  Screen3270 *s = screen_of(link);
  if (!s || length <= 0) return;
  s->wcc = bytes[0];
  if (s->wcc & 0x02) s->keyboard_locked = 0;
  if (s->wcc & 0x01)
    for (uint8_t &a : s->attributes)
      if (a) a = static_cast<uint8_t>(a & ~kAttributeModified);
  s->write_address = s->cursor;
  s->order_flag = 1;
  int32_t i = 1;
  // An order whose operands the record does not hold ends the Write.
  auto has = [&](int32_t n) { return length - i >= n; };
  while (i < length) {
    const uint8_t b = bytes[i++];
    switch (b) {
      case kOrderSf:
        if (!has(1)) return;
        int_start_field(s, bytes[i++]);
        break;
      case kOrderSfe:
      case kOrderMf: {
        if (!has(1)) return;
        const int32_t count = bytes[i++];
        if (!has(2 * count)) return;
        if (b == kOrderSfe)
          int_start_field_ext(s, bytes + i, count);
        else
          mf_attr(link, s, bytes + i, count);
        i += 2 * count;
        break;
      }
      case kOrderSba:
        if (!has(2)) return;
        s->write_address = int_sba(bytes + i);
        i += 2;
        break;
      case kOrderIc:
        s->cursor = s->write_address;
        break;
      case kOrderPt:
        program_tab(s);
        break;
      case kOrderEua:
        if (!has(2)) return;
        erase_unprotected_to(s, int_sba(bytes + i));
        i += 2;
        break;
      case kOrderRa:
        if (!has(3)) return;
        repeat_to(s, int_sba(bytes + i), bytes[i + 2]);
        i += 3;
        break;
      case 0x00:
      case 0x1C:
      case 0x1E:
        put_character(s, b);
        s->order_flag = 0;
        continue;
      case 0x0C:
      case 0x0D:
      case 0x15:
      case 0x19:
        put_character(s, 0x40);
        s->order_flag = 0;
        continue;
      default:
        if (b >= 0x40) {
          put_character(s, b);
          s->order_flag = 0;
          continue;
        }
        report_3270(link, "TCP-decode_write() - Invalid 3270 data was received - 0x%2x.", b);
        continue;
    }
    s->order_flag = 1;
  }
}

}  // namespace zyn::rlink
