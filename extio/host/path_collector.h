// The paths of a list being built: arrays from a pool that double as they
// fill, each path a NUL-terminated copy in the same pool, handed over cut
// to size at the end.
#pragma once
#include <cstdint>
#include <cstring>

#include "host/host_internal.h"
#include "host/path_internal.h"

namespace zyn::extio {

// A path array and a length array of `n` entries, either may be null.
inline void free_arrays(MemoryPool *pool, char **paths, int32_t *lengths, int32_t n) {
  pool_free(pool, paths, sizeof(char *) * static_cast<uint64_t>(n));
  pool_free(pool, lengths, sizeof(int32_t) * static_cast<uint64_t>(n));
}

// The paths collected so far: arrays that double as they fill, cut to size
// at the end.
struct PathCollector {
  MemoryPool *pool;
  char **paths = nullptr;
  int32_t *lengths = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  // Adds a copy of the path.
  bool add(const char *path, int32_t length) {
    char *copy = pool_copy(pool, path, length);
    if (!copy) return false;
    if (adopt(copy, length)) return true;
    pool_free(pool, copy, static_cast<uint64_t>(length) + 1);
    return false;
  }
  // Adds a path already copied into the pool (length + 1 bytes); on false
  // it stays the caller's.
  bool adopt(char *path, int32_t length) {
    if (count == capacity) {
      const int32_t grown = capacity ? capacity * 2 : 4;
      auto **p = static_cast<char **>(pool_alloc(pool, sizeof(char *) * static_cast<uint64_t>(grown), true));
      auto *l = static_cast<int32_t *>(pool_alloc(pool, sizeof(int32_t) * static_cast<uint64_t>(grown), true));
      if (!p || !l) {
        free_arrays(pool, p, l, grown);
        return false;
      }
      if (count) {
        memcpy(p, paths, sizeof(char *) * static_cast<size_t>(count));
        memcpy(l, lengths, sizeof(int32_t) * static_cast<size_t>(count));
      }
      release_arrays();
      paths = p;
      lengths = l;
      capacity = grown;
    }
    paths[count] = path;
    lengths[count] = length;
    ++count;
    return true;
  }
  void release_arrays() {
    free_arrays(pool, paths, lengths, capacity);
    paths = nullptr;
    lengths = nullptr;
  }
  void release() {
    for (int32_t i = 0; i < count; ++i) pool_free(pool, paths[i], static_cast<uint64_t>(lengths[i]) + 1);
    release_arrays();
    count = capacity = 0;
  }
  // Hands the paths over in arrays of exactly `count` entries.
  bool finish(PathList *out) {
    auto **p = static_cast<char **>(pool_alloc(pool, sizeof(char *) * static_cast<uint64_t>(count), false));
    auto *l = static_cast<int32_t *>(pool_alloc(pool, sizeof(int32_t) * static_cast<uint64_t>(count), false));
    if (!p || !l) {
      free_arrays(pool, p, l, count);
      return false;
    }
    memcpy(p, paths, sizeof(char *) * static_cast<size_t>(count));
    memcpy(l, lengths, sizeof(int32_t) * static_cast<size_t>(count));
    release_arrays();
    out->count = count;
    out->paths = p;
    out->lengths = l;
    return true;
  }
};

}  // namespace zyn::extio
