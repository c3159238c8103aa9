/* The benchmark's stub, made with the stub library's macro. */
#include "stub_x86_64.inc"
ZYN_STUB bench_target, 40, 2, 1
        .section .note.GNU-stack, "", @progbits
