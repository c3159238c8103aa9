// Error codes no message set names, for tests that follow a code through a
// service unchanged (a step's failure, a posted completion, a module's
// answer): the error bit and the low bits given, so the value still reads
// as it shows in a log (unnamed_error(0x1234) is 0x80001234).
#pragma once
#include <cstdint>

#include "rc.h"

namespace zyntest {

constexpr rc_t unnamed_error(uint32_t low) { return static_cast<rc_t>(RC_ERROR_BIT | low); }

}  // namespace zyntest
