// Supervisor (subsystem 1): process entry, kernel bridge, the start-up and
// shutdown sequence, and the entry points of the supervisor's own services
// that the sequence calls.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_ecb.h"
#include "base_gcb.h"
#include "base_vagc.h"
#include "boot_images.h"
#include "boot_trace.h"
#include "boot_communications.h"

struct TKHandle;
struct TKThread;
struct TKEvent;

extern "C" {

// Post code of the main image's end event that ends the process at once.
constexpr int32_t kMainImageHardExit = 57;

// Process entry and the kernel boot.
TKHandle *boot_threaded_kernel(int32_t argc, char **argv);
TKHandle *tkBoot(int32_t argc, char **argv, char *msg, int32_t *msgcap);
int32_t tkLogBootFailure(const char *text, int64_t length, int64_t unused);
void tkDestroy(TKHandle *h);
TKHandle *hagettkhandle(void);
const char *tk_get_install_tkpath(void);
const char *tk_get_default_options(void);
const char *tk_get_install_directory(void);
// The text after "Install_Directory=": a flag character, then the directory.
const char *hazynrt(void);
// The crash path: a traceback of the crashing task, then the orderly
// shutdown through the event task; repeated crashes end the process with
// exit code 5. Returns only to the event task of a crash already under way
// (and when its final wait ends).
void vacrash(void);
// The crash path without a traceback.
[[noreturn]] void vacrash_no_tb(void);
// vacrash up to its final wait: the caller deletes itself next.
void va_crash_begin(void);
// Ends the process with the crash exit code.
[[noreturn]] void vashutd(void);

// The supervisor thread.
struct ZynStartArgs {
  int32_t argc;
  char **argv;
  uint64_t stack_from_registry;  // "host.startingstacksize", 0 when absent
};
TKThread *tkStartZyn(TKHandle *h, ZynStartArgs *args, TKEvent *exit_event);
void start_zyn_system(void *start_args);
void htgot_stack(void *base, uint64_t size, ZynStartArgs *args);
void ht_grab_stack(uint64_t size, ZynStartArgs *args);
[[noreturn]] void zyn_exit_thread(int32_t code);
[[noreturn]] void haexit(int32_t code);
void habort(void);

// The global control block and anchors.
[[noreturn]] void vvmain(int32_t argc, char **argv);
void vvvsgcb(GCB *gcb);
void vvvspidb(void *pidb);
void vvvsgp(GCB *gcb, void *pidb);

// The start-up and shutdown sequence.
int32_t vainit(int32_t argc, char **argv, const char *default_name);
void vamain(void);
[[noreturn]] void vaterm(int32_t code);
// After "Unable to load ... <name>": where the search looked (the PATH
// folders), or the file it found and could not load, on the REB's log.
void vaexplain_load_failure(void *reb, const char *name8, int32_t code);
int32_t vainitbc(int32_t argc, char **argv);

// Small host services, traces, communications (entry points the sequence calls).
int32_t hainitbc(void);
void vatrhlt(void);
void vatrres(void);
int32_t vartrcs(void);
int32_t vartrcf(void);
// Host statements CDE and RTM: (word count, words, joined text, its length).
int32_t vacde(int32_t count, char **words, char *text, int32_t length);
int32_t vartm(int32_t count, char **words, char *text, int32_t length);
// The option CDE's notify routine.
struct WYR_CALLBACK;
int32_t vacdeo(WYR_CALLBACK *record);


}  // extern "C"
