/* hidmand on sparc64: the demand loader that every slot of the demand-load
   vector holds. A stub jumped here in place of the routine, with the
   caller's arguments in place and the call tag in %g1. The register window
   keeps %o0-%o5 and %o7 (as %i0-%i5, %i7); the floating-point argument
   registers %f0-%f31 are saved in the frame; the caller's stack arguments
   lie above this frame and are not touched. vi_demand_load loads the
   destination and answers the routine; the window is given back in the
   delay slot of the jump, so the routine sees the caller's registers and
   returns straight to the caller. */
        .text
        .align  32
        .globl  hidmand
        .type   hidmand, #function
hidmand:
        save    %sp, -(176 + 128), %sp
        std     %f0, [%sp + 2047 + 176]
        std     %f2, [%sp + 2047 + 184]
        std     %f4, [%sp + 2047 + 192]
        std     %f6, [%sp + 2047 + 200]
        std     %f8, [%sp + 2047 + 208]
        std     %f10, [%sp + 2047 + 216]
        std     %f12, [%sp + 2047 + 224]
        std     %f14, [%sp + 2047 + 232]
        std     %f16, [%sp + 2047 + 240]
        std     %f18, [%sp + 2047 + 248]
        std     %f20, [%sp + 2047 + 256]
        std     %f22, [%sp + 2047 + 264]
        std     %f24, [%sp + 2047 + 272]
        std     %f26, [%sp + 2047 + 280]
        std     %f28, [%sp + 2047 + 288]
        std     %f30, [%sp + 2047 + 296]
        call    vi_demand_load
         srl    %g1, 0, %o0
        mov     %o0, %g1
        ldd     [%sp + 2047 + 176], %f0
        ldd     [%sp + 2047 + 184], %f2
        ldd     [%sp + 2047 + 192], %f4
        ldd     [%sp + 2047 + 200], %f6
        ldd     [%sp + 2047 + 208], %f8
        ldd     [%sp + 2047 + 216], %f10
        ldd     [%sp + 2047 + 224], %f12
        ldd     [%sp + 2047 + 232], %f14
        ldd     [%sp + 2047 + 240], %f16
        ldd     [%sp + 2047 + 248], %f18
        ldd     [%sp + 2047 + 256], %f20
        ldd     [%sp + 2047 + 264], %f22
        ldd     [%sp + 2047 + 272], %f24
        ldd     [%sp + 2047 + 280], %f26
        ldd     [%sp + 2047 + 288], %f28
        ldd     [%sp + 2047 + 296], %f30
        jmp     %g1
         restore
        .size   hidmand, . - hidmand
        .section .note.GNU-stack, "", @progbits
