// Code memory of a stream: sizing and obtaining it at bind, the room check
// before each icode instruction, sealing the code when generation ends,
// giving everything back at close, and the performance collector's
// profiling listing.
#pragma once
#include <cstdint>

#include "context.h"

extern "C" {
// Set once any stream's block exceeds 1 MiB: label branches take their far form.
extern int32_t bigmamacode;
// Running stream number: names streams "CodeStream_%d".
extern int32_t cgstream;

int32_t hggtmem(WgContext *context);
// The buffer while more than `need` bytes remain after the next-code
// address, else (after the two-line message in the owner's log) null.
WgCodeBuffer *vg_check_buffer(WgContext *context, WgCodeBuffer *buffer, int64_t need);
int32_t hgrlsmem(WgContext *context);
int32_t hgfrmem(WgContext *context);
void callvgdebug(WgContext *context, int64_t instruction);
void genlineno(WgContext *context, uint32_t operation, int64_t bytes);
}

namespace zyn::codegen {

// The factor of ZYN_WG_FACTOR: unset or 0 gives 2.0; clamped to [1, 10].
double wg_factor();

// The offset G of the code and the block size R for these figures (see
// hggtmem), `page` a power of two.
struct CodeSizes {
  uint64_t front;  // G
  uint64_t total;  // R
};
CodeSizes code_sizes(int64_t statements, int64_t data_bytes, int64_t estimate, uint64_t page, int32_t wg_flags,
                     double factor);

// The worst case of code the next instruction can take: its row of icsizet
// for its type, the marker word when one goes before it, and the fixed
// stop that closes every stream.
int64_t worst_case_bytes(const WgContext *context, const Icode &instruction);

// The page size code memory is laid out in: the memory manager's, at least
// the host's.
uint64_t code_page_size();

// Profiling listing hooks of the prolog: starts a stream's listing, and
// names the part of the prolog about to be written.
void profile_start(WgContext *context);
void profile_part(WgContext *context, const char *title, const uint8_t *part);
// The listing's code offset follows what was written (end of the prolog).
void profile_follow(WgContext *context);

// Bytes of the fixed stop that ends every stream (mov 0, %i0; ret; restore).
constexpr int64_t kFixedStopBytes = 12;

}  // namespace zyn::codegen
