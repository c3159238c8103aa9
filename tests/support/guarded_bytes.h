// Test data that ends right before an inaccessible page, so that reading one
// byte past it faults at once in every build, with or without sanitizers,
// on both targets.
#pragma once
#include <cstddef>

namespace zyntest {

class GuardedBytes {
 public:
  // Room for up to `capacity` bytes before the guard page.
  explicit GuardedBytes(size_t capacity = 4096);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes &) = delete;
  GuardedBytes &operator=(const GuardedBytes &) = delete;

  // Copies `size` bytes so that the last one lies just before the guard
  // page, and returns the copy. A later call replaces the earlier copy.
  void *place(const void *data, size_t size);

  // `count` elements of T (a text's terminator only when the caller counts it).
  template <typename T>
  const T *place(const T *data, size_t count) {
    return static_cast<const T *>(place(static_cast<const void *>(data), count * sizeof(T)));
  }

 private:
  char *base_ = nullptr;
  size_t usable_ = 0;  // bytes before the guard page
  size_t mapped_ = 0;
};

}  // namespace zyntest
