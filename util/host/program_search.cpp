// Finding the program of a child along PATH, with the execute test made on
// the first file that exists. Names that do not fit the 2,048-byte path
// buffers are refused rather than cut, so that a cut name can never start
// another program than the one asked for. Its own archive member, so that
// a stand-in may link it with the child start alone.
#include <sys/stat.h>

#include <cstring>

#include "rc_util.h"
#include "util_child_start.h"

namespace zyn::util {

namespace {

constexpr mode_t kAnyExecuteBit = S_IXUSR | S_IXGRP | S_IXOTH;  // 0x49

int32_t executable(const char *file) {
  struct stat st {};
  if (stat(file, &st) != 0) return -1;  // not there: the search goes on
  if (S_ISDIR(st.st_mode) || (st.st_mode & kAnyExecuteBit) == 0) return 0;
  return 1;
}

}  // namespace

int32_t find_program(const char *program, const char *path, char *found) {
  const size_t length = strlen(program);
  if (length >= static_cast<size_t>(kProgramPathBuffer)) return WZ_PROGRAM_NOT_FOUND;
  if (program[0] == '/') {
    memcpy(found, program, length + 1);
    return executable(found) == 1 ? 0 : WZ_PROGRAM_NOT_FOUND;
  }
  // An unset PATH gives one candidate, as an empty element does: "/" and the name.
  const char *element = path ? path : "";
  for (;;) {
    const char *end = strchr(element, ':');
    const size_t element_length = end ? static_cast<size_t>(end - element) : strlen(element);
    if (element_length + 1 + length < static_cast<size_t>(kProgramPathBuffer)) {
      memcpy(found, element, element_length);
      found[element_length] = '/';
      memcpy(found + element_length + 1, program, length + 1);
      const int32_t state = executable(found);
      if (state >= 0) return state == 1 ? 0 : WZ_PROGRAM_NOT_FOUND;
    }
    if (!end) return WZ_PROGRAM_NOT_FOUND;
    element = end + 1;
  }
}

}  // namespace zyn::util
