// The stand-in kernel's test controls: exported by qkrn.so for in-process
// tests, which find them by name (tests/support/kernel_loader). They are no
// part of the kernel's contract, so they are declared here, beside the code.
#pragma once
#include "qkrn.h"

extern "C" {
// Failure rules in the QKRN_FAIL syntax; "" clears them.
QKRN_EXPORT TKStatus qkrnTestSetFail(const char *rules);
// Raise the attention and the danger conditions as their signals would.
QKRN_EXPORT void qkrnTestAttention(void);
QKRN_EXPORT void qkrnTestDanger(void);
// How many loads of the named extension have succeeded in the live kernel.
QKRN_EXPORT uint64_t qkrnTestLoadCount(const char *name);
}
