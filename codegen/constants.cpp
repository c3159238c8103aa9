// The constant loader (lcns_nrt), the fixed sequence (lcns_nrt_w) and the
// constant pool.
#include "constants.h"

#include "prolog.h"
#include "register_cache.h"
#include "sparc/encoder.h"

extern "C" {
// Loads 64-bit constants into registers and keeps the pool for values that no short sequence can
// build. lcns_nrt tries its forms in order: a single word, a page register plus the low 12 bits, a
// shifted upper half, the pool, and last an inline build through %l6. start_pool has to run before
// a stream's first pooled constant. lcns_nrt_w and patch_setx form a separate pair that must agree
// on word order.
int32_t found_in_cache = 0;
int32_t put_in_cache = 0;
int32_t table_full = 0;
}

namespace zyn::codegen {
namespace {

using namespace sparc;

uint32_t hi22(uint64_t v) { return static_cast<uint32_t>((v >> 10) & 0x3FFFFF); }

// A 32-bit value whose low 10 bits are zero or that is below 4096: one word.
bool one_word(uint32_t v) { return (v & 0x3FF) == 0 || v < 4096; }
// Needs one_word(v): 0x800 has its low 10 bits clear and takes sethi, while 0x7FF fits the signed
// 13-bit immediate of the or.
Word one_word_load(uint32_t v, R rd) { return (v & 0x3FF) == 0 ? sethi(hi22(v), rd) : alu(Alu::or_, g0, v, rd); }

// The pool entry of `value`: the cache slot's, or a new one. -1 when the
// pool is full.
int32_t pool_entry(WgContext *c, uint64_t value) {
  WgPoolSlot *oldest = &c->pool_cache[0];
  for (WgPoolSlot &s : c->pool_cache) {
    // A null last_use marks an unused slot, whose zeroed constant must not count as a match.
    if (s.constant == value && s.last_use) {
      s.last_use = c->next_code;
      ++found_in_cache;
      return s.index;
    }
    // Unused slots compare lowest and so fill first. Replacing a slot leaves its pool word in
    // place, so a value that returns later takes a second word.
    if (s.last_use < oldest->last_use) oldest = &s;
  }
  if (c->pool_used >= c->pool_capacity) {
    ++table_full;
    return -1;
  }
  const int32_t n = c->pool_used++;
  c->constant_pool[n] = value;
  *oldest = WgPoolSlot{value, c->next_code, n, 0};
  ++put_in_cache;
  return n;
}

}  // namespace

// Values of one page share the register: 0x12345 and 0x12FFF both use 0x12000. The nested lcns_nrt
// takes its one-word form for such a page, so the recursion stops there.
int32_t page_register(WgContext *c, uint64_t page) {
  const WgOperand p = immed(page);
  const int32_t found = fndr(c, rl_int, &p);
  return found >= 0 ? found : lcns_nrt(c, selr(c, rl_int), page);
}

// The value is split 22, 10, 22 and 10 bits wide, high half in words 0 and 2, low half in 1 and 3:
// 0x100000400 puts 0, 1, 1, 0 into words 0 to 3.
void patch_setx(uint8_t *at, uint64_t value) {
  auto set = [&](int word, uint32_t mask, uint32_t bits) {
    uint8_t *p = at + 4 * word;
    put_word(p, (get_word(p) & ~mask) | bits);
  };
  set(0, 0x3FFFFF, static_cast<uint32_t>(value >> 42));
  set(1, 0x3FFFFF, hi22(value));
  set(2, 0x1FFF, static_cast<uint32_t>((value >> 32) & 0x3FF));
  set(3, 0x1FFF, static_cast<uint32_t>(value & 0x3FF));
}

void start_pool(WgContext *c, uint64_t *pool, int32_t entries) {
  c->constant_pool = pool;
  c->pool_capacity = pool ? entries : 0;
  c->pool_used = 0;
  // Slots left from an earlier pool would answer indexes whose words this pool does not hold.
  for (WgPoolSlot &s : c->pool_cache) s = WgPoolSlot{};
}

}  // namespace zyn::codegen

using namespace zyn::codegen;
using namespace zyn::codegen::sparc;

extern "C" {

int32_t lcns_nrt(WgContext *c, int32_t reg, uint64_t v) {
  const R rd = reg_of(reg);
  forget(c, reg);
  const uint32_t high = static_cast<uint32_t>(v >> 32), low = static_cast<uint32_t>(v);
  if (v == 0) {
    emit_words(c, {alu(Alu::or_, g0, 0, rd)});
  } else if (high == 0 && one_word(low)) {
    emit_words(c, {one_word_load(low, rd)});
  } else if (high == 0) {
    const int32_t page = page_register(c, v & ~uint64_t{0xFFF});
    emit_words(c, {alu(Alu::or_, reg_of(page), static_cast<int64_t>(v & 0xFFF), rd)});
    unlock(c, page);
  } else if (low == 0) {
    // Bits 10 and 11 come from both words, which is harmless under or: 0x12C45 is 0x12C00 or
    // 0xC45.
    if (one_word(high)) emit_words(c, {one_word_load(high, rd)});
    else emit_words(c, {sethi(hi22(high), rd), alu(Alu::or_, rd, high & 0xFFF, rd)});
    emit_words(c, {shift(Shift::sllx, rd, 32, rd)});
  } else if (const int32_t n = c->pool_capacity > 0 ? pool_entry(c, v) : (++table_full, -1); n >= 0) {
    // %l5 points 4096 bytes into the pool, so entries 0 to 1023 get offsets -4096 to 4088, all
    // within the signed 13-bit immediate.
    emit_words(c, {mem(Mem::ldx, rd, at(l5, 8 * int64_t{n} - WGC_BASE_BIAS))});
  } else {
    // The pool is full: build it inline with %l6.
    emit_words(c, {sethi(hi22(high & ~0xFFFu), l6), sethi(hi22(low & ~0xFFFu), rd)});
    if (high & 0xFFF) emit_words(c, {alu(Alu::or_, l6, high & 0xFFF, l6)});
    if (low & 0xFFF) emit_words(c, {alu(Alu::or_, rd, low & 0xFFF, rd)});
    emit_words(c, {shift(Shift::sllx, l6, 32, l6), alu(Alu::or_, l6, rd, rd)});
  }
  const WgOperand literal = immed(v);
  record(c, reg, &literal);
  return reg;
}

// The length stays six words even for 0, and the register is not recorded as holding the value,
// since patch_setx may change it. `reg` must not be %l6, which holds the upper half.
void lcns_nrt_w(WgContext *c, int32_t reg, uint64_t v) {
  const R rd = reg_of(reg);
  forget(c, reg);
  emit_words(c, {sethi(static_cast<uint32_t>(v >> 42), l6), sethi(hi22(v), rd),
                 alu(Alu::or_, l6, static_cast<int64_t>((v >> 32) & 0x3FF), l6),
                 alu(Alu::or_, rd, static_cast<int64_t>(v & 0x3FF), rd), shift(Shift::sllx, l6, 32, l6),
                 alu(Alu::or_, l6, rd, rd)});
}

}  // extern "C"
