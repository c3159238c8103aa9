// The pattern compiler: turns a basic pattern into the flat byte code of a
// program block. It writes only inside the block's code area and refuses a
// pattern whose code would not fit, so the matcher never runs off the end.
#include <cstring>

#include "boot_regex.h"

namespace zyn::boot {
namespace {

struct Compiler {
  ReProgram *p;
  int32_t mp = 0;       // next free code byte
  int32_t lp = -1;      // opcode of the last item emitted
  int32_t open = 0;     // groups open
  int32_t opened = 0;   // groups opened so far

  // Room for `n` more bytes and the final END.
  bool room(int32_t n) const { return mp + n + 1 <= RE_CODE_BYTES; }
  bool emit1(uint8_t op) {
    if (!room(1)) return false;
    lp = mp;
    p->code[mp++] = op;
    return true;
  }
  bool emit2(uint8_t op, uint8_t operand) {
    if (!room(2)) return false;
    lp = mp;
    p->code[mp++] = op;
    p->code[mp++] = operand;
    return true;
  }
  void chset(uint8_t c) { p->class_set[(c >> 3) & 15] |= static_cast<uint8_t>(1u << (c & 7)); }
  bool is_open(int32_t group) const {
    for (int32_t i = 1; i <= open; ++i)
      if (p->group_stack[i] == group) return true;
    return false;
  }
};

uint8_t escaped(uint8_t c) {
  switch (c) {
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    default: return c;
  }
}

// A bracket class from just after "[" ; `i` ends after the closing "]".
bool compile_class(Compiler &c, const uint8_t *s, int64_t n, int64_t &i) {
  uint8_t op = RE_CCL;
  if (i < n && s[i] == '^') {
    op = RE_NCL;
    ++i;
  }
  std::memset(c.p->class_set, 0, sizeof c.p->class_set);
  int32_t prev = -1;
  if (i < n && s[i] == '-') prev = s[i++], c.chset('-');
  if (i < n && s[i] == ']') prev = s[i++], c.chset(']');
  for (;;) {
    if (i >= n) return false;
    uint8_t ch = s[i++];
    if (ch == ']') break;
    if (ch == '-' && prev >= 0 && i < n && s[i] != ']') {
      uint8_t hi = s[i++];
      for (int32_t k = prev + 1; k <= hi; ++k) c.chset(static_cast<uint8_t>(k));
      prev = hi;
    } else if (ch == '\\' && i < n) {
      prev = s[i++];
      c.chset(static_cast<uint8_t>(prev));
    } else {
      prev = ch;
      c.chset(ch);
    }
  }
  if (!c.room(17)) return false;
  c.lp = c.mp;
  c.p->code[c.mp++] = op;
  std::memcpy(c.p->code + c.mp, c.p->class_set, 16);
  c.mp += 16;
  std::memset(c.p->class_set, 0, sizeof c.p->class_set);
  return true;
}

// "*" or "+" acting on the last item.
bool compile_closure(Compiler &c, bool plus) {
  if (c.lp < 0) return false;
  uint8_t *code = c.p->code;
  switch (code[c.lp]) {
    case RE_CLO: return true;  // a** is a*
    case RE_BOL: case RE_BOT: case RE_EOT: case RE_BOW: case RE_EOW: case RE_REF: return false;
    default: break;
  }
  int32_t item = c.mp - c.lp;
  if (plus) {  // x+ is x x*
    if (!c.room(item)) return false;
    std::memmove(code + c.mp, code + c.lp, static_cast<size_t>(item));
    c.lp = c.mp;
    c.mp += item;
  }
  if (!c.room(2)) return false;
  std::memmove(code + c.lp + 1, code + c.lp, static_cast<size_t>(item));
  code[c.lp] = RE_CLO;
  code[c.lp + 1 + item] = RE_END;
  c.mp += 2;
  return true;
}

bool compile_escape(Compiler &c, uint8_t ch) {
  uint8_t *code = c.p->code;
  switch (ch) {
    case '(':
      if (c.opened >= RE_GROUPS - 1) return false;
      c.p->group_stack[++c.open] = ++c.opened;
      return c.emit2(RE_BOT, static_cast<uint8_t>(c.opened));
    case ')':
      if (c.open == 0 || (c.lp >= 0 && code[c.lp] == RE_BOT)) return false;
      {
        int32_t group = c.p->group_stack[c.open];
        c.p->group_stack[c.open--] = 0;
        return c.emit2(RE_EOT, static_cast<uint8_t>(group));
      }
    case '<': return c.emit1(RE_BOW);
    case '>':
      if (c.lp >= 0 && code[c.lp] == RE_BOW) return false;
      return c.emit1(RE_EOW);
    default:
      if (ch >= '1' && ch <= '9') {
        int32_t group = ch - '0';
        if (group > c.opened || c.is_open(group)) return false;
        return c.emit2(RE_REF, static_cast<uint8_t>(group));
      }
      return c.emit2(RE_CHR, escaped(ch));
  }
}

}  // namespace

bool re_compile(ReProgram *program, const char *pattern, int64_t length) {
  if (!program || length < 0 || (length > 0 && !pattern)) return false;
  std::memset(program, 0, sizeof *program);
  int64_t n = length < RE_SUBJECT_LIMIT ? length : RE_SUBJECT_LIMIT;
  const auto *s = reinterpret_cast<const uint8_t *>(pattern);
  Compiler c{program};
  for (int64_t i = 0; i < n;) {
    uint8_t ch = s[i++];
    bool ok;
    switch (ch) {
      case '^': ok = i == 1 ? c.emit1(RE_BOL) : c.emit2(RE_CHR, ch); break;
      case '$': ok = i == n ? c.emit1(RE_EOL) : c.emit2(RE_CHR, ch); break;
      case '.': ok = c.emit1(RE_ANY); break;
      case '[': ok = compile_class(c, s, n, i); break;
      case '*':
      case '+': ok = i > 1 && compile_closure(c, ch == '+'); break;
      case '\\':
        // A lone trailing backslash escapes nothing: the pattern is refused.
        ok = i < n && compile_escape(c, s[i++]);
        break;
      default: ok = c.emit2(RE_CHR, ch); break;
    }
    if (!ok) return false;
  }
  if (c.open != 0) return false;
  program->code[c.mp] = RE_END;
  return true;
}

}  // namespace zyn::boot
