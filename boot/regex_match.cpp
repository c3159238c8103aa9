// The pattern matcher: a backtracking search of a compiled program over a
// private, terminated copy of at most 1,024 characters of the subject. It
// allocates nothing; the only recursion is one level per closure.
#include <cstring>

#include "boot_regex.h"

namespace zyn::boot {
namespace {

struct Match {
  const uint8_t *s;  // the copy of the subject
  int64_t len;
  ReProgram *p;
};

bool in_set(const uint8_t *set, uint8_t c) { return (set[(c >> 3) & 15] >> (c & 7)) & 1; }

bool word_char(uint8_t c) {
  c &= 0x7F;
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Bytes of the item whose opcode is at `pc` (opcode and operands).
int32_t item_bytes(uint8_t op) {
  switch (op) {
    case RE_CHR: case RE_BOT: case RE_EOT: case RE_REF: return 2;
    case RE_CCL: case RE_NCL: return 17;
    default: return 1;
  }
}

// Whether the closure item at `pc` takes the character at `pos`.
bool item_takes(const Match &m, int32_t pc, int64_t pos) {
  const uint8_t *code = m.p->code;
  if (pos >= m.len) return false;
  uint8_t c = m.s[pos];
  switch (code[pc]) {
    case RE_CHR: return c == code[pc + 1];
    case RE_ANY: return true;
    case RE_CCL: return in_set(code + pc + 1, c);
    case RE_NCL: return !in_set(code + pc + 1, c);
    default: return false;
  }
}

// Runs the program from `pc` at `pos`: the position where it ended, or -1.
int64_t pmatch(const Match &m, int32_t pc, int64_t pos) {
  const uint8_t *code = m.p->code;
  for (;;) {
    uint8_t op = code[pc];
    switch (op) {
      case RE_END: return pos;
      case RE_CHR:
        if (pos >= m.len || m.s[pos] != code[pc + 1]) return -1;
        ++pos;
        break;
      case RE_ANY:
        if (pos >= m.len) return -1;
        ++pos;
        break;
      case RE_CCL:
      case RE_NCL:
        if (!item_takes(m, pc, pos)) return -1;
        ++pos;
        break;
      case RE_BOL:
        if (pos != 0) return -1;
        break;
      case RE_EOL:
        if (pos != m.len) return -1;
        break;
      case RE_BOT: m.p->group_start[code[pc + 1] % RE_GROUPS] = pos; break;
      case RE_EOT: m.p->group_end[code[pc + 1] % RE_GROUPS] = pos; break;
      case RE_BOW:
        if ((pos > 0 && word_char(m.s[pos - 1])) || pos >= m.len || !word_char(m.s[pos])) return -1;
        break;
      case RE_EOW:
        if (pos == 0 || !word_char(m.s[pos - 1]) || (pos < m.len && word_char(m.s[pos]))) return -1;
        break;
      case RE_REF: {
        int32_t g = code[pc + 1] % RE_GROUPS;
        int64_t from = m.p->group_start[g], to = m.p->group_end[g];
        if (from < 0 || to < from) return -1;
        int64_t n = to - from;
        if (n > m.len - pos || std::memcmp(m.s + from, m.s + pos, static_cast<size_t>(n)) != 0) return -1;
        pos += n;
        break;
      }
      case RE_CLO: {
        int32_t item = pc + 1;
        int32_t rest = item + item_bytes(code[item]) + 1;
        uint8_t kind = code[item];
        if (kind != RE_CHR && kind != RE_ANY && kind != RE_CCL && kind != RE_NCL) return -1;
        int64_t end = pos;
        if (kind == RE_ANY) {
          end = m.len;
        } else {
          while (item_takes(m, item, end)) ++end;
        }
        for (int64_t at = end; at >= pos; --at) {
          int64_t r = pmatch(m, rest, at);
          if (r >= 0) return r;
        }
        return -1;
      }
      default: return -1;
    }
    pc += item_bytes(op);
  }
}

bool try_at(const Match &m, int64_t pos) {
  int64_t end = pmatch(m, 0, pos);
  if (end < 0) return false;
  m.p->group_start[0] = pos;
  m.p->group_end[0] = end;
  return true;
}

// Fills `first` (a bit per character) with the characters a match can
// start with: false when the program can match without taking a character,
// or starts with something (a back reference, an anchor) that says nothing
// about it. A class's 16-byte set serves a character and the one 128 above.
bool first_chars(const uint8_t *code, uint8_t first[32]) {
  for (int32_t pc = 0;;) {
    uint8_t op = code[pc];
    switch (op) {
      case RE_BOT: case RE_EOT: case RE_BOW: case RE_EOW: break;  // take nothing
      case RE_CHR: first[code[pc + 1] >> 3] |= static_cast<uint8_t>(1u << (code[pc + 1] & 7)); return true;
      case RE_ANY:
        for (int32_t i = 0; i < 32; ++i) first[i] = 0xFF;
        return true;
      case RE_CCL: case RE_NCL:
        for (int32_t i = 0; i < 32; ++i)
          first[i] |= static_cast<uint8_t>(op == RE_CCL ? code[pc + 1 + (i & 15)] : ~code[pc + 1 + (i & 15)]);
        return true;
      case RE_CLO: {
        // Either the item takes the first character or the rest starts.
        int32_t item = pc + 1;
        uint8_t kind = code[item];
        if (kind != RE_CHR && kind != RE_ANY && kind != RE_CCL && kind != RE_NCL) return false;
        first_chars(code + item, first);
        pc = item + item_bytes(kind) + 1;
        continue;
      }
      default: return false;
    }
    pc += item_bytes(op);
  }
}

bool search(const Match &m) {
  const uint8_t *code = m.p->code;
  if (code[0] == RE_BOL) return try_at(m, 0);
  // A leading .* reaches the same positions from the start as from any
  // later one, so when the start fails every later start fails too.
  if (code[0] == RE_CLO && code[1] == RE_ANY) return m.len > 0 && try_at(m, 0);
  if (code[0] == RE_CHR) {
    // Only positions holding the leading literal can start a match.
    const uint8_t c = code[1];
    for (int64_t pos = 0; pos < m.len;) {
      const void *hit = std::memchr(m.s + pos, c, static_cast<size_t>(m.len - pos));
      if (!hit) return false;
      pos = static_cast<const uint8_t *>(hit) - m.s;
      if (try_at(m, pos)) return true;
      ++pos;
    }
    return false;
  }
  if (code[0] == RE_END || m.len == 0) return false;
  uint8_t first[32] = {};
  if (first_chars(code, first)) {
    // Positions whose character cannot start a match are passed over. The
    // copy's terminator is marked too, so that it stops the scan; no start
    // is tried there.
    first[0] |= 1;
    const uint8_t *s = m.s;
    for (int64_t pos = 0;; ++pos) {
      while (!((first[s[pos] >> 3] >> (s[pos] & 7)) & 1)) ++pos;
      if (pos >= m.len) return false;
      if (try_at(m, pos)) return true;
    }
  }
  for (int64_t pos = 0; pos < m.len; ++pos)
    if (try_at(m, pos)) return true;
  return false;
}

void clear_groups(ReProgram *program) {
  for (int32_t g = 0; g < RE_GROUPS; ++g) program->group_start[g] = program->group_end[g] = -1;
}

}  // namespace

int32_t re_execute(const char *subject, ReProgram *program) {
  if (!subject || !program) return 0;
  uint8_t copy[RE_SUBJECT_LIMIT + 1];
  int64_t len = static_cast<int64_t>(strnlen(subject, RE_SUBJECT_LIMIT));
  std::memcpy(copy, subject, static_cast<size_t>(len));
  copy[len] = 0;
  program->subject_start = reinterpret_cast<uintptr_t>(subject);
  clear_groups(program);
  if (search(Match{copy, len, program})) return 1;
  // Failed trials leave positions behind; none of them describes a match.
  clear_groups(program);
  return 0;
}

}  // namespace zyn::boot
