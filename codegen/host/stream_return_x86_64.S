// vvgretrc on x86_64: generated code runs only on SPARC, so no stream's
// task can be resumed here; reaching it is a fault that traps at once.
        .text
        .globl  vvgretrc
        .type   vvgretrc, @function
vvgretrc:
        ud2
        .size   vvgretrc, .-vvgretrc

        .section .note.GNU-stack,"",@progbits
