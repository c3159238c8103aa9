// The register swap of context mode on x86_64: saves the callee-saved
// registers and the floating-point control words on the running stack,
// stores the stack pointer and resumes another stack the same way. No
// system call: the signal mask belongs to the thread, not to a task.
        .text

// void zyn_context_swap(void *save, void *load): each area starts with the
// saved stack pointer of its context.
        .globl  zyn_context_swap
        .hidden zyn_context_swap
        .type   zyn_context_swap, @function
zyn_context_swap:
        .cfi_startproc
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        subq    $8, %rsp
        stmxcsr (%rsp)
        fnstcw  4(%rsp)
        movq    %rsp, %rax
        movq    %rsp, (%rdi)
        movq    (%rsi), %rsp
        // MXCSR is loaded whatever it holds: reading back the word
        // stmxcsr has just stored, to compare it, waits for that store and
        // cost more than the load it would spare. The x87 word is read back
        // without that wait and fldcw is the dearer load, so it is loaded
        // only when it differs from the one saved.
        ldmxcsr (%rsp)
        movzwl  4(%rsp), %ecx
        cmpw    %cx, 4(%rax)
        jne     2f
1:
        addq    $8, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        ret
2:
        fldcw   4(%rsp)
        jmp     1b
        .cfi_endproc
        .size   zyn_context_swap, .-zyn_context_swap

// void zyn_x86_64_jump(void *load_sp): resumes a stack, abandoning this one.
        .globl  zyn_x86_64_jump
        .hidden zyn_x86_64_jump
        .type   zyn_x86_64_jump, @function
zyn_x86_64_jump:
        .cfi_startproc
        movq    %rdi, %rsp
        ldmxcsr (%rsp)
        fldcw   4(%rsp)
        addq    $8, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        ret
        .cfi_endproc
        .size   zyn_x86_64_jump, .-zyn_x86_64_jump

// First code of a new context, reached by the swap's return: %r12 holds
// the start routine and %rbx its argument. The start routine never returns.
        .globl  zyn_x86_64_begin
        .hidden zyn_x86_64_begin
        .type   zyn_x86_64_begin, @function
zyn_x86_64_begin:
        .cfi_startproc
        .cfi_undefined rip
        movq    %rbx, %rdi
        callq   *%r12
        ud2
        .cfi_endproc
        .size   zyn_x86_64_begin, .-zyn_x86_64_begin

        .section .note.GNU-stack, "", @progbits
