// Request bits the integer and double writers share in their flag word.
#pragma once

#include <cstdint>

namespace zyn::nls {

constexpr uint32_t kPlusSign = 0x10000;
constexpr uint32_t kGroupDigits = 0x20000;
constexpr uint32_t kLeftJustify = 0x40000;
constexpr uint32_t kZeroFill = 0x80000;
constexpr uint32_t kBlankSign = 0x200000;

}  // namespace zyn::nls
