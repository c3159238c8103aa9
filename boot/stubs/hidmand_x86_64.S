/* hidmand on x86_64: the demand loader that every slot of the demand-load
   vector holds. A stub jumped here in place of the routine, with the
   caller's arguments in place and the call tag in %r11. Every argument
   register (%rdi, %rsi, %rdx, %rcx, %r8, %r9, %rax with the vector-register
   count of a variadic call, %xmm0-%xmm7) is kept across vi_demand_load,
   which loads the destination and answers the routine; the stack arguments
   lie above the return address and are not touched. Then it jumps to the
   routine as if the caller had called it. */
        .text
        .p2align 4
        .globl  hidmand
        .type   hidmand, @function
hidmand:
        pushq   %rbp
        movq    %rsp, %rbp
        subq    $192, %rsp              /* 7 words and 8 xmm registers, 16-aligned */
        movq    %rdi, 0(%rsp)
        movq    %rsi, 8(%rsp)
        movq    %rdx, 16(%rsp)
        movq    %rcx, 24(%rsp)
        movq    %r8, 32(%rsp)
        movq    %r9, 40(%rsp)
        movq    %rax, 48(%rsp)
        movdqu  %xmm0, 64(%rsp)
        movdqu  %xmm1, 80(%rsp)
        movdqu  %xmm2, 96(%rsp)
        movdqu  %xmm3, 112(%rsp)
        movdqu  %xmm4, 128(%rsp)
        movdqu  %xmm5, 144(%rsp)
        movdqu  %xmm6, 160(%rsp)
        movdqu  %xmm7, 176(%rsp)
        movl    %r11d, %edi
        call    vi_demand_load@PLT
        movq    %rax, %r11
        movq    0(%rsp), %rdi
        movq    8(%rsp), %rsi
        movq    16(%rsp), %rdx
        movq    24(%rsp), %rcx
        movq    32(%rsp), %r8
        movq    40(%rsp), %r9
        movq    48(%rsp), %rax
        movdqu  64(%rsp), %xmm0
        movdqu  80(%rsp), %xmm1
        movdqu  96(%rsp), %xmm2
        movdqu  112(%rsp), %xmm3
        movdqu  128(%rsp), %xmm4
        movdqu  144(%rsp), %xmm5
        movdqu  160(%rsp), %xmm6
        movdqu  176(%rsp), %xmm7
        leave
        jmp     *%r11
        .size   hidmand, . - hidmand
        .section .note.GNU-stack, "", @progbits
