// The check every pair makes: both sides must have done the same work, so
// each side hands over what it produced (or a digest of it) and a side whose
// output differs from the pair's expected one fails its run, which fails
// `make bench` (tools/bench-pairs.py lists the error).
#pragma once
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace zynbench {

// FNV-1a over `bytes`, continued from `seed`: a digest of outputs too large
// to keep whole.
inline uint64_t digest(const void *bytes, size_t size, uint64_t seed = 14695981039346656037ull) {
  const auto *p = static_cast<const unsigned char *>(bytes);
  for (size_t k = 0; k < size; ++k) seed = (seed ^ p[k]) * 1099511628211ull;
  return seed;
}
inline uint64_t digest(const std::string &s, uint64_t seed = 14695981039346656037ull) {
  return digest(s.data(), s.size(), seed);
}

// True when `got` equals `expected`; otherwise fails the run with a message
// that names `what` and, for texts, both values.
template <typename T>
bool same_output(benchmark::State &state, const T &got, const T &expected, const char *what) {
  if (got == expected) return true;
  std::string message = std::string("output differs from the pair's: ") + what;
  if constexpr (std::is_same_v<T, std::string>) {
    if (got.size() < 80 && expected.size() < 80) {
      message += " (\"" + got + "\" against \"" + expected + "\")";
    } else {
      size_t at = 0;
      while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
      message += " (" + std::to_string(got.size()) + " bytes against " + std::to_string(expected.size()) +
                 ", first difference at byte " + std::to_string(at) + ")";
    }
  }
  else if constexpr (std::is_integral_v<T>)
    message += " (" + std::to_string(got) + " against " + std::to_string(expected) + ")";
  state.SkipWithError(message.c_str());
  return false;
}

}  // namespace zynbench
