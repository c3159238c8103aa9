/* The probe module's own stubs, made with the stub library's macro. */
#include "stub_sparc64.inc"
ZYN_STUB probe_args, 30, 2, 1
ZYN_STUB probe_varargs, 30, 3, 1
ZYN_STUB probe_unbound, 300, 5, 1
ZYN_STUB probe_high, 31, 400, 1
        .section .note.GNU-stack, "", @progbits
