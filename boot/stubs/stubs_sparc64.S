/* The stub library on sparc64: every vector-call stub of the stub table. */
#include "stub_sparc64.inc"
#include "generated/stub_table.inc"
        .section .note.GNU-stack, "", @progbits
