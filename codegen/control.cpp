// The code generator's start-up and its control block: vginit, vgterm,
// vgcgon and the CODEGEN option routine, the interface vector wghtbl, and
// the exported small routines.
#include "control.h"

#include "base_gcb.h"
#include "codegen_streams.h"
#include "collector.h"
#include "glue.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "pool.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace zyn::codegen {
namespace {

// Brings the code generator up and switches its interface between the native vector and a loaded
// module. The neighbouring layers' entries are kept in one table, and callers test an entry before
// using it. vginit fills the control block reached through the global anchor, then applies the
// CODEGEN option, which ends in vgcgon.
VgNeighbours services{};

template <typename F>
WgRoutine routine(F *f) {
  return reinterpret_cast<WgRoutine>(f);
}

}  // namespace

WgControl *control() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->codegen_block : nullptr;
}

const VgNeighbours &neighbours() { return services; }

OwnerLog owner_log() {
  GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  return mv ? reinterpret_cast<OwnerLog>(mv->slot[kMvRebLog]) : nullptr;
}

// The line is dropped when the anchor, the message vector or its log slot is null; a thread
// without a TCB logs with a null owner.
void log_line(const char *format, int64_t length, const char *text) {
  GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  auto log = mv ? reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog]) : nullptr;
  if (!log) return;
  TCB *me = ht_get_thread_tcb();
  log(me ? static_cast<void *>(me->current_reb) : nullptr, format, length, text);
}

}  // namespace zyn::codegen

using namespace zyn::codegen;

extern "C" {

int32_t hm_extend_memory = 0;

// Three header words come first, so slot n is element 3 + n; slot 0 stays null.
void *wghtbl[3 + kWghtblSlots] = {
    nullptr, nullptr, nullptr,  // header
    nullptr,                    // 0
    reinterpret_cast<void *>(&vgterm),
    reinterpret_cast<void *>(&vgopen),
    reinterpret_cast<void *>(&vgbind),
    reinterpret_cast<void *>(&vgclose),
};

// The table is copied, and null empties it, which turns the optional calls into no-ops.
void vg_set_neighbours(const VgNeighbours *s) { services = s ? *s : VgNeighbours{}; }

// The control block must already exist, as it is used without a test.
int32_t vginit(void) {
  WgControl *c = control();
  // A second start-up keeps the pool it made the first time.
  if (!c->pool) hginit();
  if (c->flags & WG_MMAP) hm_extend_memory = 1;
  const int32_t rc = services.install_module ? services.install_module(kWgVexDestination, "ZYNVEX  ", 2) : 0;
  // A filled exec marks an earlier start-up: the module is installed again, but the entries, the
  // option and the collector are left alone.
  if (c->exec) return rc;
  c->reserved_word = 0;
  c->exec = routine(&vgexec);
  c->go_to = routine(&hggoto);
  c->link = routine(&hglink);
  c->statement = routine(&vgstmt);
  c->stop = routine(&hgstop);
  c->prolog_allowance = kWgPrologAllowance;
  // Must precede vgopt_codegen, which returns at once without this flag.
  c->flags |= WG_NATIVE;
  vgopt_codegen(nullptr);
  find_collector();
  return rc;
}

int32_t vgterm(void) { return 0; }

// The old vector is withdrawn before either choice, since both use the same destination. A missing
// service gives 0.
int32_t vgcgon(int32_t on) {
  if (services.withdraw_vector) services.withdraw_vector(kWgInterfaceDestination);
  v_global_gcb_anchor->codegen_word = 0;
  if (on) {
    if (!services.export_vector) return 0;
    return services.export_vector(kWgInterfaceDestination, wghtbl, v_global_pidb_anchor);
  }
  return services.install_module ? services.install_module(kWgInterfaceDestination, "ZYNMUL  ", 2) : 0;
}

int32_t vgopt_codegen(WYR_CALLBACK *) {
  WgControl *c = control();
  if (!c || !(c->flags & WG_NATIVE)) return 0;
  double on = 1;  // the option's default, should it not be read
  wyrnget("CODEGEN", 7, 0, 0, 0, &on, nullptr);
  vgcgon(on != 0 ? 1 : 0);
  return 0;
}

int64_t vg_reset_fp(int64_t value) { return value; }

// Only clears the thread's pointer; the state it named is not freed here.
int32_t vgtterm(void) {
  if (TCB *me = ht_get_thread_tcb()) me->codegen_state = nullptr;
  return 0;
}

}  // extern "C"
