// The general move, general compare and string emitters: MOVEGEN_ and
// CMPGEN_ over two areas given by the queued IPARM_ operands (base, offset,
// length each), CAT_ and PAD_ through the run-time string helpers.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "constants.h"
#include "emit_support.h"
#include "emitters.h"
#include "loads.h"
#include "prolog.h"
#include "rc_codegen.h"
#include "register_cache.h"
#include "runtime_moves.h"
#include "runtime_strings.h"
#include "runtime_translations.h"

namespace zyn::codegen {
namespace {

using namespace sparc;

// The address of an area (queued A = base, B = offset) into register x;
// answers its alignment when known now (8, 4, 2), else 1.
int area_address(WgContext *c, const WgQueuedOperands &area, R x) {
  int64_t base = 0, offset = 0;
  const bool base_known = known_now(area.a, &base), offset_known = known_now(area.b, &offset);
  if (base_known && offset_known) {
    const uint64_t address = static_cast<uint64_t>(base) + static_cast<uint64_t>(offset);
    lcns_nrt(c, x.n, address);
    return address % 8 == 0 ? 8 : address % 4 == 0 ? 4 : address % 2 == 0 ? 2 : 1;
  }
  if (base_known) {
    value_into(c, x.n, &area.b);
    const WgOperand k = immed(static_cast<uint64_t>(base));
    int32_t h = fndr(c, rl_int, &k);
    if (h < 0) h = lcns_nrt(c, selr(c, rl_int), static_cast<uint64_t>(base));
    emit_words(c, {alu(Alu::add, x, reg_of(h), x)});
    unlock(c, h);
    return 1;
  }
  value_into(c, x.n, &area.a);
  if (offset_known && offset == 0) return 1;
  if (offset_known && fits_simm13(offset)) {
    emit_words(c, {alu(Alu::add, x, offset, x)});
    return 1;
  }
  // Any other offset, of either sign, through %i4.
  forget(c, i4.n);
  value_into(c, i4.n, &area.b);
  emit_words(c, {alu(Alu::add, x, i4, x)});
  forget(c, i4.n);
  return 1;
}

// The run-time routine of a MOVEGEN_ its modifiers ask for; 0 for the
// inline forms (both lengths known, no modifier).
uint64_t move_routine(int32_t type, uint64_t m, bool lengths_known, int64_t s, int64_t t) {
  const bool dbl = type == WG_DOUBLE;
  if (type == WG_AREA) m &= ~(WGCOLL | WGDECOLL);
  if (m & WGCOLL)
    return dbl ? ((m & WGDESCENDING) ? routine_address(vvgmvcolldesc) : routine_address(vvgmvcoll))
               : routine_address(vvgmvcollarea);
  if (m & WGDECOLL)
    return dbl ? ((m & WGDESCENDING) ? routine_address(vvgmvdecolldesc) : routine_address(vvgmvdecoll))
               : routine_address(vvgmvcollarea);
  if (m & WGUPDAT) {
    if (!lengths_known) return dbl ? routine_address(vvgxtoyup) : routine_address(vvgnechup);
    if (dbl && t == 8) return s == 8 ? routine_address(vvg8to8up) : routine_address(vvgxto8up);
    if (dbl) return routine_address(vvgxtoyup);
    return s == t ? routine_address(vvgeqchup) : routine_address(vvgnechup);
  }
  if ((m & WGDESCENDING) && type == WG_AREA) return routine_address(vvgmvcollarea);
  if (!lengths_known) return dbl ? routine_address(vmgmvdbl) : routine_address(vvgmvch);
  return 0;
}

// Loads and stores of one width, as the copies use them.
struct Unit {
  int width;
  Mem load, store;
};
constexpr Unit kUnits[] = {{8, Mem::ldx, Mem::stx}, {4, Mem::lduw, Mem::stw}, {2, Mem::lduh, Mem::sth},
                           {1, Mem::ldub, Mem::stb}};
const Unit &unit_of(int width) {
  for (const Unit &u : kUnits)
    if (u.width == width) return u;
  return kUnits[3];
}

// The copy of n bytes from %o0 to %o1 in units of width a (pairs of
// narrower units through %o2 and %o3), then the rest in 4-, 2- and 1-byte
// units through %o2.
void inline_copy(WgContext *c, int64_t n, int a) {
  const Unit &u = unit_of(a);
  int64_t k = 0;
  if (a == 8) {
    for (; k + 8 <= n; k += 8) emit_words(c, {mem(u.load, o2, at(o0, k)), mem(u.store, o2, at(o1, k))});
  } else {
    for (; k + 2 * a <= n; k += 2 * a)
      emit_words(c, {mem(u.load, o2, at(o0, k)), mem(u.load, o3, at(o0, k + a)), mem(u.store, o2, at(o1, k)),
                     mem(u.store, o3, at(o1, k + a))});
  }
  for (int w : {4, 2, 1})
    for (; w <= a && k + w <= n; k += w)
      emit_words(c, {mem(unit_of(w).load, o2, at(o0, k)), mem(unit_of(w).store, o2, at(o1, k))});
}

// The two-byte loop from %o0 to %o1 (both advanced), and an odd last byte.
void byte_loop(WgContext *c, int64_t n) {
  lcns_nrt(c, o3.n, static_cast<uint64_t>(n - 2));
  emit_words(c, {mem(Mem::ldub, o2, at(o0)), mem(Mem::ldub, o4, at(o0, 1)), alu(Alu::add, o1, 2, o1),
                 alu(Alu::add, o0, 2, o0), alu(Alu::subcc, o3, 2, o3), mem(Mem::stb, o2, at(o1, -2)),
                 bpcc(Cond::ge, Annul::no, Hint::pn, CC::xcc, -24), mem(Mem::stb, o4, at(o1, -1))});
  if (n & 1) emit_words(c, {mem(Mem::ldub, o2, at(o0)), mem(Mem::stb, o2, at(o1))});
}

// 8 or 12 bytes when one address is known aligned to w (8, 4 or 2): the
// other, in `other`, is tested at run time; misaligned, the byte loop.
void tested_copy(WgContext *c, int64_t n, int w, R other) {
  emit_words(c, {alu(Alu::andcc, other, w - 1, g0)});
  uint8_t *misaligned = branch_forward(c, bpcc(Cond::ne, Annul::no, Hint::pn, CC::xcc, 0), nop());
  // The units of the aligned path: width w, and a 4-byte rest after an
  // 8-byte unit.
  std::vector<std::pair<int64_t, int>> units;
  int64_t k = 0;
  for (; k + w <= n; k += w) units.push_back({k, w});
  if (k < n) units.push_back({k, 4});
  const R regs[] = {o2, o3, o4};
  uint8_t *done = nullptr;
  for (size_t first = 0; first < units.size(); first += 3) {
    const size_t last = std::min(units.size(), first + 3);
    for (size_t u = first; u < last; ++u)
      emit_words(c, {mem(unit_of(units[u].second).load, regs[u - first], at(o0, units[u].first))});
    for (size_t u = first; u < last; ++u) {
      const Word store = mem(unit_of(units[u].second).store, regs[u - first], at(o1, units[u].first));
      if (u + 1 == units.size())
        done = branch_forward(c, bpcc(Cond::a, Annul::no, Hint::pt, CC::xcc, 0), store);
      else
        emit_words(c, {store});
    }
  }
  land(c, misaligned);
  byte_loop(c, n);
  land(c, done);
}

// P pad bytes at `start` + offset: the byte stored P times, or memset.
void pad(WgContext *c, R start, int64_t offset, int64_t count, bool zero) {
  if (count <= 5) {
    if (!zero) emit_words(c, {alu(Alu::or_, g0, 0x20, o0)});
    for (int64_t j = 0; j < count; ++j) emit_words(c, {mem(Mem::stb, zero ? g0 : o0, at(start, offset + j))});
    return;
  }
  emit_words(c, {alu(Alu::add, start, offset, o0), alu(Alu::or_, g0, zero ? 0 : 0x20, o1)});
  lcns_nrt(c, o2.n, static_cast<uint64_t>(count));
  call_routine(c, routine_address(&memset));
  rlclr(c, rl_double);
}

}  // namespace
}  // namespace zyn::codegen

using namespace zyn::codegen;
using namespace zyn::codegen::sparc;

extern "C" {

void vvgmovegen(WgContext *c, Icode *in) {
  if (c->queued < 2) {
    c->failure = RC_CG_OPERAND;
    return;
  }
  const WgQueuedOperands &source = c->queue[0], &target = c->queue[1];
  int64_t s = 0, t = 0;
  const bool lengths_known = known_now(source.r, &s) && known_now(target.r, &t);
  if (known_now(target.r, &t) && t <= 0) return;
  const int32_t type = in->type;
  if (const uint64_t routine = move_routine(type, in->modifiers, lengths_known, s, t)) {
    area_address(c, source, o0);
    area_address(c, target, o2);
    if (routine != routine_address(vvg8to8up)) {
      value_into(c, o1.n, &source.r);
      value_into(c, o3.n, &target.r);
    }
    call_routine(c, routine);
    rlclr(c, rl_double);
  } else {
    s = std::max<int64_t>(s, 0);
    const int64_t n = std::min(s, t), padding = t - n;
    const int source_alignment = area_address(c, source, o0);
    const int target_alignment = area_address(c, target, o1);
    const int a = std::min(source_alignment, target_alignment);
    const bool zero_pad = type == WG_DOUBLE;
    if (n < 8 * a) {
      inline_copy(c, n, a);
      if (padding > 0) pad(c, o1, n, padding, zero_pad);
    } else if (n >= 4 && n < 32 && padding == 0) {
      const int w = std::max(source_alignment, target_alignment);
      if ((n == 8 || n == 12) && w >= 2)
        tested_copy(c, n, w, source_alignment >= target_alignment ? o1 : o0);
      else
        byte_loop(c, n);
    } else {
      lcns_nrt(c, o2.n, static_cast<uint64_t>(n));
      if (padding > 0) emit_words(c, {alu(Alu::add, o1, o2, i4)});
      emit_words(c, {alu(Alu::or_, g0, o0, i5), alu(Alu::or_, g0, o1, o0), alu(Alu::or_, g0, i5, o1)});
      call_routine(c, routine_address(&memcpy));
      rlclr(c, rl_double);
      if (padding > 0) pad(c, i4, 0, padding, zero_pad);
    }
  }
  for (R o : {o0, o1, o2, o3, o4, o7, i4, i5}) forget(c, o.n);
  delold(c, c->instruction_number);
}

void vvgcmpgen(WgContext *c, Icode *) {
  if (c->queued < 2) {
    c->failure = RC_CG_OPERAND;
    return;
  }
  const WgQueuedOperands &first = c->queue[0], &second = c->queue[1];
  area_address(c, first, o0);
  area_address(c, second, o2);
  value_into(c, o1.n, &first.r);
  value_into(c, o3.n, &second.r);
  int64_t n1 = 0, n2 = 0;
  uint64_t routine = routine_address(vvgcgunk);
  if (known_now(first.r, &n1) && known_now(second.r, &n2))
    routine = n1 == n2 ? routine_address(vvgcgeq) : n1 > n2 ? routine_address(vvgcg1gt) : routine_address(vvgcg2gt);
  call_routine(c, routine);
  rlclr(c, rl_double);
  for (R o : {o0, o1, o2, o3, o7}) forget(c, o.n);
  streg(c, o0.n, c->pr);
}

void vvgcat(WgContext *c, Icode *) {
  ladr(c, o0.n, c->pa, 0);
  ladr(c, o1.n, c->pb, 0);
  ladr(c, o2.n, c->pr, 0);
  call_routine(c, (c->pr->flags & WGO_FIXED) ? routine_address(vvgcatf) : routine_address(vvgcatv));
  rlclr(c, rl_double);
}

void vvgpad(WgContext *c, Icode *) {
  ladr(c, o0.n, c->pr, 0);
  call_routine(c, routine_address(vvgpadb));
  rlclr(c, rl_double);
}

}  // extern "C"
