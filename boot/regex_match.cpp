// The pattern matcher: a backtracking search of a compiled program over a
// private, terminated copy of at most 1,024 characters of the subject. The
// only recursion is one level per closure.
//
// Backtracking alone takes exponential time on patterns such as a*a*a*c. A
// program without back references fails at a (position in the code,
// position in the subject) pair the same way wherever it came from, so the
// search remembers, per closure, the subject positions at which the rest
// of the program after it failed, and never tries them again; with the run
// each closure's item takes remembered too, a search costs about code x
// subject steps. The table is the search's only storage. With back
// references what fails depends on the groups, so a step budget bounds the
// search instead.
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "boot_regex.h"
#include "regex_steps.h"

namespace zyn::boot {
namespace {

// What one search remembers, per closure k (numbered in code order):
// `failed` row k has a bit per subject position at which the rest of the
// program after closure k failed; `runs[k]` the last run of characters its
// item took (from, end: the item takes every character in [from, end) and
// not the one at end).
struct Run {
  int64_t from = -1;
  int64_t end = -1;
};
struct Memo {
  int64_t words = 0;                 // 64-bit words per row: subject length + 1 bits
  std::unique_ptr<uint64_t[]> failed;
  std::unique_ptr<Run[]> runs;
  uint16_t closure_of[RE_CODE_BYTES] = {};  // a closure's code position -> its number
};

struct Match {
  const uint8_t *s;  // the copy of the subject
  int64_t len;
  ReProgram *p;
  Memo *memo;        // null: nothing is remembered, the budget holds
  uint64_t budget;   // 0: no bound
  uint64_t steps = 0;
  bool spent = false;
};

// Counts `n` steps; false once the budget is spent.
inline bool charge(Match &m, uint64_t n = 1) {
  m.steps += n;
  if (m.budget && m.steps > m.budget) m.spent = true;
  return !m.spent;
}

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


// The program's closures, numbered in code order, and whether it holds a
// back reference. The walk stays inside the code area whatever it holds.
struct Shape {
  int32_t closures = 0;
  bool references = false;
};
Shape shape_of(const uint8_t *code, uint16_t *closure_of) {
  Shape s;
  for (int32_t pc = 0; pc < RE_CODE_BYTES && code[pc] != RE_END;) {
    const uint8_t op = code[pc];
    if (op == RE_REF) s.references = true;
    if (op == RE_CLO && pc + 1 < RE_CODE_BYTES) {
      if (closure_of) closure_of[pc] = static_cast<uint16_t>(s.closures);
      ++s.closures;
      pc += 2 + item_bytes(code[pc + 1]);
      continue;
    }
    pc += item_bytes(op);
  }
  return s;
}

// The end of the run of characters the closure item at `item` takes from
// `pos`. A run that reaches the one remembered for the closure ends where
// that one does, so every character is looked at about once per search.
int64_t run_end(Match &m, int32_t closure, int32_t item, int64_t pos) {
  Run *known = m.memo ? &m.memo->runs[closure] : nullptr;
  if (known && known->from >= 0 && known->from <= pos && pos <= known->end) return known->end;
  int64_t end = pos;
  while (item_takes(m, item, end)) {
    ++end;
    ++m.steps;
    if (known && end == known->from) {
      end = known->end;
      break;
    }
  }
  if (known) *known = Run{pos, end};
  return end;
}

// The highest position in [floor, at] at which the rest after the closure
// has not failed yet; floor - 1 when there is none. Failed positions are
// passed over a word at a time.
int64_t open_position(Match &m, int32_t closure, int64_t at, int64_t floor) {
  const uint64_t *row = m.memo->failed.get() + closure * m.memo->words;
  while (at >= floor) {
    ++m.steps;
    const uint64_t open = ~row[at >> 6] & (~uint64_t{0} >> (63 - (at & 63)));
    if (open) {
      const int64_t hit = (at & ~int64_t{63}) + 63 - std::countl_zero(open);
      return hit >= floor ? hit : floor - 1;
    }
    at = (at & ~int64_t{63}) - 1;
  }
  return floor - 1;
}

void note_failure(Match &m, int32_t closure, int64_t at) {
  m.memo->failed[closure * m.memo->words + (at >> 6)] |= uint64_t{1} << (at & 63);
}

// Runs the program from `pc` at `pos`: the position where it ended, or -1
// (also when the budget is spent).
int64_t pmatch(Match &m, int32_t pc, int64_t pos) {
  const uint8_t *code = m.p->code;
  for (;;) {
    if (!charge(m)) return -1;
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
        if (!charge(m, static_cast<uint64_t>(n) / 16)) return -1;
        if (n > m.len - pos || std::memcmp(m.s + from, m.s + pos, static_cast<size_t>(n)) != 0) return -1;
        pos += n;
        break;
      }
      case RE_CLO: {
        int32_t item = pc + 1;
        int32_t rest = item + item_bytes(code[item]) + 1;
        uint8_t kind = code[item];
        if (kind != RE_CHR && kind != RE_ANY && kind != RE_CCL && kind != RE_NCL) return -1;
        const int32_t closure = m.memo ? m.memo->closure_of[pc] : 0;
        int64_t end = kind == RE_ANY ? m.len : run_end(m, closure, item, pos);
        for (int64_t at = end; at >= pos; --at) {
          if (m.memo) {
            at = open_position(m, closure, at, pos);
            if (at < pos) break;
          }
          int64_t r = pmatch(m, rest, at);
          if (r >= 0) return r;
          if (m.spent) return -1;
          if (m.memo) note_failure(m, closure, at);
        }
        return -1;
      }
      default: return -1;
    }
    pc += item_bytes(op);
  }
}

bool try_at(Match &m, int64_t pos) {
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

bool search(Match &m) {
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
      if (m.spent) return false;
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
      if (m.spent) return false;
    }
  }
  for (int64_t pos = 0; pos < m.len && !m.spent; ++pos)
    if (try_at(m, pos)) return true;
  return false;
}

void clear_groups(ReProgram *program) {
  for (int32_t g = 0; g < RE_GROUPS; ++g) program->group_start[g] = program->group_end[g] = -1;
}

// The table of failed positions for a program without back references:
// null when there is nothing to remember (no closure), when the program
// has back references, or when no storage can be had (the budget then
// bounds the search).
std::unique_ptr<Memo> memo_for(const uint8_t *code, int64_t len) {
  Shape shape = shape_of(code, nullptr);
  if (shape.references || shape.closures == 0) return nullptr;
  std::unique_ptr<Memo> memo(new (std::nothrow) Memo);
  if (!memo) return nullptr;
  shape_of(code, memo->closure_of);
  memo->words = (len + 1 + 63) / 64;
  const auto cells = static_cast<size_t>(shape.closures * memo->words);
  memo->failed.reset(new (std::nothrow) uint64_t[cells]());
  memo->runs.reset(new (std::nothrow) Run[static_cast<size_t>(shape.closures)]);
  if (!memo->failed || !memo->runs) return nullptr;
  return memo;
}

}  // namespace

int32_t re_execute_counted(const char *subject, ReProgram *program, ReSearch *work) {
  work->steps = 0;
  work->spent = false;
  if (!subject || !program) return 0;
  uint8_t copy[RE_SUBJECT_LIMIT + 1];
  int64_t len = static_cast<int64_t>(strnlen(subject, RE_SUBJECT_LIMIT));
  std::memcpy(copy, subject, static_cast<size_t>(len));
  copy[len] = 0;
  program->subject_start = reinterpret_cast<uintptr_t>(subject);
  clear_groups(program);
  std::unique_ptr<Memo> memo = work->remember ? memo_for(program->code, len) : nullptr;
  Match m{copy, len, program, memo.get(), memo ? 0 : work->budget};
  const bool found = search(m);
  work->steps = m.steps;
  work->spent = m.spent;
  if (found) return 1;
  // Failed trials leave positions behind; none of them describes a match.
  clear_groups(program);
  return 0;
}

int32_t re_execute(const char *subject, ReProgram *program) {
  ReSearch work{kReBackReferenceSteps, 0, false};
  return re_execute_counted(subject, program, &work);
}

}  // namespace zyn::boot
