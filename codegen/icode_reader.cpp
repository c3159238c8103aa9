// Reading the icode stream page by page (vgnexti), and the sizes of the
// icode types (vgsizof).
#include <algorithm>

#include "context.h"
#include "memory_files.h"
#include "rc_common.h"

namespace zyn::codegen {

int32_t start_icode(WgContext *context, MemFile *file, int64_t count, int64_t page_size) {
  if (page_size < kIcodeBytes || count < 0) return RC_INVALID_VALUE;
  if (int32_t rc = wmpoint(file, 1)) return rc;
  // Records are read in place from the page buffers wmwrite hands out: a
  // page size beyond the file's own would read past each buffer.
  if (page_size > file->page_length) return RC_INVALID_VALUE;
  context->icode = IcodeReader{file, count, page_size / kIcodeBytes, 0, nullptr};
  return 0;
}

bool icode_reader_sane(const IcodeReader &r) {
  if (r.left < 0 || r.left_in_page < 0) return false;
  if (r.left_in_page > 0 && (r.next == nullptr || r.left_in_page >= r.per_page)) return false;
  return r.per_page > 0 || (r.left == 0 && r.left_in_page == 0);
}

}  // namespace zyn::codegen

extern "C" {

int32_t vgnexti(WgContext *context, Icode **record) {
  IcodeReader &r = context->icode;
  *record = nullptr;
  if (r.left_in_page > 0) {
    *record = r.next++;
    --r.left_in_page;
    return 0;
  }
  if (r.left == 0) return 0;
  // A reader set up without a whole record per page would fetch pages
  // forever without handing anything out.
  if (r.per_page <= 0) return RC_INVALID_VALUE;
  void *page = nullptr;
  if (int32_t rc = wmwrite(r.file, &page, 1)) return rc;
  const int64_t n = std::min(r.left, r.per_page);
  r.left -= n;
  auto *first = static_cast<Icode *>(page);
  *record = first;
  r.next = first + 1;
  r.left_in_page = n - 1;
  return 0;
}

int32_t vgsizof(int32_t type) {
  switch (type) {
    case WG_PTR: case WG_DOUBLE: case WG_LABEL: case WG_LONG: return 8;
    case WG_INT: return 4;
    case WG_SHORT: return 2;
    case WG_BYTE: return 1;
    default: return 0;  // char, charv, void, area and unknown codes
  }
}

}  // extern "C"
