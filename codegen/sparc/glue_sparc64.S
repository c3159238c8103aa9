/* The glue between generated code and the rest of the system, on SPARC V9:
   routines that run with the stream's register conventions rather than the
   calling convention (entering a stream at a label, ending a run from any
   depth, links inside a stream, unwinding after a fault), two range-checked
   conversions and a comparison that answer through the condition codes,
   and a block fill.

   The registers a stream's window holds: %l0 = 0x8000000000000000,
   %l1 = its context, %l4 = data base + 4096, %l5 = constant pool + 4096.
   Only %g1 is used as scratch among the globals: %g2 to %g7 are left as
   they were.

   Leaving frames behind: a routine that continues in an older frame F
   opens a window of its own, writes every window to its frame (flushw),
   takes F as its stack pointer and reads the window saved at F back. The
   window then is the one that ran in F; a later restore fills the caller's
   window from its frame pointer as usual. */
#include "../context_offsets.h"

#define BIAS 2047
#define WINDOW 176

/* Reads the window saved at %sp back, all but %l0, %l1, %l4 and %l5 (the
   stream's fixed registers, set by STREAM_REGISTERS from the context in
   %l1). %l3 last: it may hold the frame until then. */
#define READ_WINDOW                              \
        ldx     [%sp + BIAS + 16], %l2;          \
        ldx     [%sp + BIAS + 48], %l6;          \
        ldx     [%sp + BIAS + 56], %l7;          \
        ldx     [%sp + BIAS + 64], %i0;          \
        ldx     [%sp + BIAS + 72], %i1;          \
        ldx     [%sp + BIAS + 80], %i2;          \
        ldx     [%sp + BIAS + 88], %i3;          \
        ldx     [%sp + BIAS + 96], %i4;          \
        ldx     [%sp + BIAS + 104], %i5;         \
        ldx     [%sp + BIAS + 112], %i6;         \
        ldx     [%sp + BIAS + 120], %i7;         \
        ldx     [%sp + BIAS + 24], %l3

#define STREAM_REGISTERS                         \
        ldx     [%l1 + WGC_DATA_BASE], %l4;      \
        ldx     [%l1 + WGC_CONSTANT_BASE], %l5;  \
        sethi   %hi(0x80000000), %l0;            \
        sllx    %l0, 32, %l0

/* With the context in %l1: the link stack emptied, and the stream's own
   window, in its entry frame, made the current one. */
#define TO_ENTRY_FRAME                           \
        ldx     [%l1 + WGC_LINK_BASE], %l2;      \
        stx     %g0, [%l1 + WGC_LINK_DEPTH];     \
        stx     %l2, [%l1 + WGC_LINK_POINTER];   \
        ldx     [%l1 + WGC_ENTRY_FRAME], %l3;    \
        mov     %l3, %sp;                        \
        READ_WINDOW;                             \
        STREAM_REGISTERS

        .text

/* hghgoto(context, target): continues at target in the frame of the
   newest open link, or in the stream's own frame when none is open. */
        .align  32
        .globl  hghgoto
        .type   hghgoto, #function
hghgoto:
        save    %sp, -WINDOW, %sp
        flushw
        mov     %i1, %g1
        mov     %i0, %l1
        ldx     [%l1 + WGC_LINK_DEPTH], %l2
        brlez,pt %l2, 1f
         ldx    [%l1 + WGC_ENTRY_FRAME], %l3
        ldx     [%l1 + WGC_LINK_POINTER], %l3
        ldx     [%l3 - 8], %l3
1:      mov     %l3, %sp
        READ_WINDOW
        STREAM_REGISTERS
        jmp     %g1
         nop
        .size   hghgoto, .-hghgoto

/* hggoto(handle, target): hghgoto for the client, through its handle. */
        .align  32
        .globl  hggoto
        .type   hggoto, #function
hggoto:
        ba,pt   %xcc, hghgoto
         ldx    [%o0 + WGC_CODEPARM_CONTEXT], %o0
        .size   hggoto, .-hggoto

/* hghstop(context, code): ends the run: continues at the stop code in the
   stream's own frame with %i0 = code, the link stack emptied. */
        .align  32
        .globl  hghstop
        .type   hghstop, #function
hghstop:
        save    %sp, -WINDOW, %sp
        flushw
        sra     %i1, 0, %g1
        mov     %i0, %l1
        TO_ENTRY_FRAME
        mov     %g1, %i0
        ldx     [%l1 + WGC_STOP_ADDRESS], %g1
        jmp     %g1
         nop
        .size   hghstop, .-hghstop

/* hgstop(handle, code): hghstop for the client. */
        .align  32
        .globl  hgstop
        .type   hgstop, #function
hgstop:
        ba,pt   %xcc, hghstop
         ldx    [%o0 + WGC_CODEPARM_CONTEXT], %o0
        .size   hgstop, .-hgstop

/* vvgresetr(context), called by RESET_: empties the link stack and returns
   to the caller's return address + 8 in the stream's own frame. */
        .align  32
        .globl  vvgresetr
        .type   vvgresetr, #function
vvgresetr:
        save    %sp, -WINDOW, %sp
        flushw
        add     %i7, 8, %g1
        mov     %i0, %l1
        TO_ENTRY_FRAME
        jmp     %g1
         nop
        .size   vvgresetr, .-vvgresetr

/* vgrlink, called by LINK_ in the stream's window with the target in %i5:
   pushes {address of the call, %sp} and jumps to the target. Growing the
   stack takes a window of its own; a stack that cannot be had ends the run
   (the growth routine's code, or RC_CG_NO_LINK_STACK when the stream was
   opened without one). The growth path
   re-reads the depth, which was not yet raised. */
        .align  32
        .globl  vgrlink
        .type   vgrlink, #function
vgrlink:
        ldx     [%l1 + WGC_LINK_DEPTH], %o0
        ldx     [%l1 + WGC_LINK_CAPACITY], %o1
        cmp     %o0, %o1
        bge,pn  %xcc, 2f
         nop
1:      add     %o0, 1, %o0
        stx     %o0, [%l1 + WGC_LINK_DEPTH]
        ldx     [%l1 + WGC_LINK_POINTER], %o1
        stx     %o7, [%o1]
        stx     %sp, [%o1 + 8]
        add     %o1, 16, %o1
        jmp     %i5
         stx    %o1, [%l1 + WGC_LINK_POINTER]
2:      mov     %l1, %o0
        save    %sp, -WINDOW, %sp
        call    zyn_link_push_room
         mov    %i0, %o0
        brz,pt  %o0, 3f
         nop
        mov     %o0, %o1
        call    hghstop
         mov    %i0, %o0
3:      restore
        ba,pt   %xcc, 1b
         ldx    [%l1 + WGC_LINK_DEPTH], %o0
        .size   vgrlink, .-vgrlink

/* hglink(handle, label) -> 0: runs the stream's code at label as a linked
   subroutine from outside the stream, in a window of the stream's frame
   size; the RET_ that ends it lands on the return below. */
        .align  32
        .globl  hglink
        .type   hglink, #function
hglink:
        ldx     [%o0 + WGC_CODEPARM_CONTEXT], %o0
        ldsw    [%o0 + WGC_FRAME_SIZE], %g1
        save    %sp, %g1, %sp
        mov     %i0, %l1
        call    zyn_link_push_room
         mov    %l1, %o0
        brnz,pn %o0, 9f
         nop
        ldx     [%l1 + WGC_LINK_DEPTH], %l2
        add     %l2, 1, %l2
        stx     %l2, [%l1 + WGC_LINK_DEPTH]
        ldx     [%l1 + WGC_LINK_POINTER], %l3
7:      rd      %pc, %l6
        add     %l6, 8f - 7b - 8, %l6
        stx     %l6, [%l3]
        stx     %sp, [%l3 + 8]
        add     %l3, 16, %l3
        stx     %l3, [%l1 + WGC_LINK_POINTER]
        STREAM_REGISTERS
        jmp     %i1
         nop
8:      ret
         restore %g0, 0, %o0
9:      ret
         restore %o0, 0, %o0
        .size   hglink, .-hglink

/* vvgresume: not called but resumed at, by the exception path: continues
   the running task's stream at resume_at as hghgoto does. */
        .align  32
        .globl  vvgresume
        .type   vvgresume, #function
vvgresume:
        save    %sp, -WINDOW, %sp
        call    zyn_resume_address
         nop
        mov     %o0, %l2
        call    zyn_running_stream
         nop
        call    hghgoto
         mov    %l2, %o1
        .size   vvgresume, .-vvgresume

/* vvgcvlr(&double), vvgcvir(&double): the value converted to a 64-bit or
   32-bit integer in %f6, condition codes cleared. A value outside the
   target's range (compared exactly: 2^63 is above the largest long) sets
   the 64-bit overflow condition (cmp %g0, %l0) and leaves the nearest
   integer of the width in %f6, never what %f6 held before. */
/* One range-checked conversion: `name` converts with `convert` when the
   value lies within the range; `above` is the branch on a value beyond its
   upper end `max`, `load` puts the limits `highest` and `lowest` into %f6. */
        .macro  RANGE_CHECKED name, max, min, above, convert, load, highest, lowest
        .align  32
        .globl  \name
        .type   \name, #function
\name:
        ldd     [%o0], %f8
1:      rd      %pc, %o1
        ldd     [%o1 + \max - 1b], %f10
        fcmpd   %fcc0, %f8, %f10
        \above,pn %fcc0, 3f
         nop
        ldd     [%o1 + \min - 1b], %f10
        fcmpd   %fcc0, %f8, %f10
        fbl,pn  %fcc0, 4f
         nop
        \convert %f8, %f6
        retl
         wr     %g0, 0, %ccr
3:      \load   [%o1 + \highest - 1b], %f6
        retl
         cmp    %g0, %l0
4:      \load   [%o1 + \lowest - 1b], %f6
        retl
         cmp    %g0, %l0
        .size   \name, .-\name
        .endm

        RANGE_CHECKED vvgcvlr, .Lmax64, .Lmin64, fbge, fdtox, ldd, .Lhighest64, .Llowest64
        RANGE_CHECKED vvgcvir, .Lmax32, .Lmin32, fbg, fdtoi, ld, .Lhighest32, .Llowest32

        .align  8
.Lmax64: .xword 0x43E0000000000000      /* 2^63: the first double above the range */
.Lmin64: .xword 0xC3E0000000000000      /* -2^63 */
.Lmax32: .xword 0x41DFFFFFFFC00000      /* 2147483647 */
.Lmin32: .xword 0xC1E0000000000000      /* -2147483648 */
.Lhighest64: .xword 0x7FFFFFFFFFFFFFFF
.Llowest64: .xword 0x8000000000000000
.Lhighest32: .word 0x7FFFFFFF
.Llowest32: .word 0x80000000

/* vvgcmpr(&a, &b): the integer condition codes as for a signed comparison
   of a with b. A missing value (top 16 bits all ones) is below every
   number; of two missing values the larger pattern is the smaller; two
   numbers compare as doubles, unordered as equal. */
        .align  32
        .globl  vvgcmpr
        .type   vvgcmpr, #function
vvgcmpr:
        ldx     [%o0], %o2
        ldx     [%o1], %o3
        srax    %o2, 48, %o4
        srax    %o3, 48, %o5
        cmp     %o4, -1
        be,pn   %xcc, 1f
         cmp    %o5, -1
        be,pn   %xcc, .Lgreater
         nop
        ldd     [%o0], %f8
        ldd     [%o1], %f10
        fcmpd   %fcc0, %f8, %f10
        fbl,pn  %fcc0, .Lless
         nop
        fbg,pn  %fcc0, .Lgreater
         nop
        retl
         cmp    %g0, %g0
1:      bne,pn  %xcc, .Lless
         nop
        retl
         cmp    %o3, %o2
.Lless:
        retl
         cmp    %g0, 1
.Lgreater:
        retl
         cmp    %g0, -1
        .size   vvgcmpr, .-vvgcmpr

/* vvgsmearr(count, destination, pattern): the pattern into 256-byte blocks
   until the count is covered (one block at least). Generated code may
   enter part-way through the 32 stores. */
        .align  32
        .globl  vvgsmearr
        .type   vvgsmearr, #function
vvgsmearr:
        stx     %o2, [%o1 + 0]
        stx     %o2, [%o1 + 8]
        stx     %o2, [%o1 + 16]
        stx     %o2, [%o1 + 24]
        stx     %o2, [%o1 + 32]
        stx     %o2, [%o1 + 40]
        stx     %o2, [%o1 + 48]
        stx     %o2, [%o1 + 56]
        stx     %o2, [%o1 + 64]
        stx     %o2, [%o1 + 72]
        stx     %o2, [%o1 + 80]
        stx     %o2, [%o1 + 88]
        stx     %o2, [%o1 + 96]
        stx     %o2, [%o1 + 104]
        stx     %o2, [%o1 + 112]
        stx     %o2, [%o1 + 120]
        stx     %o2, [%o1 + 128]
        stx     %o2, [%o1 + 136]
        stx     %o2, [%o1 + 144]
        stx     %o2, [%o1 + 152]
        stx     %o2, [%o1 + 160]
        stx     %o2, [%o1 + 168]
        stx     %o2, [%o1 + 176]
        stx     %o2, [%o1 + 184]
        stx     %o2, [%o1 + 192]
        stx     %o2, [%o1 + 200]
        stx     %o2, [%o1 + 208]
        stx     %o2, [%o1 + 216]
        stx     %o2, [%o1 + 224]
        stx     %o2, [%o1 + 232]
        stx     %o2, [%o1 + 240]
        stx     %o2, [%o1 + 248]
        subcc   %o0, 256, %o0
        bg,pt   %xcc, vvgsmearr
         add    %o1, 256, %o1
        retl
         nop
        .size   vvgsmearr, .-vvgsmearr

        .section .note.GNU-stack, "", @progbits
