// The expected results that tools/kformat_expected.py computes with
// Python's decimal module at build time, read line by line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kformat_test {

struct DigitCase {
  uint64_t bits;
  std::string integer;   // empty when |x| < 1
  std::string fraction;  // without trailing zeros; empty without fraction
};

struct FormatCase {
  uint64_t bits;
  std::string directive;
  std::string text;
};

struct ExpectedCases {
  std::vector<DigitCase> digits;
  std::vector<FormatCase> formats;
};

// Read once per process; an unreadable file fails the calling test.
const ExpectedCases &expected_cases();

double double_of(uint64_t bits);
std::u32string widen(const std::string &s);
std::string narrow(const std::u32string &s);

}  // namespace kformat_test
