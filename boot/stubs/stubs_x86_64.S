/* The stub library on x86_64: every vector-call stub of the stub table. */
#include "stub_x86_64.inc"
#include "generated/stub_table.inc"
        .section .note.GNU-stack, "", @progbits
