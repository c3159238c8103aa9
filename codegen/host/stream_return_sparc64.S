/* vvgretrc on sparc64: where the exception handler resumes a task whose
   stream's callback answered a positive code. Reached in whatever register
   window the fault left, it ends the running task's stream with the code
   kept in gl_ret_rc: every window is written to its frame, the stream's
   own window (the one whose %sp the prolog stored as the entry frame) is
   read back from that frame's save area, and the stream leaves through
   its stop code (ret; restore %i0, 0, %o0) with %i0 = the code and
   %l1 = the context. The restore of the stop code fills the caller's
   window from the stream's %fp, so the run returns to vgexec normally.
   %g1 and %g4 are scratch registers of the calling convention. */
#include "../context_offsets.h"

        .text
        .align  32
        .globl  vvgretrc
        .type   vvgretrc, #function
vvgretrc:
        save    %sp, -176, %sp
        call    zyn_stream_return_code
         nop
        mov     %o0, %l0
        call    zyn_running_stream
         nop
        mov     %o0, %g1
        mov     %l0, %g4
        flushw
        ldx     [%g1 + WGC_ENTRY_FRAME], %sp
        ldx     [%sp + 2047 + 0], %l0
        ldx     [%sp + 2047 + 8], %l1
        ldx     [%sp + 2047 + 16], %l2
        ldx     [%sp + 2047 + 24], %l3
        ldx     [%sp + 2047 + 32], %l4
        ldx     [%sp + 2047 + 40], %l5
        ldx     [%sp + 2047 + 48], %l6
        ldx     [%sp + 2047 + 56], %l7
        ldx     [%sp + 2047 + 64], %i0
        ldx     [%sp + 2047 + 72], %i1
        ldx     [%sp + 2047 + 80], %i2
        ldx     [%sp + 2047 + 88], %i3
        ldx     [%sp + 2047 + 96], %i4
        ldx     [%sp + 2047 + 104], %i5
        ldx     [%sp + 2047 + 112], %i6
        ldx     [%sp + 2047 + 120], %i7
        sra     %g4, 0, %i0
        mov     %g1, %l1
        ldx     [%l1 + WGC_STOP_ADDRESS], %g1
        jmp     %g1
         nop
        .size   vvgretrc, .-vvgretrc

        .section .note.GNU-stack, "", @progbits
