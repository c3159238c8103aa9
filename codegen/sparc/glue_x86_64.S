// The glue's routines on x86_64: generated code runs only on SPARC, yet
// emitted code embeds their addresses. Each is a trap: reaching one here
// is a fault. The client's goto, link and stop are refused instead
// (host/client_glue_x86_64.cpp).
        .text
#define ZYN_TRAP(name) .globl name; .type name, @function; name: ud2; .size name, .-name

ZYN_TRAP(hghgoto)
ZYN_TRAP(hghstop)
ZYN_TRAP(vvgresetr)
ZYN_TRAP(vgrlink)
ZYN_TRAP(vvgresume)
ZYN_TRAP(vvgcvlr)
ZYN_TRAP(vvgcvir)
ZYN_TRAP(vvgcmpr)
ZYN_TRAP(vvgsmearr)

        .section .note.GNU-stack,"",@progbits
