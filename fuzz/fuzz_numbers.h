// Decimal text that the C library's readers and ours both take, and the
// distance between two doubles, for the fuzz targets that check a reader
// against strtod or std::from_chars.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

namespace zynfuzz {

// True for [blanks] [sign] digits [. digits] [E|e|D|d [sign] 1-5 digits]
// [blanks] with at least one digit before the exponent (blanks: space and
// tab). *placed: the text holds a point or an exponent. The C form (no
// blanks, D as E) is left in *c_text.
inline bool plain_decimal(const std::string &t, bool *placed, std::string *c_text) {
  size_t i = 0, n = t.size(), digits = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  *placed = false;
  while (i < n && blank(t[i])) ++i;
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  while (i < n && digit(t[i])) ++i, ++digits;
  if (i < n && t[i] == '.') {
    *placed = true;
    ++i;
    while (i < n && digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    *placed = true;
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < n && digit(t[i])) ++i, ++exponent;
    if (exponent == 0 || exponent > 5) return false;
  }
  while (i < n && blank(t[i])) ++i;
  if (i != n) return false;
  c_text->clear();
  for (char c : t)
    if (!blank(c)) *c_text += (c == 'D' || c == 'd') ? 'E' : c;
  return true;
}

// Units in the last place between two finite doubles of one sign.
inline uint64_t ulps(double a, double b) {
  const auto ua = __builtin_bit_cast(int64_t, std::fabs(a)), ub = __builtin_bit_cast(int64_t, std::fabs(b));
  return static_cast<uint64_t>(ua > ub ? ua - ub : ub - ua);
}

}  // namespace zynfuzz
