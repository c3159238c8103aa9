// The code-generation main loop (vvgcodegen) and the generator's start
// (hgcginit).
#include <cstring>

#include "code_memory.h"
#include "collector.h"
#include "control.h"
#include "icode_table.h"
#include "labels.h"
#include "listings.h"
#include "operands.h"
#include "rc_codegen.h"
#include "rc_common.h"
#include "register_cache.h"
#include "sparc/decoder.h"
#include "streams.h"

namespace zyn::codegen {
namespace {

void list_line(WgContext *c, const char *format, int64_t n) {
  if (OwnerLog log = owner_log()) log(c->owner, format, n);
}

// One instruction (a copy in the context): 0 or the code that ends generation.
int32_t generate(WgContext *c, Icode *in, bool listing) {
  const uint32_t op = in->operation;
  if (listing) vvgdmpicode(c->owner, c->instruction_number, in);
  if (op == SMEAR_) {
    // R names a list: the segment laid out for it.
    if (in->r >= static_cast<uint64_t>(kWgLists) || c->list_segment[in->r] == 0) return RC_CG_OPERAND;
    in->r = c->list_segment[in->r];
  }
  if (op == IPARM_) {
    if (c->queued >= kWgQueueSlots) return RC_CG_OPERAND;
    WgQueuedOperands &q = c->queue[c->queued++];
    q.instruction = *in;
    return init_pinst(c, &q.instruction, &q.a, &q.b, &q.r);
  }
  if (int32_t rc = init_pinst(c, in, c->pa, c->pb, c->pr)) return rc;
  if ((c->wg_flags & (WG_PERF | WG_ICNT)) && !(iinfo[op].flags & IINFO_NO_MARKER))
    callvgdebug(c, c->instruction_number);
  iinfo[op].emit(c, in);
  term_pinst(c, in);
  return c->failure;
}

}  // namespace
}  // namespace zyn::codegen

using namespace zyn::codegen;

extern "C" {

void hgcginit(WgContext *c) {
  // What SUM_ adds in place of a missing operand: -0.0 is the one value
  // whose sum with any number is that number (+0.0 + -0.0 is +0.0), so a
  // never-missing mark on the other operand cannot change the result.
  c->double_zero = -0.0;
  c->no_record = 0;
  c->failure = 0;
  c->queued = 0;
  c->secondary_count = 0;
  c->resume_patch = nullptr;
}

int32_t vvgcodegen(WgContext *c) {
  reset_cache(c);
  c->pa = &c->a;
  c->pb = &c->b;
  c->pr = &c->r;
  c->emit = c->next_code;
  hgcginit(c);
  Icode *first = nullptr;
  if (int32_t rc = vgnexti(c, &first)) return rc;
  if (!first) return 0;
  c->lookahead = first;
  c->instruction_number = 1;
  const bool listing = c->wg_flags & (WG_DIS | WG_ICODE);
  int64_t total = 0;
  WgCodeBuffer *buffer = &c->buffer;
  while (c->instruction_number <= c->instructions) {
    // The lookahead becomes the current instruction; the copy also keeps
    // the last record of a page when the next read replaces the page.
    c->current = *c->lookahead;
    Icode *const in = &c->current;
    if (in->operation >= kIcodeOperations) return RC_CG_OPERAND;
    buffer = vg_check_buffer(c, buffer, worst_case_bytes(c, *in));
    if (!buffer) return RC_NOMEM;
    Icode *next = nullptr;
    if (int32_t rc = vgnexti(c, &next)) return rc;
    c->lookahead = next ? next : in;
    uint8_t *const start = c->next_code;
    const uint32_t op = in->operation;
    if (int32_t rc = generate(c, in, listing)) return rc;
    const int64_t bytes = c->next_code - start;
    if (collector_func_ptr) genlineno(c, op, bytes);
    if (listing) {
      list_line(c, "        Instructions generated: %d \n", bytes / 4);
      total += bytes / 4;
    }
    if ((c->wg_flags & WG_DIS) && bytes > 0) vgdisasm(c->owner, start, bytes);
    if (c->wg_flags & WG_SIZE) count_size(c, op, static_cast<int32_t>(bytes));
    c->emit = c->next_code;
    ++c->instruction_number;
  }
  if (listing) list_line(c, "Total Instructions generated for stream: %d \n", total);
  // A branch still waiting for its label would jump to itself.
  if (int32_t rc = check_labels_defined(c)) return rc;
  c->buffer.last = c->statements + (c->statement_count > 0 ? c->statement_count - 1 : 0);
  return 0;
}

}  // extern "C"
