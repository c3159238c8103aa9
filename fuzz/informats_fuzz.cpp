// The informats and the foreign number forms under fuzzing. Each input
// picks an informat or a form, a field width and the field's bytes; every
// field is an exact-size block. Checked:
//  - every informat answers a status it documents, sets the output length
//    to 8 and leaves the ordinary missing value on a refusal;
//  - the numeric informat reads plain decimal text as strtod does: within
//    one unit in the last place, and clamps exactly where strtod's value
//    lies beyond the normal double range;
//  - readers of the foreign forms read within their field; writers write
//    within it; an 8-byte field of each form reads back the double written
//    (the IBM, transport and VAX forms where the writer did not clamp);
//  - sort keys order numbers as the numbers are ordered and turn back into
//    the image they came from.
#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_buffers.h"
#include "fuzz_numbers.h"
#include "util_foreign.h"
#include "util_formats.h"

namespace {

#define REQUIRE(c)     \
  do {                 \
    if (!(c)) abort(); \
  } while (0)

using Informat = int32_t (*)(FormatRequest *);
const Informat kInformats[] = {wzifmn, wzifmpb, wzifmib, wzifmpd, wzifmrb, wzifmzd, wzifmzv};
const int32_t kStatuses[] = {0, WZ_CLAMPED, WZ_INVALID_CHARACTER, WZ_INVALID_WIDTH, WZ_NOT_A_NUMBER};

uint64_t bits(double d) { return __builtin_bit_cast(uint64_t, d); }
double from_bits(uint64_t b) { return __builtin_bit_cast(double, b); }

bool documented(int32_t status) {
  for (int32_t s : kStatuses)
    if (s == status) return true;
  return false;
}

void check_numeric_against_strtod(const std::string &text, int32_t decimals, int32_t status, double value) {
  bool placed = false;
  std::string c_text;
  if (!zynfuzz::plain_decimal(text, &placed, &c_text)) return;
  if (!placed && decimals != 0) c_text += "E" + std::to_string(-decimals);
  const double want = strtod(c_text.c_str(), nullptr);
  if (status == WZ_CLAMPED) {
    const double a = std::fabs(want);
    REQUIRE(std::isinf(a) || a < DBL_MIN * (1 + 0x1p-50) || a > DBL_MAX * (1 - 0x1p-50));
    return;
  }
  REQUIRE(status == 0);
  if (want == 0) {
    REQUIRE(value == 0);
    return;
  }
  if (std::fabs(want) < DBL_MIN) {
    REQUIRE(value == 0 || std::fabs(value) == DBL_MIN);  // the informat has no subnormal results
    return;
  }
  REQUIRE(std::signbit(value) == std::signbit(want));
  REQUIRE(zynfuzz::ulps(value, want) <= 1);
}

void informat(FuzzedDataProvider &in, zynfuzz::Blocks &blocks) {
  const size_t which = in.ConsumeIntegralInRange<size_t>(0, sizeof kInformats / sizeof kInformats[0] - 1);
  const int32_t decimals = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<int32_t>(-5, 330);
  const int32_t extra_width = in.ConsumeIntegralInRange<int32_t>(-3, 3);
  const std::string text = in.ConsumeRandomLengthString(64);
  double *out = reinterpret_cast<double *>(blocks.zeroed(sizeof(double)));
  FormatRequest r{};
  r.width = static_cast<int32_t>(text.size()) + extra_width;
  r.decimals = decimals;
  r.input = blocks.copy(text.data(), text.size());
  r.input_length = static_cast<int32_t>(text.size());
  r.output = out;
  r.output_size = 8;
  const int32_t status = kInformats[which](&r);
  REQUIRE(documented(status));
  REQUIRE(r.output_length == 8);
  if (status != 0) REQUIRE(bits(*out) == kOrdinaryMissingBits);
  if (kInformats[which] == wzifmn && extra_width >= 0) check_numeric_against_strtod(text, decimals, status, *out);
}

double some_double(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return from_bits(in.ConsumeIntegral<uint64_t>());
    case 1: return in.ConsumeFloatingPoint<double>();
    case 2: return static_cast<double>(in.ConsumeIntegral<int32_t>());
    default: return std::ldexp(in.ConsumeFloatingPointInRange<double>(0.5, 1.0), in.ConsumeIntegralInRange(-140, 140));
  }
}

void foreign(FuzzedDataProvider &in, zynfuzz::Blocks &blocks) {
  const int form = in.ConsumeIntegralInRange(0, 5);
  const int32_t length = in.ConsumeBool() ? 8 : in.ConsumeIntegralInRange<int32_t>(-2, 12);
  const size_t own = length > 0 ? static_cast<size_t>(length) : 0;
  const double value = some_double(in);
  const bool number = !std::isnan(value);

  // A reader on the input's own bytes, then a writer and the read back.
  const std::string raw = in.ConsumeBytesAsString(own);
  const void *field = blocks.copy(raw.data(), raw.size());
  char *target = blocks.zeroed(own);
  const int32_t flags = in.ConsumeIntegralInRange(0, 3);
  // The IBM, transport and VAX forms: writer and reader.
  struct Float {
    int32_t (*write)(double, void *, int32_t);
    double (*read)(const void *, int32_t);
  };
  const Float kFloats[] = {{wzcidbl, wzridbl}, {wzctdbl, wzrtdbl}, {wzcvdbl, wzrvdbl}};
  switch (form) {
    case 0:
    case 1:
    case 2: {
      const Float &f = kFloats[form];
      if (raw.size() == own) f.read(field, length);
      const int32_t s = f.write(value, target, length);
      REQUIRE(s == 0 || s == WZ_CLAMPED);
      if (length == 8 && s == 0 && number) REQUIRE(f.read(target, 8) == value);
      break;
    }
    case 3: {
      if (raw.size() == own) wzredbl(field, length, flags);
      REQUIRE(wzcedbl(value, target, length, flags) == 0);
      if (length == 8 && number) REQUIRE(bits(wzredbl(target, 8, flags)) == bits(value));
      break;
    }
    case 4: {
      double back = 0;
      if (raw.size() == own) REQUIRE(wzrftrc(field, length, &back) == 0);
      REQUIRE(wzcftrc(value, target, length) == 0);
      if (length == 8) {
        REQUIRE(wzrftrc(target, 8, &back) == 0);
        REQUIRE(bits(back) == bits(value));
      }
      break;
    }
    default: {
      // Two numbers' keys compare as the numbers do; a key turns back.
      const double other = some_double(in);
      uint8_t a[8], b[8], image[8];
      for (int i = 0; i < 8; ++i) {
        a[i] = static_cast<uint8_t>(bits(value) >> (56 - 8 * i));
        b[i] = static_cast<uint8_t>(bits(other) >> (56 - 8 * i));
      }
      memcpy(image, a, 8);
      REQUIRE(wzcsdbl(a, 8) == 0);
      REQUIRE(wzcsdbl(b, 8) == 0);
      if (number && !std::isnan(other) && value != other) REQUIRE((memcmp(a, b, 8) < 0) == (value < other));
      REQUIRE(wzrsdbl(a, 8) == 0);
      // Both zeros have the key of +0 (equal numbers, equal keys), so -0
      // turns back as +0.
      if (number && value == 0) memset(image, 0, 8);
      if (number) REQUIRE(memcmp(a, image, 8) == 0);
      if (own > 0 && raw.size() == own) {
        void *key = blocks.copy(raw.data(), own);
        wzcsdbl(key, length);
        wzrsdbl(key, length);
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  zynfuzz::Blocks blocks;
  if (in.ConsumeBool())
    informat(in, blocks);
  else
    foreign(in, blocks);
  return 0;
}
