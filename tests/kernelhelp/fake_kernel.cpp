// The fake kernel's operations: each records its call in the FakeKernel
// that owns the object it was called on.
#include "fake_kernel.h"

#include <cstdio>

namespace khtest {

namespace {

// The operations receive only the sub-object they were called on, which has no link back to its
// FakeKernel, so they find the recorder here. The constructor sets it, which means the most
// recently built FakeKernel receives the calls; use one at a time.
FakeKernel *current_fake = nullptr;  // the one being built or used

// Text beyond 255 characters is cut off by vsnprintf, which still terminates the buffer.
std::string fmt(const char *format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// Appends the call and returns the answer the test set beforehand. Most operations return this
// value directly, so a test can set `answer` to a distinct status and check that the bridge passes
// it on.
TKStatus record(FakeKernel *k, std::string call) {
  k->calls.push_back(std::move(call));
  return k->answer;
}

// Thread block.
TKStatus set_task_value(TKThreadBlock *, void *value) { return record(current_fake, fmt("set_task_value(%p)", value)); }
TKStatus set_signal_table(TKThreadBlock *, void *const *table) {
  return record(current_fake, fmt("set_signal_table(%p)", static_cast<const void *>(table)));
}
TKStatus set_async_thread(TKThreadBlock *, TKThread *t) {
  return record(current_fake, fmt("set_async_thread(%p)", static_cast<void *>(t)));
}
TKStatus clear_async_thread(TKThreadBlock *) { return record(current_fake, "clear_async_thread()"); }

// Handle.
TKStatus install_signal_handlers(TKHandle *) { return record(current_fake, "install_signal_handlers()"); }
// The routine is recorded by address and never called.
TKStatus configure_signals(TKHandle *, void (*routine)(void), uint32_t mode) {
  return record(current_fake, fmt("configure_signals(%p,%u)", reinterpret_cast<void *>(routine), mode));
}
// Leaves no entry in `calls`, so tests that compare the call list do not see this lookup. It gives
// null until the test sets has_current.
TKThread *current_thread(TKHandle *) { return current_fake->has_current ? &current_fake->current : nullptr; }

// Wait, shared by the thread and the default wait object.
TKStatus wait(void *waiter, uint32_t count, void *const *objects, uint32_t *out, uint8_t flag, uint32_t timeout) {
  // The same function serves both wait objects and the recorded text does not name the waiter, so
  // this pointer is how a test tells which one was used.
  current_fake->waiter_seen = waiter;
  // A fixed value shows that the caller's pointer arrived. It is written even when `answer` is a
  // failure.
  if (out) *out = 7;
  return record(current_fake, fmt("wait(%u,%p,%u,%u)", count, static_cast<const void *>(objects), flag, timeout));
}

// Child operations.
TKStatus register_pid(TKChildOps *, int32_t pid, uint32_t flags) {
  return record(current_fake, fmt("register_pid(%d,%u)", pid, flags));
}
int32_t pid_status(TKChildOps *, int32_t pid, int32_t *wstatus) {
  if (wstatus) *wstatus = 0x100;
  return record(current_fake, fmt("pid_status(%d)", pid));
}
TKStatus cancel_pid(TKChildOps *, int32_t pid) { return record(current_fake, fmt("cancel_pid(%d)", pid)); }
TKStatus fork_notify(TKChildOps *, int32_t pid) { return record(current_fake, fmt("fork_notify(%d)", pid)); }

// Journal: each operation formats its further arguments with vsnprintf so
// the test sees that they arrived intact.
std::string narrow(const char32_t *text, uint64_t len) {
  // Keeps the low byte of each character, so only ASCII text survives intact. The result is a
  // terminated string, which vsnprintf needs and the counted kernel text need not be.
  std::string s;
  for (uint64_t i = 0; i < len; ++i) s.push_back(static_cast<char>(text[i]));
  return s;
}
// Uses the text as the format and takes its arguments from the caller's list. The output is cut at
// `cap` and gets no terminator: with "abcd" and a cap of 3, `out` receives "abc" and `outlen` 3,
// while the record still shows "abcd".
TKStatus message_to_buf(TKJournal *, const char32_t *text, uint64_t len, char32_t *out, uint64_t cap,
                        uint64_t *outlen, va_list *args) {
  char body[128];
  vsnprintf(body, sizeof body, narrow(text, len).c_str(), *args);
  uint64_t n = 0;
  for (; body[n] && n < cap; ++n) out[n] = static_cast<unsigned char>(body[n]);
  if (outlen) *outlen = n;
  return record(current_fake, fmt("message_to_buf(%s)", body));
}
TKStatus message_to_jnl(TKJournal *, int32_t level, const char32_t *text, uint64_t len, va_list *args) {
  char body[128];
  vsnprintf(body, sizeof body, narrow(text, len).c_str(), *args);
  return record(current_fake, fmt("message_to_jnl(%d,%s)", level, body));
}
// Reads a string and then an int, so the test must pass exactly those types in that order. Nothing
// is written to `out`, and the length is reported as 0.
TKStatus status_to_buf(TKJournal *, int32_t status, char32_t *out, uint64_t cap, uint64_t *outlen, va_list *args) {
  const char *s = va_arg(*args, const char *);
  int v = va_arg(*args, int);
  if (outlen) *outlen = 0;
  return record(current_fake, fmt("status_to_buf(%08X,%llu,%s,%d)", static_cast<unsigned>(status),
                                  static_cast<unsigned long long>(cap), s, v));
}
TKStatus status_to_jnl(TKJournal *, int32_t level, int32_t status, va_list *args) {
  // Read as a 64-bit value, so an argument cut to 32 bits on the way would show in the record.
  long long v = va_arg(*args, long long);
  return record(current_fake, fmt("status_to_jnl(%d,%08X,%lld)", level, static_cast<unsigned>(status), v));
}

// Pool: hands out one static block.
void *allocate(TKPool *, uint64_t size, uint32_t flags) {
  // Recorded before the size check, so refused requests appear in `calls` too, while
  // pool_allocations counts the granted ones.
  record(current_fake, fmt("allocate(%llu,%u)", static_cast<unsigned long long>(size), flags));
  if (current_fake->pool_refuses || size > sizeof current_fake->pool_block) return nullptr;
  ++current_fake->pool_allocations;
  // Each grant returns the same block, so a second allocation overlaps the first.
  return current_fake->pool_block;
}

}  // namespace

// Wires the handle to this object's own members, so a FakeKernel must stay where it was built: a
// copy's handle would still point into the original. Fields not set here keep the zero values from
// their initialisers.
FakeKernel::FakeKernel() {
  current_fake = this;
  handle.magic = TK_HANDLE_MAGIC;
  handle.install_signal_handlers = install_signal_handlers;
  handle.configure_signals = configure_signals;
  handle.current_thread = current_thread;
  handle.thread_block = &thread_block;
  handle.mem_stats = &stats;
  handle.tracker = &tracker;
  handle.child_ops = &child_ops;
  handle.default_wait = &default_wait;
  handle.journal = &journal;
  handle.default_pool = &pool;

  thread_block.set_task_value = set_task_value;
  thread_block.set_signal_table = set_signal_table;
  thread_block.set_async_thread = set_async_thread;
  thread_block.clear_async_thread = clear_async_thread;

  child_ops.register_pid = register_pid;
  child_ops.pid_status = pid_status;
  child_ops.cancel_pid = cancel_pid;
  child_ops.fork_notify = fork_notify;

  // Both wait objects share one wait operation and differ only in `kind`, set after the loop.
  for (TKThread *t : {&current, &default_wait}) {
    t->tag = TK_TAG;
    t->wait = wait;
  }
  current.kind = TK_KIND_THREAD;
  default_wait.kind = TK_KIND_DEFAULT_WAIT;

  journal.tag = TK_TAG;
  journal.kind = TK_KIND_JOURNAL;
  journal.message_to_buf = message_to_buf;
  journal.message_to_jnl = message_to_jnl;
  journal.status_to_buf = status_to_buf;
  journal.status_to_jnl = status_to_jnl;

  pool.tag = TK_TAG;
  pool.kind = TK_KIND_POOL;
  pool.allocate = allocate;
}

}  // namespace khtest
