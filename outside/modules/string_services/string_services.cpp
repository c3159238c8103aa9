// The routines of destination 4 both string-services stand-ins share; each
// variant supplies its text form (string_services.h).
#include "string_services.h"

#include "module_standin.h"
#include "routines.h"
#include "util_strings.h"
#include "util_services.h"

namespace standin {
namespace {

constexpr int kDestination = 4;
constexpr int kSlots = 87;
// Slots the supervisor's encoding services and the transcoding module call:
// (source, length, target, room, from, to, 0), (a, b), (id, &first, &second).
constexpr int kSlotConvert = 14, kSlotEquivalent = 77, kSlotCodes = 80;
// Slots external I/O and the transcoding services ask about characters and
// the session: wzsxchr, wzsxinf, wzsxcei.
constexpr int kSlotClass = 10, kSlotInformation = 19, kSlotFamily = 79;

const TextForm *(*g_form)(void);
void *g_vector[3 + kSlots];

// Walks the characters of a text, bounded by its length.
template <typename Step>
void each_character(char *text, int64_t length, Step step) {
  auto *s = reinterpret_cast<uint8_t *>(text);
  const TextForm *form = g_form();
  for (int64_t i = 0; i < length;) {
    int64_t n = form->length(s[i]);
    if (n > length - i) n = length - i;
    step(s + i, static_cast<int>(n), form);
    i += n;
  }
}

int32_t upper(char *text, int64_t length) {
  each_character(text, length, [](uint8_t *c, int n, const TextForm *f) { f->upper(c, n); });
  return 0;
}

int32_t lower(char *text, int64_t length) {
  each_character(text, length, [](uint8_t *c, int n, const TextForm *f) { f->lower(c, n); });
  return 0;
}

// The scan state moves forward only: a question about an earlier position
// starts again from the beginning.
int32_t offset(CharScanState *scan, int64_t position) {
  if (position < 0 || position >= scan->length) return 0;
  int64_t start = scan->last_position, len = scan->last_answer;
  if (start < 0 || len <= 0 || position < start) start = 0, len = 0;
  const TextForm *form = g_form();
  while (start + len <= position) {
    start += len;
    len = form->length(scan->text[start]);
    if (len > scan->length - start) len = scan->length - start;
  }
  scan->last_position = start;
  scan->last_answer = len;
  return start == position ? static_cast<int32_t>(len) : 0;
}

// The session's tables: only the ASCII bytes are characters of their own,
// every byte above 0x7F maps to itself and has no class.
int32_t rebuild(int32_t index, uint8_t *table) {
  for (int c = 0; c < 256; ++c) {
    uint8_t b = static_cast<uint8_t>(c);
    if (index == 2) table[c] = c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : b;
    if (index == 3) table[c] = c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : b;
    if (index == 4) {
      uint8_t cls = 0;
      if (c < 0x20 || c == 0x7F) cls = kClassControl | (c >= 9 && c <= 13 ? kClassSpace : 0);
      else if (c == ' ') cls = kClassBlank | kClassSpace;
      else if (c >= '0' && c <= '9') cls = kClassDigit | kClassHex;
      else if (c >= 'A' && c <= 'Z') cls = kClassUpper | (c <= 'F' ? kClassHex : 0);
      else if (c >= 'a' && c <= 'z') cls = kClassLower | (c <= 'f' ? kClassHex : 0);
      else if (c < 0x7F) cls = kClassPunct;
      table[c] = cls;
    }
  }
  return 0;
}

int32_t reload(void) { return 0; }

}  // namespace

const TextForm *text_form() { return g_form(); }

int32_t install_string_services(const TextForm *(*form)(void)) {
  g_form = form;
  g_vector[3 + kDest4SlotWzsxlow] = reinterpret_cast<void *>(&lower);
  g_vector[3 + kDest4SlotWzsxoff] = reinterpret_cast<void *>(&offset);
  g_vector[3 + kDest4SlotWzsxupr] = reinterpret_cast<void *>(&upper);
  g_vector[3 + kDest4SlotWzsxtrt] = reinterpret_cast<void *>(&rebuild);
  g_vector[3 + kDest4SlotWzsxrlc] = reinterpret_cast<void *>(&reload);
  g_vector[3 + kDest4SlotWzsxcmn] = reinterpret_cast<void *>(&caseless_compare);
  g_vector[3 + kDest4SlotWzsxeqn] = reinterpret_cast<void *>(&caseless_equal);
  g_vector[3 + kSlotConvert] = reinterpret_cast<void *>(&convert);
  g_vector[3 + kSlotEquivalent] = reinterpret_cast<void *>(&equivalent);
  g_vector[3 + kSlotCodes] = reinterpret_cast<void *>(&encoding_codes);
  g_vector[3 + kSlotClass] = reinterpret_cast<void *>(&byte_class);
  g_vector[3 + kSlotInformation] = reinterpret_cast<void *>(&session_information);
  g_vector[3 + kSlotFamily] = reinterpret_cast<void *>(&family_encoding);
  return hiexprt(kDestination, g_vector, static_cast<PIDB *>(v_global_pidb_anchor));
}

}  // namespace standin
