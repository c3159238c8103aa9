// Reads the build-time file of expected results (see expected_cases.h).
#include "expected_cases.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace kformat_test {

// Copies the bits unchanged, which a numeric conversion would not do; NaN patterns depend on it.
double double_of(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

std::u32string widen(const std::string &s) { return std::u32string(s.begin(), s.end()); }

// Keeps one output character per input unit, so lengths still compare; anything beyond ASCII
// becomes a question mark.
std::string narrow(const std::u32string &s) {
  std::string out;
  for (char32_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// The file is parsed on the first call only, but the check for emptiness runs on each call, so
// every test that asks reports it.
const ExpectedCases &expected_cases() {
  static const ExpectedCases cases = [] {
    ExpectedCases c;
    std::ifstream in(KFORMAT_EXPECTED_FILE);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string kind, bits;
      fields >> kind >> bits;
      const uint64_t b = std::stoull(bits, nullptr, 16);
      if (kind == "D") {
        std::string i, f;
        fields >> i >> f;
        // A lone "-" stands for an empty field, which stream extraction could not read.
        c.digits.push_back({b, i == "-" ? "" : i, f == "-" ? "" : f});
      } else if (kind == "F") {
        std::string d, t;
        fields >> d >> t;
        c.formats.push_back({b, d, t});
      }
    }
    return c;
  }();
  if (cases.digits.empty()) ADD_FAILURE() << "no expected cases in " << KFORMAT_EXPECTED_FILE;
  return cases;
}

}  // namespace kformat_test
