// Entry points of neighbouring services that the option, output and
// return-code services call and that no shared header declares yet. Each is
// defined by its own service or, until that exists, in this folder's
// pending.cpp.
#pragma once
#include <cstdint>

#include "libio_services.h"
#include "supervisor.h"
#include "task_services.h"

extern "C" {

// Host option post-initialiser: in a background session it points the
// console slot at the log writer.
int32_t hyinitad(void);
// Handlers of the host debug statements: (word count, words, joined text,
// joined length) -> code.
int32_t vm_mark(int32_t count, char **words, char *text, int32_t length);
int32_t vm_leak(int32_t count, char **words, char *text, int32_t length);
int32_t vmsnap2(int32_t count, char **words, char *text, int32_t length);

}  // extern "C"
