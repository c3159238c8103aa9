// The path routines' working parts, shared by the path files of the host
// layer and the logical names: they write into buffers the caller gives and
// allocate nothing.
#pragma once
#include <cstdint>

#include "extio_services.h"
#include "memory_pool.h"

namespace zyn::extio {

// Expands one name (hx_expand_path's steps 1 to 4) in the scratch block:
// the result, NUL-terminated, is in b->buffers[1]. 0 or the expansion's
// error. The text must lie outside buffers 0, 1 and 4 (else -1).
int32_t expand_in_scratch(const char *text, int32_t length, HostTaskBlock *b, int32_t *out_length);

// Joins a directory, a name and an extension into `out` (room for 1,024
// bytes, NUL included): 0 or 4100 (kHxNameTooLong).
int32_t build_path_into(const char *directory, int32_t directory_length, const char *name, int32_t name_length,
                        const char *extension, int32_t extension_length, char *out, int32_t *result_length);

// hx_split_path with the double-byte question answered: `tilde_is_home`
// says whether a leading "~" names a home directory.
int32_t split_path(const char *path, int32_t length, bool tilde_is_home, char *directory, int32_t *directory_length,
                   char *name, int32_t *name_length, char *extension, int32_t *extension_length);

// A path list parsed into `pool` (hx_parse_path, hx_physname_parse with a
// directory): the same results, every block from the pool.
struct PathList {
  int32_t count;
  char **paths;
  int32_t *lengths;
  char *rebuilt;
  int32_t rebuilt_length;
};
int32_t parse_path_list(const char *text, int32_t length, MemoryPool *pool, PathList *out);
int32_t parse_file_in_directory(const char *text, int32_t length, const char *directory, int32_t directory_length,
                                MemoryPool *pool, PathList *out);
void free_path_list(PathList *list, MemoryPool *pool);

}  // namespace zyn::extio
