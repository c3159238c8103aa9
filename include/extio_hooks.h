// The calls external I/O (and library I/O above it) makes into the
// supervisor, which lies above both: the thief that frees resources and
// retries, and the resource trace. The supervisor installs the table at
// start-up (boot/neighbours.cpp); without it a retry runs once and nothing
// is traced.
#pragma once
#include <cstdint>

extern "C" {

// Resource shortages: `retry` runs after the handler has freed what it can;
// the handler answers the retry's result.
using XioRetryFn = int32_t (*)(void *arg);
using XioShortageFn = int32_t (*)(int32_t kinds, int32_t selection, XioRetryFn retry, void *arg);
// One resource-trace line: a kind below and one or two NUL-terminated names.
using XioTraceFn = void (*)(int32_t kind, const char *first, const char *second);

struct XioHooks {
  XioShortageFn shortage;
  XioTraceFn resource_trace;
};

// Resource-trace kinds.
constexpr int32_t kXioTraceOpened = 1;
constexpr int32_t kXioTraceClosed = 2;
constexpr int32_t kXioTraceRenamed = 3;     // old and new name
constexpr int32_t kXioTraceDeleted = 4;
constexpr int32_t kXioTraceReferenced = 5;
constexpr int32_t kXioTraceCopied = 6;      // source and target

// Installs the table (copied; null: no hooks). Answers the table it replaced.
XioHooks vx_set_hooks(const XioHooks *hooks);
// One hook alone; answers the one it replaces.
XioShortageFn vx_set_shortage_handler(XioShortageFn handler);

// Runs `retry` through the shortage handler (without one: once).
int32_t vx_shortage(int32_t kinds, int32_t selection, XioRetryFn retry, void *arg);
// True while the supervisor's resource trace takes events (queued during
// start-up, written after).
bool vx_resource_trace_on(void);
// Reports one event when the trace is on; a null first name reports nothing.
void vx_resource_trace(int32_t kind, const char *first, const char *second);

}  // extern "C"
