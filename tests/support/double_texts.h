// Texts of random doubles as std::to_chars writes them, for the readers'
// round-trip tests: values of a few units (the common case) and random
// bit images within a range of magnitudes, with both signs; each in its
// shortest form and with 17 significant digits.
#pragma once
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zyntest {

struct DoubleText {
  double value;
  std::string text;
};

// 2 x `rounds` texts at most (bit images outside [least, greatest) in
// magnitude, and those that are not finite, are passed over).
inline std::vector<DoubleText> to_chars_texts(uint64_t seed, int rounds, double least, double greatest) {
  std::mt19937_64 rng(seed);
  std::vector<DoubleText> out;
  for (int k = 0; k < rounds; ++k) {
    double d;
    if (k % 2) {
      d = __builtin_bit_cast(double, rng());
      if (!std::isfinite(d) || std::fabs(d) < least || std::fabs(d) >= greatest) continue;
    } else {
      d = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng), static_cast<int>(rng() % 80) - 40);
    }
    char buf[64];
    out.push_back({d, std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr)});
    out.push_back({d, std::string(buf, std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 17).ptr)});
  }
  return out;
}

}  // namespace zyntest
