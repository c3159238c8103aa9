// A stand-in for the work library's member routines that memory files
// spill through: each member is a real file in a temporary WORK directory,
// read and written a page at a time through page-buffer blocks as the
// library keeps them. Knobs make single steps fail.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libio_services.h"

namespace memfiletest {

struct FakeLibrary {
  std::string directory;  // where members live
  MemberPageSizes sizes{1024, 32768, 4096, 4096, 1024};
  int32_t fail_vfout = 0, fail_open = 0, fail_reopen = 0, fail_cnob = 0, fail_close = 0;
  int opens = 0, closes = 0, reads = 0, reserves = 0, write_backs = 0;
  std::vector<std::string> calls;  // routine names in order
  int64_t buffers_now = 0;         // buffers of the open member
  std::vector<std::string> files;  // member files made, in order
};

// The one library of the running test (null: every call fails).
extern FakeLibrary *library;

// Contents of a member file as the library last wrote it.
std::string member_bytes(const std::string &path);

}  // namespace memfiletest
