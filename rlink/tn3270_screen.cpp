// The screen a link keeps for its 3270 terminal: its life, the 12-bit
// address code, the text the script reads, and the field searches every
// order and key shares.
#include "tn3270_screen.h"

#include <cstring>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "byte_strings.h"
#include "memory_pool.h"
#include "options_services.h"
#include "rc_comms.h"
#include "rc_common.h"

namespace zyn::rlink {
namespace {

// The standard buffer-address code: entry n is the byte for the 6 bits n.
constexpr uint8_t kAddressCode[64] = {
    0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};

// open_screen and close_screen both choose the pool here, so a screen must be closed with an
// access method that leads to the same pool it was allocated from.
MemoryPool *screen_pool(const AMCB *amcb) {
  if (amcb && amcb->pool) return static_cast<MemoryPool *>(amcb->pool);
  return static_cast<MemoryPool *>(v_global_gcb_anchor->running_pool);
}

void *log_slot() {
  const GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  return mv ? mv->slot[kMvRebLog] : nullptr;
}

}  // namespace

Screen3270 *screen_of(const QLNK *link) { return link ? link->screen : nullptr; }

int32_t open_screen(AMCB *amcb, QLNK *link) {
  // A link that already has a screen keeps its memory and is only reset, so opening again neither
  // leaks nor moves it.
  if (!link->screen) {
    link->screen = static_cast<Screen3270 *>(vmalloc_handler(screen_pool(amcb), sizeof(Screen3270), WM_ZERO | WM_NOWAIT));
    if (!link->screen) return RC_NOMEM;
  }
  Screen3270 *s = link->screen;
  clear_screen_buffer(s);
  s->record_length = 0;
  s->record_overflow = 0;
  // A host may ask for the modified fields before any key was pressed; decode_3270 then sends this
  // value as the AID.
  s->last_aid = kAidNone;
  s->keyboard_locked = 0;
  s->order_flag = 1;
  s->telnet = TelnetState::data;
  s->subnegotiation_length = 0;
  return 0;
}

void close_screen(AMCB *amcb, QLNK *link) {
  // The pointer is cleared below, so closing a second time does nothing.
  if (!link || !link->screen) return;
  vmfree_handler(screen_pool(amcb), link->screen, sizeof(Screen3270), 0);
  link->screen = nullptr;
}

// Only the low 6 bits of each byte count: 0x5D 0x7F gives 29 * 64 + 63 = 1919, the last cell. Two
// bytes can give up to 4095, so the result is not yet a valid cell index.
int32_t screenaddr(uint8_t first, uint8_t second) { return ((first & 0x3F) << 6) | (second & 0x3F); }

// The reverse of screenaddr: 1919 splits into 29 and 63 and becomes 0x5D 0x7F. Writes two bytes,
// for which the caller must have room.
void bldaddr(int32_t address, uint8_t *two) {
  two[0] = kAddressCode[(address >> 6) & 0x3F];
  two[1] = kAddressCode[address & 0x3F];
}

void clear_screen_buffer(Screen3270 *s) {
  memset(s->characters, 0, sizeof s->characters);
  memset(s->attributes, 0, sizeof s->attributes);
  memset(s->text, ' ', sizeof s->text);
  s->cursor = 0;
  s->write_address = 0;
  s->formatted = 0;
  s->fields = 0;
}

void screen_index_fault(int32_t) { wynever(RC_RLINK_SESSION_LOST, "VQTCP", "3270 cell index outside the screen"); }

void set_field_attribute(Screen3270 *s, int32_t at, uint8_t attribute) {
  uint8_t &a = attribute_at(s, at);
  // Counted only when the cell held no attribute, so replacing one leaves the number of fields
  // unchanged.
  if (!a) s->fields++;
  // The 0x80 bit keeps an attribute whose low 6 bits are all 0 apart from a cell without one,
  // which is stored as 0.
  a = static_cast<uint8_t>((attribute & 0x3F) | kAttributeCell);
  s->characters[at] = 0;
  s->formatted = 1;
}

void set_character(Screen3270 *s, int32_t at, uint8_t c) {
  uint8_t &a = attribute_at(s, at);
  if (a) {
    a = 0;
    // The count drops before it is tested: overwriting the only attribute takes it from 1 to 0 and
    // leaves the screen unformatted.
    s->formatted = --s->fields > 0;
  }
  s->characters[at] = c;
}

int32_t next_attribute(const Screen3270 *s, int32_t from, int32_t end) {
  if (from < 0 || from > end || end > kScreenCells) screen_index_fault(from);
  // Relies on the count being exact. Code that sets or clears an attribute cell without adjusting
  // fields would make this search miss it.
  if (s->fields == 0) return end;
  int32_t at = from;
  // Eight cells a step through the empty stretches; which byte is set is
  // then found one by one, so the order of bytes in the word never matters.
  for (uint64_t word; at + 8 <= end; at += 8) {
    // Copied because from need not be a multiple of 8. When fewer than 8 cells remain, as from
    // 1915 to 1920, the loop below tests them singly.
    memcpy(&word, s->attributes + at, sizeof word);
    if (word) break;
  }
  while (at < end && !s->attributes[at]) at++;
  return at;
}

int32_t first_attribute(const Screen3270 *s) {
  const int32_t at = next_attribute(s, 0, kScreenCells);
  return at < kScreenCells ? at : -1;
}

// Translates a copy, so the EBCDIC characters that go back to the host stay as they were written.
void rebuild_text(Screen3270 *s) {
  memcpy(s->text, s->characters, kScreenCells);
  wztxetoa(s->text, kScreenCells);
  // An empty cell and a field attribute both show as blank.
  for (int32_t i = 0; i < kScreenCells; i++)
    if (s->characters[i] == 0 || s->attributes[i]) s->text[i] = ' ';
}

int32_t next_cell(int32_t address) { return address + 1 >= kScreenCells ? 0 : address + 1; }
int32_t previous_cell(int32_t address) { return address <= 0 ? kScreenCells - 1 : address - 1; }

// The cell itself is tested first, so an attribute cell is its own field; do_eeof uses this to
// tell that the cursor stands on one. From cell 0 the search goes on at 1919.
int32_t field_attribute_of(const Screen3270 *s, int32_t address) {
  if (!s->formatted) return -1;
  int32_t at = in_map(address);
  for (int32_t i = 0; i < kScreenCells; i++) {
    if (s->attributes[at]) return at;
    at = previous_cell(at);
  }
  return -1;
}

int32_t next_unprotected(const Screen3270 *s, int32_t from) {
  int32_t at = in_map(from);
  for (int32_t i = 0; i < kScreenCells; i++, at = next_cell(at)) {
    const uint8_t a = s->attributes[at];
    if (a && !(a & kAttributeProtected)) {
      const int32_t first = next_cell(at);
      // An attribute directly followed by another has no room for input, so the search moves on.
      if (!s->attributes[first]) return first;
    }
  }
  return -1;
}

// Without a global anchor, a message vector or a log entry in it, the line is dropped silently.
void report_3270(const QLNK *link, const char *format, int64_t value) {
  if (void *slot = log_slot()) reinterpret_cast<vy_reb_log_fn>(slot)(link ? link->owner_reb : nullptr, format, value);
}

void report_3270(const QLNK *link, const char *format, const char *value) {
  if (void *slot = log_slot()) reinterpret_cast<vy_reb_log_fn>(slot)(link ? link->owner_reb : nullptr, format, value);
}

int32_t send_mf_all(int32_t argument) { return argument; }

}  // namespace zyn::rlink
