// Per-thread kernel values and the hand-over of signal handling to the
// kernel: the task value, the signal-handler table, the thread that takes
// asynchronous signals, and the kernel's signal operations. The
// configure-signals forwarder runs in forked children before exec, so it
// only reads the handle and calls through it.
#include "kernelhelp.h"

namespace {

TKThreadBlock *thread_block() {
  TKHandle *h = Exported_TKHandle;
  return h ? h->thread_block : nullptr;
}

}  // namespace

extern "C" {

TKStatus bktThreadInit(void *value) {
  TKThreadBlock *tb = thread_block();
  if (!tb || tb->set_task_value(tb, value) != TK_OK) return TK_E_TSD;
  return TK_OK;
}

TKStatus tktSetSignalHandlers(void *const *table) {
  TKThreadBlock *tb = thread_block();
  if (!tb) return TK_E_NOOBJECT;
  return tb->set_signal_table(tb, table);
}

TKStatus tktSetAsyncThreadId(TKThread *thread) {
  TKThreadBlock *tb = thread_block();
  if (!tb) return TK_E_NOOBJECT;
  return tb->set_async_thread(tb, thread);
}

TKStatus tktClearAsyncThreadid(void) {
  TKThreadBlock *tb = thread_block();
  if (!tb) return TK_E_NOOBJECT;
  return tb->clear_async_thread(tb);
}

TKStatus tktInitializeTKSignalHandlers(void) {
  TKHandle *h = Exported_TKHandle;
  if (!h) return TK_E_NOOBJECT;
  return h->install_signal_handlers(h);
}

TKStatus tktConfigureSignals(void (*routine)(void), uint32_t mode) {
  TKHandle *h = Exported_TKHandle;
  if (!h) return TK_E_NOOBJECT;
  return h->configure_signals(h, routine, mode);
}

}  // extern "C"
