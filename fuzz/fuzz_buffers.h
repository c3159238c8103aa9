// Exact-size heap copies for the fuzz targets: every byte the code under
// test may touch is inside a block of its own, so AddressSanitizer reports
// the first byte read or written past it.
#pragma once
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace zynfuzz {

// Blocks that live until the end of one input.
class Blocks {
 public:
  // A block of exactly `size` bytes holding a copy of data (size 0 still
  // gives a distinct, unreadable block).
  void *copy(const void *data, size_t size) {
    blocks_.emplace_back(new char[size ? size : 1]);
    char *b = blocks_.back().get();
    if (size) memcpy(b, data, size);
    return b;
  }
  char *zeroed(size_t size) {
    blocks_.emplace_back(new char[size ? size : 1]());
    return blocks_.back().get();
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
};

}  // namespace zynfuzz
