// Unpredictable bytes from the host (random_bytes.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

namespace zyn::util {

// Fills `length` bytes from the kernel's random source; false when it
// cannot, the bytes then being a mix of the clock and the process id.
bool host_random_bytes(void *target, size_t length);

}  // namespace zyn::util
