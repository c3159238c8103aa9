// The stream's prolog (vvgprolog), frame fix-up (vvgstartup), dispatch test
// (hgchkint), the 64-bit constant sequence and the resume address.
#include "prolog.h"

#include <cstdio>

#include "base_gcb.h"
#include "code_memory.h"
#include "constants.h"
#include "emit_support.h"
#include "register_cache.h"
#include "streams.h"
#include "control.h"
#include "glue.h"
#include "rc_codegen.h"
#include "rc_common.h"
#include "sparc/decoder.h"
#include "tasks_services.h"
#include "host/code_pages.h"

namespace zyn::codegen {
namespace {

using namespace sparc;

uint64_t address_of(const void *p) { return reinterpret_cast<uintptr_t>(p); }

Word mov(int64_t value, R rd) { return alu(Alu::or_, g0, value, rd); }
Word mov(R rs, R rd) { return alu(Alu::or_, g0, rs, rd); }
Word call_reg(R target) { return jmpl(target, 0, o7); }

// Writes the DIS lines of one prolog part.
void list_part(WgContext *c, const char *title, const uint8_t *start) {
  profile_part(c, title, start);
}

void decode_part(WgContext *c, const char *format, const uint8_t *start) {
  if (!(c->wg_flags & WG_DIS)) return;
  if (OwnerLog log = owner_log()) log(c->owner, format, static_cast<int64_t>(address_of(c) & 0xFFFFFFFF));
  vgdisasm(c->owner, start, c->next_code - start);
}

}  // namespace

bool emit_words(WgContext *c, std::initializer_list<Word> words) {
  CodeCursor cursor(c->next_code, c->buffer.end);
  bool refused = false;
  for (const Word &w : words) {
    refused |= !w.has_value();
    cursor.emit(w);
  }
  c->next_code = cursor.here();
  if (!cursor.failed()) return true;
  // A sequence with a word dropped would run as other code than the one
  // generated: the bind fails after the instruction.
  if (!c->failure) c->failure = refused ? RC_CG_OPERAND : RC_NOMEM;
  return false;
}

void emit_resume_setx(WgContext *c) {
  if (c->resume_patch) return;
  c->resume_patch = c->next_code;
  lcns_nrt_w(c, l2.n, 0);
}

void complete_resume(WgContext *c, const uint8_t *store) {
  if (!c->resume_patch) return;
  patch_setx(c->resume_patch, address_of(store));
  c->resume_patch = nullptr;
  if (c->callback != &vvgdefexcept) rlclr(c, rl_all);
}

}  // namespace zyn::codegen

using namespace zyn::codegen;
using namespace zyn::codegen::sparc;

extern "C" {

int32_t vvgprolog(WgContext *c) {
  profile_start(c);
  uint8_t *const limit = c->buffer.end;
  if (c->wg_flags & WG_DIS) {
    char name[32];
    snprintf(name, sizeof name, "CodeStream_%d", cgstream);
    if (OwnerLog log = owner_log()) log(c->owner, "\n*** Begin %s ***", name);
  }
  bool ok = true;
  // Stop code: the stream returns %i0.
  c->stop_address = c->next_code;
  ok &= emit_words(c, {jmpl(i7, 8, g0), restore(i0, 0, o0)});
  decode_part(c, " -- Term Icode Code  -- Root [%x] ", c->stop_address);
  c->missing_code = c->stop_address;
  if (c->open_flags & (WGEXCP | WGMISS)) {
    uint8_t *fp_code = c->next_code;
    list_part(c, "Floating Point Exception Code", fp_code);
    ok &= emit_words(c, {fmem(FMem::lddf, F{0}, at(l1, WGC_INFO)), jmpl(l2, 0, g0),
                         mem(Mem::stx, g0, at(l1, WGC_RESUME_PC))});
    decode_part(c, " -- Floating Point Exception Code  -- Root [%x] ", fp_code);

    uint8_t *miss = c->next_code;
    list_part(c, "Missing Value Code", miss);
    c->missing_code = miss;
    ok &= emit_words(c, {mem(Mem::stx, l2, at(l1, WGC_RESUME_PC)), mem(Mem::ldx, i5, at(l1, WGC_CALLBACK)),
                         mov(5, o0), alu(Alu::add, l1, WGC_INFO, o1), mov(0, o2),
                         mem(Mem::ldx, o5, at(l1, WGC_USER_DATA)), call_reg(i5), alu(Alu::add, l1, WGC_TARGET, o3),
                         alu(Alu::subcc, o0, g0, g0)});
    // be,pn %xcc to the floating-point exception code; nop.
    ok &= emit_words(c, {bpcc(Cond::e, Annul::no, Hint::pn, CC::xcc, fp_code - c->next_code), nop()});
    uint8_t *to_step5 = c->next_code;
    ok &= emit_words(c, {bpcc(Cond::l, Annul::no, Hint::pn, CC::xcc, 0), mov(o0, o1)});
    // A positive answer stops the stream with it.
    ok &= emit_words(c, {mov(l1, o0)});
    lcns_nrt(c, g1.n, routine_address(&hghstop));
    ok &= emit_words(c, {call_reg(g1), nop()});
    ok &= c->next_code + 4 <= limit && patch_disp19(to_step5, c->next_code);
    // -1 deletes the task.
    uint8_t *to_step7 = c->next_code;
    ok &= emit_words(c, {alu(Alu::addcc, o0, 1, g0), bpcc(Cond::l, Annul::no, Hint::pn, CC::xcc, 0), nop()});
    to_step7 += 4;
    lcns_nrt(c, g1.n, routine_address(&hgdelmiss));
    ok &= emit_words(c, {call_reg(g1), nop()});
    ok &= c->next_code + 4 <= limit && patch_disp19(to_step7, c->next_code);
    // Below -1: go on at the label the callback left.
    ok &= emit_words(c, {mem(Mem::ldx, o1, at(l1, WGC_TARGET)), mov(l1, o0)});
    lcns_nrt(c, g1.n, routine_address(&hghgoto));
    ok &= emit_words(c, {call_reg(g1), nop()});
    decode_part(c, " -- Missing Value Code  -- Root [%x] ", miss);
  }
  // Initialisation code: the routine's entry.
  uint8_t *init = c->next_code;
  list_part(c, "Initialization Code", init);
  c->save_instruction = c->entry_address = init;
  c->frame_size = kInitialFrame;
  ok &= emit_words(c, {save(sp, 0, sp), mem(Mem::ldx, l1, at(i0, WGC_CODEPARM_CONTEXT)),
                       mem(Mem::ldx, l5, at(l1, WGC_CONSTANT_BASE)), mem(Mem::stx, sp, at(l1, WGC_ENTRY_FRAME))});
  lcns_nrt(c, l0.n, uint64_t{1} << 63);
  lcns_nrt(c, l4.n, address_of(c->data_base) + WGC_BASE_BIAS);
  decode_part(c, " -- Initialization Code  -- Root [%x] ", init);
  profile_follow(c);
  c->emit = c->next_code;
  // A sequence that did not fit leaves the cursor short of the words asked.
  if (!ok || c->next_code + 4 > limit) return RC_NOMEM;
  return 0;
}

int32_t vvgstartup(WgContext *c) {
  const int32_t frame = c->frame_size & ~15;
  if (!fits_simm13(frame)) return RC_CG_FRAME_TOO_LARGE;
  c->frame_size = frame;
  uint8_t *s = c->save_instruction;
  put_word(s, get_word(s) | (static_cast<uint32_t>(frame) & 0x1FFF));
  flush_instruction_cache(c->buffer.start, c->buffer.end);
  return 0;
}

void hgchkint(WgContext *c) {
  const uint64_t anchor = reinterpret_cast<uintptr_t>(&v_global_gcb_anchor);
  const R r{static_cast<uint8_t>(page_register(c, anchor & ~uint64_t{0xFFF}))};
  emit_words(c, {mem(Mem::ldx, r, at(r, static_cast<int64_t>(anchor & 0xFFF))),
                 mem(Mem::ldx, r, at(r, static_cast<int64_t>(offsetof(GCB, attention)))),
                 alu(Alu::orcc, g0, r, g0)});
  uint8_t *branch = branch_forward(c, bpcc(Cond::e, Annul::no, Hint::pn, CC::xcc, 0), nop());
  lcns_nrt(c, g1.n, reinterpret_cast<uintptr_t>(&vtdoit));
  emit_words(c, {call_reg(g1), nop()});
  land(c, branch);
  // The page register now holds the control block's word, and the call may
  // have switched tasks.
  unlock(c, r.n);
  rlclr(c, rl_all);
}

void hgdelmiss(void) { wtdelet(reinterpret_cast<void *>(1), RC_CG_MISSING_DELETE, 0); }

}  // extern "C"
