// Test build of the supervisor's entry points: every service entry that the
// start-up and shutdown sequence calls is wrapped at link time
// (-Wl,--wrap=<name>), so this file sees each call before the real routine.
//
// Environment of the test program zyn-seqtest:
//   ZYN_SEQ_LOG=file          append one line per call ("name" or "name args")
//   ZYN_SEQ_FAIL=name=code,.. the named entry answers the code instead of running
//   ZYN_SEQ_LOAD=text         option LOAD has this value
//   ZYN_SEQ_LOADABLE=1        the main image loads and merges; wtgwait returns at once
//   ZYN_SEQ_END_CODE=n        the main image's end event is posted with n
//   ZYN_SEQ_EXIT_CODE=n       the main image stores n as the supervisor's exit code
//   ZYN_SEQ_EXIT_MSG=text     the main image leaves this exit message
//   ZYN_SEQ_VATERM=n          the main image ends the process with vaterm(n)
//   ZYN_SEQ_BIND_326=1        object-subsystem start serves destination 326 with a
//                             vector whose every slot records "dest326 slot <s>"
//   ZYN_SEQ_REAL_WOBINIT=1    object-subsystem start runs the real wobinit (else it
//                             answers 0 without loading anything)
//   ZYN_SEQ_MEMORY_FAULT=kind object-subsystem start queues a log line, then makes
//                             the memory manager meet a fatal error of that kind
//                             (nofree-free, deleted-alloc, fixed-realloc,
//                             foreign-free, double-free; the last two, on a
//                             THRDSAFE pool, need ZYN_MEMORY_DEBUG=scanfrees) and records
//                             "memory fault survived" if it comes back
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <utility>

#include "codegen_services.h"
#include "extio_services.h"
#include "libio_services.h"
#include "memory_services.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "boot_supervisor.h"
#include "tasks_services.h"
#include "util_services.h"

namespace {

// Only the sequence's own calls are recorded: a call made from inside a
// wrapped service (vynoterm reading an option, vyterm writing a line) is
// the service's business, not the sequence's.
thread_local int depth = 0;

struct Nested {
  Nested() { ++depth; }
  ~Nested() { --depth; }
};

void record(const char *format, ...) {
  if (depth > 0) return;
  const char *path = getenv("ZYN_SEQ_LOG");
  if (!path) return;
  char line[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;
  line[n++] = '\n';
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line, static_cast<size_t>(n)) < 0) {
  }
  close(fd);
}

// The injected code for `name`, if ZYN_SEQ_FAIL names it.
bool injected(const char *name, int32_t *code) {
  const char *spec = getenv("ZYN_SEQ_FAIL");
  if (!spec) return false;
  size_t len = strlen(name);
  for (const char *p = spec; *p;) {
    const char *end = strchr(p, ',');
    if (!end) end = p + strlen(p);
    if (static_cast<size_t>(end - p) > len && strncmp(p, name, len) == 0 && p[len] == '=') {
      *code = static_cast<int32_t>(strtoul(p + len + 1, nullptr, 0));
      return true;
    }
    p = *end ? end + 1 : end;
  }
  return false;
}

bool flag(const char *name) {
  const char *v = getenv(name);
  return v && *v;
}

std::string exit_message;  // kept alive for the supervisor block

}  // namespace

#define ZYN_WRAP_RC0(name)                        \
  extern "C" int32_t __real_##name(void);         \
  extern "C" int32_t __wrap_##name(void) {        \
    record(#name);                                \
    int32_t code;                                 \
    if (injected(#name, &code)) return code;      \
    Nested nested;                                \
    return __real_##name();                       \
  }

#define ZYN_WRAP_VOID0(name)                \
  extern "C" void __real_##name(void);      \
  extern "C" void __wrap_##name(void) {     \
    record(#name);                          \
    Nested nested;                          \
    __real_##name();                        \
  }

ZYN_WRAP_RC0(hainitbc)
ZYN_WRAP_VOID0(vatrhlt)
ZYN_WRAP_VOID0(vatrres)
ZYN_WRAP_RC0(vartrcs)
ZYN_WRAP_RC0(vartrcf)
ZYN_WRAP_RC0(vqinit)
ZYN_WRAP_RC0(vqterm)
ZYN_WRAP_RC0(httpStop)
ZYN_WRAP_RC0(viinbc)
ZYN_WRAP_RC0(viinit)
ZYN_WRAP_RC0(viterm)
ZYN_WRAP_RC0(vminitbc)
ZYN_WRAP_RC0(vminit)
ZYN_WRAP_RC0(vminitad)
ZYN_WRAP_RC0(vmterm)
ZYN_WRAP_RC0(vtinitbc)
// The task manager's initialiser and terminator let the system tasks run,
// which may switch away inside a recorded call and never come back to it
// (a deleted task): the depth is the caller's again when they return.
#define ZYN_WRAP_RC0_TASKS(name)                  \
  extern "C" int32_t __real_##name(void);         \
  extern "C" int32_t __wrap_##name(void) {        \
    record(#name);                                \
    int32_t code;                                 \
    if (injected(#name, &code)) return code;      \
    const int outer = depth++;                    \
    code = __real_##name();                       \
    depth = outer;                                \
    return code;                                  \
  }
ZYN_WRAP_RC0_TASKS(vtinit)
ZYN_WRAP_RC0_TASKS(vtterm)
ZYN_WRAP_RC0(vtfixir)
ZYN_WRAP_RC0(vtusethr)
ZYN_WRAP_RC0(wqskidle)
ZYN_WRAP_RC0(htservt)
ZYN_WRAP_RC0(whinit)
ZYN_WRAP_RC0(whterm)
ZYN_WRAP_RC0(vzinitbc)
ZYN_WRAP_RC0(vzinit)
ZYN_WRAP_RC0(vzterm)
ZYN_WRAP_RC0(wztxfree)
ZYN_WRAP_RC0(vyinitbc)
ZYN_WRAP_RC0(vyinitad)
ZYN_WRAP_RC0(vynoterm)
ZYN_WRAP_RC0(vypsync)
ZYN_WRAP_RC0(vyterm)
ZYN_WRAP_RC0(vyrterm)
ZYN_WRAP_RC0(hyr_verbose)
ZYN_WRAP_RC0(wrinit)
ZYN_WRAP_RC0(wrterm)
ZYN_WRAP_RC0(wkinit)
ZYN_WRAP_RC0(wkterm)
ZYN_WRAP_RC0(vuinit)
ZYN_WRAP_RC0(vuterm)
ZYN_WRAP_RC0(vxinitbc)
ZYN_WRAP_RC0(hxinitbc)
ZYN_WRAP_RC0(hxinit)
ZYN_WRAP_RC0(vxinit)
ZYN_WRAP_RC0(hxinit2)
ZYN_WRAP_RC0(vxterm)
ZYN_WRAP_RC0(vcinitbc)
ZYN_WRAP_RC0(vcinit)
ZYN_WRAP_RC0(vcterm)
ZYN_WRAP_RC0(vginit)
ZYN_WRAP_RC0(vgterm)

namespace {

// A routine vector of 3 header words and slots 0 to 39 for destination 326;
// slot s records its own number, so a call through the wrong slot shows.
constexpr int kBoundSlots = 40;
template <int Slot>
int32_t bound_slot() {
  record("dest326 slot %d", Slot);
  return 0;
}
template <int... Slots>
void fill_bound_vector(void **slots, std::integer_sequence<int, Slots...>) {
  ((slots[Slots] = reinterpret_cast<void *>(&bound_slot<Slots>)), ...);
}
void *bound_vector[3 + kBoundSlots];

// A fatal error of the memory manager, made on purpose after the message
// path queued a line for a log that does not exist yet.
void memory_fault(const std::string &kind) {
  GCB *g = v_global_gcb_anchor;
  reinterpret_cast<vy_reb_log_fn>(g->message_vector->slot[kMvRebLog])(nullptr, "%s",
                                                                      "a line queued before the fault");
  MemoryPool *p = nullptr;
  void *out = nullptr;
  if (kind == "nofree-free") {
    void *b = vmalloc_handler(g->vm_gcb->nofree_pool, 16, 0);
    vmfree_handler(g->vm_gcb->nofree_pool, b, 16, 0);
  } else if (kind == "deleted-alloc") {
    wmtpc(&p, 0, 1024, 0, reinterpret_cast<void *>(1));
    wmpoold(p);
    vmalloc_handler(p, 16, 0);
  } else if (kind == "fixed-realloc") {
    wmtpcf(&p, 32, 4, 4, 0, reinterpret_cast<void *>(1));
    wmrealc(p, vmalloc_handler(p, 32, 0), 32, &out, 64, 0);
  } else if (kind == "foreign-free" || kind == "double-free") {
    // A THRDSAFE pool: every other pool made under a debug setting is a
    // debug pool, whose own checks would report these frees.
    wmtpc(&p, 4096, 4096, static_cast<int32_t>(WM_THRDSAFE), reinterpret_cast<void *>(1));
    alignas(16) static char foreign[1024];
    void *b = kind == "foreign-free" ? static_cast<void *>(foreign) : vmalloc_handler(p, 300, 0);
    if (kind == "double-free") vmfree_handler(p, b, 300, 0);
    vmfree_handler(p, b, 300, 0);
  }
  record("memory fault survived");
}

}  // namespace

extern "C" {

int32_t __real_wobinit(void);
int32_t __wrap_wobinit(void) {
  record("wobinit");
  if (flag("ZYN_SEQ_BIND_326")) {
    void **slots = bound_vector + 3;  // the destination table names slot 0, past the header
    fill_bound_vector(slots, std::make_integer_sequence<int, kBoundSlots>{});
    v_global_gcb_anchor->dest_table[326] = slots;
  }
  if (const char *kind = getenv("ZYN_SEQ_MEMORY_FAULT")) memory_fault(kind);
  int32_t code;
  if (injected("wobinit", &code)) return code;
  // The object subsystem's module is not on this program's module path: its
  // start is tested with the installed zyn.
  if (!flag("ZYN_SEQ_REAL_WOBINIT")) return 0;
  Nested nested;
  return __real_wobinit();
}

// The first call of the supervisor thread: also reports its stack size.
void __real_vvtuini(void);
void __wrap_vvtuini(void) {
  pthread_attr_t attr;
  void *base = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
  }
  record("vvtuini stack=%zu", size);
  Nested nested;
  __real_vvtuini();
}

int32_t __real_vyinit(int32_t);
int32_t __wrap_vyinit(int32_t v) {
  record("vyinit");
  Nested nested;
  return __real_vyinit(v);
}

int32_t __real_hyrcfg(int32_t, char **);
int32_t __wrap_hyrcfg(int32_t argc, char **argv) {
  record("hyrcfg argc=%d", argc);
  Nested nested;
  return __real_hyrcfg(argc, argv);
}

int32_t __real_hxtinit(void *);
int32_t __wrap_hxtinit(void *task) {
  record("hxtinit");
  int32_t code;
  if (injected("hxtinit", &code)) return code;
  Nested nested;
  return __real_hxtinit(task);
}

int32_t __real_wiinstl(int32_t, const char *, int32_t);
int32_t __wrap_wiinstl(int32_t destination, const char *name, int32_t mode) {
  record("wiinstl 0x%x '%.8s' %d", destination, name, mode);
  int32_t code;
  // The image manager binds destinations of its own inside viinit.
  if (depth == 0 && injected(destination == 4 ? "wiinstl4" : "wiinstl", &code)) return code;
  Nested nested;
  return __real_wiinstl(destination, name, mode);
}

int32_t __real_wiloadv(void **, const char *, int64_t, int32_t, int64_t, void *);
int32_t __wrap_wiloadv(void **use, const char *name, int64_t r3, int32_t type, int64_t r5, void *owner) {
  record("wiloadv '%.8s' %" PRId64 " %d", name, r3, type);
  if (depth == 0 && flag("ZYN_SEQ_LOADABLE")) {  // the main image only: system tasks load for real
    static char fake_use[64];
    *use = fake_use;
    return 0;
  }
  Nested nested;
  return __real_wiloadv(use, name, r3, type, r5, owner);
}

int32_t __real_wyrcget(const char *, int32_t, int32_t, int32_t, int32_t, char **, int32_t *, void *);
// The LOAD value this recorder handed out, freed by it alone.
static char *loaned_load;

int32_t __wrap_wyrcget(const char *name, int32_t namelen, int32_t number, int32_t flags, int32_t cap, char **value,
                       int32_t *valuelen, void *reb) {
  record("wyrcget %.*s %d", namelen, name, cap);
  const char *load = getenv("ZYN_SEQ_LOAD");
  if (load && namelen == 4 && memcmp(name, "LOAD", 4) == 0) {
    *value = loaned_load = strdup(load);
    *valuelen = static_cast<int32_t>(strlen(load));
    return 0;
  }
  Nested nested;
  return __real_wyrcget(name, namelen, number, flags, cap, value, valuelen, reb);
}

int32_t __real_wyrfree(void *, char *);
int32_t __wrap_wyrfree(void *context, char *value) {
  record("wyrfree");
  if (value && value == loaned_load) {
    free(value);
    loaned_load = nullptr;
    return 0;
  }
  Nested nested;
  return __real_wyrfree(context, value);
}

int32_t __real_wyrnget(const char *, int32_t, int32_t, int32_t, int32_t, double *, void *);
int32_t __wrap_wyrnget(const char *name, int32_t namelen, int32_t a3, int32_t a4, int32_t a5, double *value,
                       void *ctx) {
  record("wyrnget %.*s", namelen, name);
  Nested nested;
  return __real_wyrnget(name, namelen, a3, a4, a5, value, ctx);
}

void *__real_vyr_create_core_msg(void);
void *__wrap_vyr_create_core_msg(void) {
  record("vyr_create_core_msg");
  Nested nested;
  return __real_vyr_create_core_msg();
}

int32_t __real_wtmerge(void *, void *, void *, ECB *, ECB *, int32_t, void **, void *);
int32_t __wrap_wtmerge(void *task, void *use, void *creator, ECB *start, ECB *end, int32_t argc, void **argv,
                       void *reb) {
  record("wtmerge argc=%d", argc);
  int32_t code;
  // Only the sequence's own merge fails: the task manager's merge of MAIN
  // inside vtinit is its own business. The sequence's merge binds the stand-in
  // main image, which never runs here (its run is the wrapped wait below), so
  // the kernel task is left unstarted rather than given a thread or a stack
  // that would outlive the supervisor.
  if (depth == 0) return injected("wtmerge", &code) ? code : 0;
  Nested nested;
  return __real_wtmerge(task, use, creator, start, end, argc, argv, reb);
}

int32_t __real_wtgpost(ECB *, int32_t);
int32_t __wrap_wtgpost(ECB *ecb, int32_t code) {
  record("wtgpost %d", code);
  Nested nested;
  return __real_wtgpost(ecb, code);
}

// Stands for the main image's run: what it leaves behind is what the
// environment asks for.
int32_t __real_wtgwait(int32_t *, int32_t, int32_t, ECB **);
int32_t __wrap_wtgwait(int32_t *index, int32_t needed, int32_t count, ECB **vector) {
  record("wtgwait %d of %d", needed, count);
  // Only the sequence's own wait stands for the main image; the system
  // tasks' waits are real.
  if (depth > 0) return __real_wtgwait(index, needed, count, vector);
  VAGC *v = v_global_gcb_anchor->vagc;
  if (const char *c = getenv("ZYN_SEQ_EXIT_CODE")) v->exit_code = atoi(c);
  if (const char *m = getenv("ZYN_SEQ_EXIT_MSG")) {
    exit_message = m;
    v->exit_message = exit_message.c_str();
  }
  if (const char *t = getenv("ZYN_SEQ_VATERM")) vaterm(atoi(t));
  // The main image has run and ended: its end event is posted.
  if (const char *e = getenv("ZYN_SEQ_END_CODE")) {
    vector[0]->code = atoi(e);
    vector[0]->posted = 1;
  } else if (flag("ZYN_SEQ_LOADABLE")) {
    vector[0]->posted = 1;
  }
  Nested nested;
  return __real_wtgwait(index, needed, count, vector);
}

void *__real_vtheap(void *);
void *__wrap_vtheap(void *task) {
  record("vtheap");
  Nested nested;
  return __real_vtheap(task);
}

int32_t __real_wtgclr(ECB *);
int32_t __wrap_wtgclr(ECB *ecb) {
  record("wtgclr");
  Nested nested;
  return __real_wtgclr(ecb);
}

void __real_vtlogerrmsg(const char *, ...);
void __wrap_vtlogerrmsg(const char *format, ...) { record("vtlogerrmsg"); }

int32_t __real_wkrread(int32_t, int32_t, char **, int32_t *, void *);
int32_t __wrap_wkrread(int32_t set, int32_t number, char **text, int32_t *length, void *reb) {
  record("wkrread %d/%d", set, number);
  Nested nested;
  return __real_wkrread(set, number, text, length, reb);
}

int32_t __real_wurdstr(const char *);
int32_t __wrap_wurdstr(const char *text) {
  record("wurdstr");
  int32_t code;
  if (injected("wurdstr", &code)) return code;
  Nested nested;
  return __real_wurdstr(text);
}

void __real_wynever(int32_t, const char *, const char *);
void __wrap_wynever(int32_t code, const char *module, const char *text) {
  record("wynever 0x%08x", static_cast<uint32_t>(code));
  Nested nested;
  __real_wynever(code, module, text);
}

// The last step of every run: also checks that no reserved GCB word was written.
void __real_haexit(int32_t);
void __wrap_haexit(int32_t code) {
  int dirty = 0;
  if (GCB *g = v_global_gcb_anchor) {
    auto *words = reinterpret_cast<const uint64_t *>(g);
    for (int w : kGcbReservedWords) dirty += words[w] != 0;
  }
  record("haexit %d reserved-dirty=%d", code, dirty);
  __real_haexit(code);
}
}
