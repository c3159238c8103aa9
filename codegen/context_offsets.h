/* Byte offsets of the WgContext fields that generated code, the glue and
   the exception handler reach through %l1. Plain defines so that assembler
   sources can include this header too; context.h checks each against the
   C++ record. All lie within a 13-bit immediate of the context's address. */
#pragma once

#define WGC_SAVE_INSTRUCTION 0   /* address of the prolog's save */
#define WGC_DATA_BASE 8          /* data area; raised by 4096 after binding */
#define WGC_ENTRY_FRAME 16       /* %sp of the stream's own frame */
#define WGC_LINK_DEPTH 24
#define WGC_LINK_POINTER 32      /* next free link-stack entry */
#define WGC_LINK_BASE 40
#define WGC_LINK_CAPACITY 48
#define WGC_FRAME_SIZE 56        /* int32, negative, a multiple of 16 */
#define WGC_STOP_ADDRESS 64
#define WGC_ENTRY_ADDRESS 72
#define WGC_RESUME_PC 80
#define WGC_INFO 88              /* double left by the callback */
#define WGC_CALLBACK 96
#define WGC_TARGET 104           /* label address left by the callback */
#define WGC_USER_DATA 112
#define WGC_CONSTANT_BASE 120    /* constant pool plus 4096 */
#define WGC_OWNER 128
#define WGC_CODE_BUFFERS 136     /* the first code buffer {next, start, end, ...} */
#define WGC_CODE_MEMORY 176
#define WGC_OPEN_FLAGS 184
#define WGC_NEXT_CODE 192
#define WGC_CONVERSION 200       /* 64-bit scratch between integer and double registers */
#define WGC_DOUBLE_ZERO 208
#define WGC_PREVIOUS_STREAM 216
#define WGC_MISSING_CODE 224
#define WGC_EMIT 232             /* generation time only */
#define WGC_RESUME_PATCH 240     /* generation time only */
#define WGC_STATEMENT_ID 248     /* generation time only */

/* The bias of the data base and the constant pool base in %l4 and %l5. */
#define WGC_BASE_BIAS 4096
/* The handle's context word, read by the prolog. */
#define WGC_CODEPARM_CONTEXT 8
