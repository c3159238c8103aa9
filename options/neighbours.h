// Entry points of neighbouring services that the option, output and
// return-code services call and that no shared header declares yet. Each is
// defined by its own service or, until that exists, in this folder's
// pending.cpp.
#pragma once
#include <cstdint>

extern "C" {

// Host option post-initialiser: in a background session it points the
// console slot at the log writer.
int32_t hyinitad(void);
// Library I/O: the main image's member-name edit routine (null removes it).
int32_t vcsxrtn(void *routine);
// Task manager: the process timing note of the main task (flag 1 at the
// start of the main image's log, 0 when the log goes back to the host).
void vtptime(void *reb, int32_t flag);
// Task manager: traceback of a task through the console slot.
void vttrcbk(void *task, const char *heading, int32_t frames, const void *from, int64_t, int64_t);

// Handlers of the host debug statements: (word count, words, joined text,
// joined length) -> code.
int32_t vacde(int32_t count, char **words, char *text, int32_t length);
int32_t vm_mark(int32_t count, char **words, char *text, int32_t length);
int32_t vm_leak(int32_t count, char **words, char *text, int32_t length);
int32_t vmsnap2(int32_t count, char **words, char *text, int32_t length);
int32_t vartm(int32_t count, char **words, char *text, int32_t length);

}  // extern "C"
