// Entry points of neighbouring services that the option, output and
// return-code services call and that no shared header declares yet. Each is
// defined by its own service or, until that exists, in this folder's
// pending.cpp.
#pragma once
#include <cstdint>

#include "libio_services.h"
#include "memory_services.h"
#include "supervisor.h"
#include "task_services.h"

extern "C" {

// Host option post-initialiser: in a background session it points the
// console slot at the log writer.
int32_t hyinitad(void);

}  // extern "C"
