/* Vector-call stubs for in-supervisor tests on x86_64: every stub of the stub
   table, as the stub library has it, but under its tagged name alone
   (routine_DEST_destination_slot). The program holds the routines
   themselves under their plain names, which the stub library's weak
   aliases would otherwise stand in for. */
#define ZYN_STUB ZYN_TAGGED_STUB
#include "stub_x86_64.inc"
#undef ZYN_STUB
        .macro ZYN_STUB name, dest, slot, plain
        ZYN_TAGGED_STUB \name, \dest, \slot, 0
        .endm
#include "generated/stub_table.inc"
        .section .note.GNU-stack, "", @progbits
