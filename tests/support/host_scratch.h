// The running task's host scratch buffers as external I/O makes them, for
// the option layer's expansions in tests and fuzz targets that run without
// external I/O (header only: no test framework needed).
#pragma once
#include <cstddef>
#include <vector>

#include "extio_services.h"

namespace zyntest {

struct TestScratch {
  std::vector<char> storage[6];
  HostTaskBlock block{};
  TestScratch() {
    const int32_t sizes[6] = {kHostPathBuffer, kHostPathBuffer, kHostValueBuffer,
                              kHostValueBuffer, kHostValueBuffer, kHostValueBuffer};
    for (int k = 0; k < 6; ++k) {
      storage[k].resize(static_cast<size_t>(sizes[k]));
      block.buffers[k] = storage[k].data();
      block.sizes[k] = sizes[k];
    }
  }
};
inline TestScratch &test_scratch() {
  static TestScratch scratch;
  return scratch;
}

}  // namespace zyntest
