// The option tokenizer and the option value readers under fuzzing. The
// text is an exact-size writable block (the tokenizer writes blanks over
// tabs and new lines inside parentheses). Checked:
//  - every token lies inside the text and is not empty; the tokenizer ends
//    with "end of text" after at most two answers per byte, and never
//    answers "end of option" twice at one place;
//  - the value readers answer documented statuses and leave 0 on a
//    refusal; plain decimal integers read as std::from_chars reads them
//    (refused exactly where it reports a value out of range), and plain
//    decimal numbers as strtod reads them, within one unit in the last
//    place.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_buffers.h"
#include "fuzz_numbers.h"
#include "options_services.h"
#include "rc_options.h"
#include "rc_util.h"

namespace {

#define REQUIRE(c)     \
  do {                 \
    if (!(c)) abort(); \
  } while (0)

void tokens(std::string text, zynfuzz::Blocks &blocks) {
  char *own = blocks.zeroed(text.size());
  memcpy(own, text.data(), text.size());
  TokPosition p{own, own, own + text.size(), RC_OPTION_NO_TOKEN_YET, 0};
  tok_source s{nullptr, 0, 0, &p};
  const size_t limit = 2 * text.size() + 2;
  char *last_end_of_option = nullptr;
  for (size_t k = 0;; ++k) {
    REQUIRE(k <= limit);
    const int32_t rc = wyrgttk(&s);
    REQUIRE(p.current >= own && p.current <= own + text.size());
    if (rc == RC_OPTION_END_OF_TEXT) {
      REQUIRE(s.token == nullptr && s.token_length == 0);
      return;
    }
    if (rc == RC_OPTION_END_OF_OPTION) {
      REQUIRE(s.token == nullptr);
      REQUIRE(p.current != last_end_of_option);
      last_end_of_option = p.current;
      continue;
    }
    REQUIRE(rc == 0);
    REQUIRE(s.token >= own && s.token_length > 0 && s.token + s.token_length <= own + text.size());
  }
}

// [blanks] [sign] digits [blanks]: the text std::from_chars reads whole.
bool plain_integer(const std::string &t, std::string *digits) {
  size_t i = 0, n = t.size();
  while (i < n && t[i] == ' ') ++i;
  size_t from = i;
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  size_t first = i;
  while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == first) return false;
  size_t to = i;
  while (i < n && t[i] == ' ') ++i;
  if (i != n) return false;
  *digits = t.substr(t[from] == '+' ? from + 1 : from, to - (t[from] == '+' ? from + 1 : from));
  return true;
}

void integers(const std::string &text, zynfuzz::Blocks &blocks) {
  const char *own = static_cast<const char *>(blocks.copy(text.data(), text.size()));
  const auto n = static_cast<int32_t>(text.size());
  std::string digits;
  const bool plain = plain_integer(text, &digits);
  int64_t want = 0;
  const bool in_range = plain && std::from_chars(digits.data(), digits.data() + digits.size(), want).ec == std::errc();
  for (auto read : {&wyrst2l, &wyrst26}) {
    int64_t v = 77;
    const int32_t rc = read(own, n, &v);
    REQUIRE(rc == 0 || rc == RC_OPTION_INVALID || rc == RC_OPTION_MIN || rc == RC_OPTION_MAX);
    if (rc != 0) REQUIRE(v == 0);
    if (plain && in_range) REQUIRE(rc == 0 && v == want);
    if (plain && !in_range) REQUIRE(rc == RC_OPTION_INVALID);
  }
}

void doubles(const std::string &text, zynfuzz::Blocks &blocks) {
  const char *own = static_cast<const char *>(blocks.copy(text.data(), text.size()));
  double v = 77;
  const int32_t rc = wyrst2d(own, static_cast<int32_t>(text.size()), &v);
  REQUIRE(rc == 0 || rc == RC_OPTION_INVALID || rc == WZ_WORD_MIN || rc == WZ_WORD_MAX);
  if (rc != 0) {
    REQUIRE(v == 0);
    return;
  }
  REQUIRE(!std::isnan(v));
  bool placed;
  std::string c_text;
  if (text.size() > 256 || !zynfuzz::plain_decimal(text, &placed, &c_text)) return;
  const double want = strtod(c_text.c_str(), nullptr);
  if (want == 0 || std::fabs(want) < 0x1p-1022) return;
  REQUIRE(std::signbit(v) == std::signbit(want) && zynfuzz::ulps(v, want) <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  zynfuzz::Blocks blocks;
  const int which = in.ConsumeIntegralInRange(0, 2);
  const std::string text = in.ConsumeRemainingBytesAsString();
  switch (which) {
    case 0: tokens(text, blocks); break;
    case 1: integers(text, blocks); break;
    default: doubles(text, blocks); break;
  }
  return 0;
}
