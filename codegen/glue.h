// The glue routines of generated code (sparc/glue_*.S) and the C++ they
// call. On SPARC they run with the stream's register conventions; on
// other processors the addresses exist for emitted code to embed, and the
// client's goto, link and stop answer RC_NOT_AVAILABLE.
#pragma once
#include <cstdint>

#include "context.h"

struct codeparm;

extern "C" {

// Entering and leaving a stream (none of the goto and stop routines return).
void hghgoto(WgContext *context, void *target);
int32_t hggoto(codeparm *handle, void *target);
void hghstop(WgContext *context, int32_t code);
int32_t hgstop(codeparm *handle, int32_t code);
// Runs the stream's code at `label` as a linked subroutine: 0 once its RET_
// comes back, or the code of a link stack that cannot be had.
int32_t hglink(codeparm *handle, void *label);

// Code addresses, reached by call from generated code (or, vvgresume, as an
// interrupted program counter); their contracts are in the assembler source.
void vvgresume(void);
void vgrlink(void);
void vvgresetr(void);
void vvgcvlr(void);
void vvgcvir(void);
void vvgcmpr(void);
void vvgsmearr(void);

// Where vvgresume continues the running stream.
extern void *resume_at;
void *zyn_resume_address(void);

// Grows the link stack of a stream opened with WGXLINK or WGLNKRET: the
// first call takes 128 entries from the stream's link pool (RC_NOMEM when
// it cannot), later ones double the capacity; a reallocation that fails
// ends the run with RC_CG_LINK_GROWTH. Without those flags nothing is done.
int32_t vvgexpand(WgContext *context);
// Room for one more link entry: 0, or the code that refuses the push
// (vvgexpand's, or RC_CG_NO_LINK_STACK for a stream without a stack).
int32_t zyn_link_push_room(WgContext *context);

// Exact byte moves for clients: 4 to 12 bytes from source to destination.
void vmg4(const void *source, void *destination);
void vmg5(const void *source, void *destination);
void vmg6(const void *source, void *destination);
void vmg7(const void *source, void *destination);
void vmg8(const void *source, void *destination);
void vmg9(const void *source, void *destination);
void vmg10(const void *source, void *destination);
void vmg11(const void *source, void *destination);
void vmg12(const void *source, void *destination);

}  // extern "C"
