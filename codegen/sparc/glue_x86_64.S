// The glue's routines on x86_64: generated code runs only on SPARC, yet
// emitted code embeds their addresses. Each is a trap: reaching one here
// is a fault. The client's three (goto, link, stop through the handle)
// answer RC_NOT_AVAILABLE instead, as running a stream does here.
        .text
#define ZYN_REFUSE(name) .globl name; .type name, @function; name: movl $0x8000080B, %eax; ret; .size name, .-name
#define ZYN_TRAP(name) .globl name; .type name, @function; name: ud2; .size name, .-name

ZYN_REFUSE(hggoto)
ZYN_REFUSE(hglink)
ZYN_REFUSE(hgstop)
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
