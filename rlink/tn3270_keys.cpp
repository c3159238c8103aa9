// The keys that move the cursor or erase input on the screen itself,
// without a record to the host.
#include "tn3270_screen.h"

namespace zyn::rlink {
namespace {

void blank_cell(Screen3270 *s, int32_t at) {
  character_at(s, at) = 0;
  s->text[at] = ' ';
}

bool unprotected_attribute(const Screen3270 *s, int32_t at) {
  const uint8_t a = attribute_at(s, at);
  return a && !(a & kAttributeProtected);
}

}  // namespace

void erase_all_unprotected(Screen3270 *s) {
  // The field that holds cell 0 is the one of the last attribute.
  int32_t at = field_attribute_of(s, 0);
  if (at < 0) {
    clear_screen_buffer(s);
    return;
  }
  int32_t first = -1;
  bool unprotected = false;
  for (int32_t i = 0; i < kScreenCells; i++, at = next_cell(at)) {
    if (s->attributes[at]) {
      unprotected = unprotected_attribute(s, at);
      if (unprotected) s->attributes[at] = static_cast<uint8_t>(s->attributes[at] & ~kAttributeModified);
      continue;
    }
    if (!unprotected) continue;
    blank_cell(s, at);
    if (first < 0) first = at;
  }
  s->cursor = first < 0 ? 0 : first;
}

int32_t do_tab(Screen3270 *s) {
  const int32_t target = next_unprotected(s, s->cursor);
  s->cursor = target < 0 ? 0 : target;
  return s->cursor;
}

// Back to the start of the field the cursor is in, or from its first
// position to the start of the field before.
int32_t do_backtab(Screen3270 *s) {
  int32_t at = previous_cell(s->cursor);
  for (int32_t i = 0; i < kScreenCells; i++, at = previous_cell(at)) {
    const int32_t first = next_cell(at);
    if (first != s->cursor && unprotected_attribute(s, at) && !s->attributes[first]) {
      s->cursor = first;
      return first;
    }
  }
  s->cursor = 0;
  return 0;
}

int32_t do_home(Screen3270 *s) {
  const int32_t first = first_attribute(s);
  const int32_t target = first >= 0 ? next_unprotected(s, first) : -1;
  s->cursor = target < 0 ? 0 : target;
  return s->cursor;
}

int32_t do_eeof(QLNK *link, Screen3270 *s) {
  int32_t at = in_map(s->cursor);
  const int32_t field = field_attribute_of(s, at);
  if (field < 0) {
    for (; at < kScreenCells; at++) blank_cell(s, at);
    return 0;
  }
  if (field == at || (s->attributes[field] & kAttributeProtected)) {
    report_3270(link, "TCP-do_eeof() - 3270 error:  cursor positioned on attribute or within protected field.");
    return 1;
  }
  for (; !s->attributes[at]; at = next_cell(at)) blank_cell(s, at);
  s->attributes[field] |= kAttributeModified;
  return 0;
}

}  // namespace zyn::rlink
