// The work library's member routines that memory files spill through, for
// the code generator's tests over a bare task manager (no supervisor, so no
// library I/O): each member is a real file in a scratch directory, read and
// written a page at a time through page-buffer blocks as the library keeps
// them, and page lengths as small as one icode record, which no real
// library allows. The memory files' own tests run on library I/O.
#pragma once
#include <cstdint>
#include <string>

#include "libio_services.h"

namespace cgtest {

struct WorkLibraryDouble {
  std::string directory;  // where members live
  MemberPageSizes sizes{1024, 32768, 4096, 4096, 1024};
  int32_t fail_open = 0;  // non-zero: wcopen answers it
  int opens = 0;
};

// The one library of the running test (null: every call fails).
extern WorkLibraryDouble *work_library;

}  // namespace cgtest
