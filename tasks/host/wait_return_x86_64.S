// wtgwait's entry on x86_64. A wait that switched tasks returns in another
// task, to a caller the processor's return predictor does not hold (it
// holds the calls of the task that ran before), so that return was
// mispredicted at every switch and cost more than the rest of the switch.
// After a switch the entry goes back to its caller through an indirect
// jump instead, which the branch predictor learns per call site. Without
// a switch it returns plainly: the predictor is right then, and a jump
// would leave it one entry off for the caller's own returns.
//
// int32_t wtgwait(int32_t *index, int32_t needed, int32_t count, ECB **vector)
// calls uint64_t zyn_wait_for_ecbs(same arguments): the return code in the
// low half, non-zero in the high half when the task was switched away.
// The entry keeps a frame record, so stack walks see the caller.
        .text
        .globl  wtgwait
        .type   wtgwait, @function
wtgwait:
        .cfi_startproc
        pushq   %rbp
        .cfi_def_cfa_offset 16
        .cfi_offset %rbp, -16
        movq    %rsp, %rbp
        .cfi_def_cfa_register %rbp
        call    zyn_wait_for_ecbs
        popq    %rbp
        .cfi_def_cfa %rsp, 8
        movq    %rax, %rcx
        shrq    $32, %rcx
        jnz     1f
        ret
1:
        popq    %rcx
        .cfi_def_cfa_offset 0
        .cfi_register %rip, %rcx
        jmp     *%rcx
        .cfi_endproc
        .size   wtgwait, .-wtgwait

        .section .note.GNU-stack,"",@progbits
