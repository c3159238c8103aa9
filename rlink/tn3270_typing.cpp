// A script's text typed on the screen: characters go into the field under
// the cursor by the field's rules, and the codes 176 to 221 are keys.
#include "byte_strings.h"
#include "tn3270_screen.h"

namespace zyn::rlink {
namespace {

constexpr uint8_t kFieldMark = 30;
// Six waits of 10 seconds keep type_3270 at most about a minute on a locked keyboard. A receive
// that does not unlock it uses up a wait too, so the time can be shorter.
constexpr int32_t kUnlockWaitMs = 10000;
constexpr int32_t kUnlockWaits = 6;

enum : uint8_t {
  kKeyPf1 = 176,
  kKeyPf10 = 185,
  kKeyPf13 = 188,
  kKeyPf22 = 197,
  kKeyPa1 = 200,
  kKeyClear = 203,
  kKeyEnter = 204,
  kKeyAttn = 205,
  kKeySysReq = 206,
  kKeyNone = 208,
  kKeyUp = 209,
  kKeyDown = 210,
  kKeyRight = 211,
  kKeyLeft = 212,
  kKeyTab = 213,
  kKeyBacktab = 214,
  kKeyHome = 216,
  kKeyEraseInput = 219,
  kKeyEraseEof = 220,
  kKeyFieldMark = 221,
};

// In the order of the key codes from kKeyPa1 on, which press_key uses as the index.
constexpr uint8_t kPaAids[3] = {0x6C, 0x6E, 0x6B};

// The AID of a program function key, 0 for another code.
uint8_t pf_aid(uint8_t code) {
  // The AIDs run on only within a group of nine or three keys, hence four ranges: code 176 gives
  // 0xF1, 186 gives 0x7B, 188 gives 0xC1 and 199 gives 0x4C.
  if (code >= kKeyPf1 && code < kKeyPf10) return static_cast<uint8_t>(0xF1 + (code - kKeyPf1));
  if (code >= kKeyPf10 && code < kKeyPf13) return static_cast<uint8_t>(0x7A + (code - kKeyPf10));
  if (code >= kKeyPf13 && code < kKeyPf22) return static_cast<uint8_t>(0xC1 + (code - kKeyPf13));
  if (code >= kKeyPf22 && code < kKeyPa1) return static_cast<uint8_t>(0x4A + (code - kKeyPf22));
  return 0;
}

// 0 when the character went into the screen, 1 after a reported error.
int32_t type_character(const QLNK *link, Screen3270 *s, uint8_t c) {
  // An unformatted screen has no fields, so none of these checks apply and each cell takes input.
  if (s->formatted) {
    if (attribute_at(s, s->cursor)) {
      report_3270(link, "TCP-vqttype() - 3270 error: cursor address is positioned on attribute field.");
      return 1;
    }
    const int32_t field = field_attribute_of(s, s->cursor);
    if (field < 0) {
      report_3270(link, "TCP-vqttype() - 3270 error: input field not found on formatted screen.");
      return 1;
    }
    const uint8_t a = s->attributes[field];
    if (a & kAttributeProtected) {
      report_3270(link, "TCP-vqttype() - 3270 error: input field is protected.");
      return 1;
    }
    // The test is on the character as typed, before translation; a minus sign, a blank or a field
    // mark is refused here.
    if ((a & kAttributeNumeric) && !((c >= '0' && c <= '9') || c == '.')) {
      report_3270(link, "TCP-vqttype() - 3270 error: input field is numeric and data is not.");
      return 1;
    }
    // send_mf sends only fields with this bit, so without it the typed text would never reach the
    // host from a formatted screen.
    s->attributes[field] |= kAttributeModified;
  }
  uint8_t e = c;
  if (c == kFieldMark) {
    // The text is kept in step by hand, since rebuild_text runs only after records from the host.
    // The field mark shows as a semicolon but is stored as 0x1E.
    s->text[s->cursor] = ';';
    e = 0x1E;
  } else {
    s->text[s->cursor] = static_cast<char>(c);
    wztxatoe(&e, 1);
  }
  character_at(s, s->cursor) = e;
  s->cursor = next_cell(s->cursor);
  // The cursor has run into the next attribute. If that is both protected and numeric, it jumps to
  // the next unprotected field, or to cell 0 if there is none; otherwise it steps just past the
  // attribute. With an unprotected attribute at 110, typing into 109 leaves the cursor at 111.
  if (s->formatted && s->attributes[s->cursor]) {
    const uint8_t a = s->attributes[s->cursor];
    const bool skip = (a & kAttributeProtected) && (a & kAttributeNumeric);
    const int32_t target = skip ? next_unprotected(s, s->cursor) : next_cell(s->cursor);
    s->cursor = target < 0 ? 0 : target;
  }
  return 0;
}

// A key: 0, 1 after a reported error that ends the typing, or the
// failure of a record's write.
int32_t press_key(AMCB *amcb, QLNK *link, Screen3270 *s, uint8_t code) {
  // Tested before the switch, which therefore has no cases for codes 176 to 199.
  if (const uint8_t aid = pf_aid(code)) return send_mf(amcb, link, aid);
  switch (code) {
    case kKeyPa1:
    case kKeyPa1 + 1:
    case kKeyPa1 + 2:
      return send_pa(amcb, link, kPaAids[code - kKeyPa1]);
    case kKeyClear:
      return send_pa(amcb, link, kAidClear);
    case kKeyEnter:
      return send_mf(amcb, link, kAidEnter);
    case kKeyAttn:
      return send_attn(amcb, link);
    case kKeySysReq:
      // For this AID send_mf starts the record with its test-request header instead of AID and
      // cursor, and does not lock the keyboard.
      return send_mf(amcb, link, kAidSysReq);
    case kKeyNone:
      return 0;
    case kKeyUp:
      // Wraps within the column: from cell 30 in the top row to 30 - 80 + 1920 = 1870 in the
      // bottom row, and kKeyDown leads back to 30.
      s->cursor = s->cursor >= kScreenColumns ? s->cursor - kScreenColumns : s->cursor - kScreenColumns + kScreenCells;
      return 0;
    case kKeyDown:
      s->cursor = (s->cursor + kScreenColumns) % kScreenCells;
      return 0;
    case kKeyRight:
      s->cursor = next_cell(s->cursor);
      return 0;
    case kKeyLeft:
      s->cursor = previous_cell(s->cursor);
      return 0;
    case kKeyTab:
      do_tab(s);
      return 0;
    case kKeyBacktab:
      do_backtab(s);
      return 0;
    case kKeyHome:
      do_home(s);
      return 0;
    case kKeyEraseInput:
      erase_all_unprotected(s);
      return 0;
    case kKeyEraseEof:
      do_eeof(link, s);
      return 0;
    case kKeyFieldMark:
      return type_character(link, s, kFieldMark);
    default:
      // Codes in the key range without a case, such as 207 or 215, are reported and skipped; the
      // typing goes on.
      report_3270(link, "TCP-vqttype() - 3270 key semantic not supported - 0x%2x.", code);
      return 0;
  }
}

}  // namespace

int32_t type_3270(AMCB *amcb, QLNK *link, const char *text) {
  Screen3270 *s = screen_of(link);
  if (!s || !text) return 1;
  // rd3270 decodes what arrives, and a record may clear the lock. A wait in which nothing came
  // returns 0, so the loop tries again; a read failure ends the typing before any character is
  // entered.
  for (int32_t i = 0; i < kUnlockWaits && s->keyboard_locked; i++) {
    int32_t flags = 0;
    if (int32_t rc = rd3270(amcb, link, link->script_element, kUnlockWaitMs, nullptr, &flags); rc != 0) return rc;
  }
  if (s->keyboard_locked) {
    report_3270(link, "TCP-vqttype() - 3270 error: input inhibited");
    report_3270(link, "                string '%s' was not processed.", text);
    return 1;
  }
  for (const char *p = text; *p; p++) {
    const auto c = static_cast<uint8_t>(*p);
    // Bytes from 176 to 221 are taken as keys and so cannot be typed as characters. The cast to
    // unsigned matters, as a plain char may be negative there.
    const int32_t rc = c >= kKeyPf1 && c <= kKeyFieldMark ? press_key(amcb, link, s, c) : type_character(link, s, c);
    // What was typed before the error stays on the screen, and the rest of the text is not
    // processed.
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace zyn::rlink
