// The code-generation context `WgContext`: everything one code stream's
// generation and run keep. Only the icode reader's part exists so far; the
// fields that generated code, the glue and the exception handler read join
// it with the code-stream services, at offsets those pieces then share.
#pragma once
#include <cstdint>

#include "codegen_icode.h"

struct MemFile;

extern "C" {

// Where the reader stands in the client's icode memory file. Invariants:
// 0 <= left_in_page < per_page once a page is held; `next` points at the
// next record of the held page while left_in_page > 0; `left` counts the
// instructions of the pages not yet fetched.
struct IcodeReader {
  MemFile *file;         // page-mode memory file holding the stream
  int64_t left;          // instructions not yet handed out, beyond the held page
  int64_t per_page;      // records per page: page size / 40, rounded down
  int64_t left_in_page;  // records of the held page not yet handed out
  Icode *next;           // next record of the held page
};

struct WgContext {
  IcodeReader icode;
};

// Hands out the next instruction in *record (left null when the stream is
// exhausted): 0, or the memory file's failure code as it gave it.
int32_t vgnexti(WgContext *context, Icode **record);

}  // extern "C"

namespace zyn::codegen {

// Binding's part of the reader: positions `file` at page 1 and sets the
// counters for `count` instructions in pages of `page_size` bytes. A page
// size below one record or above the file's own pages, or a negative count,
// is refused (RC_INVALID_VALUE); the memory file's positioning code is
// passed on.
int32_t start_icode(WgContext *context, MemFile *file, int64_t count, int64_t page_size);

// True when the reader's invariants hold.
bool icode_reader_sane(const IcodeReader &reader);

}  // namespace zyn::codegen
