// The conversion emitters in generated code, run under qemu-sparc64 on
// hand-built icode: CVI_/CVL_ truncation and their range-checked forms with
// an overflow branch, CVS_ and CVB_ stores, CVD_ of every integer width, and
// TRANS_ streams that take a table of values to each foreign form and back.
// Natively the runs are skipped; the binds still run there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "exec_fixture.h"
#include "runs_code.h"
#include "runtime_translations.h"
#include "util_services.h"

namespace conversion_exec_test {

using cgtest::icode;

uint64_t bits(double v) { return __builtin_bit_cast(uint64_t, v); }

// What the run-time routine of a host-to-foreign TRANS_ writes, called here.
int32_t reference(uint64_t form, const uint8_t *host, uint8_t *out) {
  switch (form) {
    case kReprTransport: return vvgctdbl(host, 8, out, 8);
    case kReprIbm: return vvgcidbl(host, 8, out, 8);
    case kReprVax: return vvgcvdbl(host, 8, out, 8);
    default: return vvgcedbl(host, 8, out, 8, static_cast<uint32_t>(form));
  }
}

class ConversionExec : public cgtest::ExecTest {
 protected:
  // R := conversion of A, then BTOVFL_ when `tested`: the run answers 2 when
  // the branch is taken, else 1.
  std::vector<Icode> convert(uint32_t op, int32_t a_type, uint64_t a, uint64_t r, bool tested) {
    std::vector<Icode> code = {icode(op, a_type, 0, a, 0, r)};
    if (tested) code.push_back(icode(BTOVFL_, WG_LABEL, 0, 0, 0, label(0)));
    for (const Icode &k : {term(1), define(0), term(2)}) code.push_back(k);
    return code;
  }
  // An IPARM_ naming `length` bytes at a variable in representation `form`.
  Icode parameter(uint64_t variable, uint64_t form, int64_t length) {
    return icode(IPARM_, WG_LONG, WGAADDR | WGBLIT | WGRLIT, variable, form, static_cast<uint64_t>(length));
  }
};

TEST_F(ConversionExec, DoublesToIntegersTruncateAndTestTheirRange) {
  CG_SKIP_UNLESS_SPARC();
  const struct {
    uint32_t op;
    double a;
    bool tested;
    int64_t want;
    bool overflow;
  } cases[] = {
      {CVI_, 3.9, false, 3, false},
      {CVI_, -3.9, false, -3, false},
      {CVI_, 3.9, true, 3, false},
      {CVI_, -3.9, true, -3, false},
      {CVI_, 2147483647.0, true, 2147483647, false},
      {CVI_, -2147483648.0, true, -2147483648LL, false},
      {CVL_, -3.9, false, -3, false},
      {CVL_, -9.2e18, true, -9200000000000000000LL, false},
      {CVL_, 4503599627370497.0, true, 4503599627370497LL, false},
      {CVL_, -9223372036854775808.0, true, INT64_MIN, false},
      // Out of range: the overflow branch, and R holds the nearest integer
      // of its width, not whatever the conversion register held.
      {CVI_, 3e9, true, 2147483647, true},
      {CVI_, 2147483647.5, true, 2147483647, true},
      {CVI_, -2147483649.0, true, -2147483648LL, true},
      {CVL_, 1e19, true, INT64_MAX, true},
      {CVL_, 9223372036854775808.0, true, INT64_MAX, true},
      {CVL_, -1e19, true, INT64_MIN, true},
  };
  for (const auto &k : cases) {
    const int32_t type = k.op == CVI_ ? WG_INT : WG_LONG;
    bind(convert(k.op, WG_DOUBLE, d(0), var(type, 0), k.tested));
    put_bits(d(0), bits(k.a));
    put(var(type, 0), type, 77);
    EXPECT_EQ(k.overflow ? 2 : 1, run()) << k.a;
    EXPECT_EQ(k.want, get(var(type, 0), type)) << k.a;
    close();
  }
}

TEST_F(ConversionExec, IntegerNarrowingAndWidening) {
  CG_SKIP_UNLESS_SPARC();
  // CVS_ of 40000 stores its low 16 bits and, tested, branches.
  bind(convert(CVS_, WG_INT, i(0), s(0), true));
  put(i(0), WG_INT, 40000);
  EXPECT_EQ(2, run());
  EXPECT_EQ(-25536, get(s(0), WG_SHORT));
  put(i(0), WG_INT, -32768);
  EXPECT_EQ(1, run());
  EXPECT_EQ(-32768, get(s(0), WG_SHORT));
  close();
  // CVB_ of 300 stores 44, with no check; the byte after it is untouched.
  bind({icode(CVB_, WG_INT, 0, i(0), 0, l(0)), icode(ADD_, WG_INT, WGBLIT, i(0), 1, i(1)), term(1)});
  put(i(0), WG_INT, 300);
  put(l(0), WG_LONG, 0x0102030405060708);
  EXPECT_EQ(1, run());
  EXPECT_EQ(44, cell(l(0))[0]);
  EXPECT_EQ(0x02, cell(l(0))[1]);
  EXPECT_EQ(301, get(i(1), WG_INT));
  close();
  // CVI_ of a long, tested: the int range check, not a stale indication.
  bind(convert(CVI_, WG_LONG, l(0), i(0), true));
  put(l(0), WG_LONG, 3000000000LL);
  EXPECT_EQ(2, run());
  put(l(0), WG_LONG, -7);
  EXPECT_EQ(1, run());
  EXPECT_EQ(-7, get(i(0), WG_INT));
  close();
  // CVL_ of an int, tested: never an overflow.
  bind(convert(CVL_, WG_INT, i(0), l(0), true));
  put(i(0), WG_INT, -2147483647 - 1);
  EXPECT_EQ(1, run());
  EXPECT_EQ(-2147483648LL, get(l(0), WG_LONG));
  close();
}

TEST_F(ConversionExec, IntegersToDoubles) {
  CG_SKIP_UNLESS_SPARC();
  const struct {
    int32_t type;
    int64_t a;
  } cases[] = {{WG_SHORT, -5}, {WG_INT, -2147483647 - 1}, {WG_LONG, (int64_t{1} << 53) + 2}, {WG_LONG, -1}};
  for (const auto &k : cases) {
    bind(convert(CVD_, k.type, var(k.type, 0), d(1), false));
    put(var(k.type, 0), k.type, k.a);
    EXPECT_EQ(1, run());
    EXPECT_EQ(bits(static_cast<double>(k.a)), get_bits(d(1))) << k.a;
    close();
  }
}

// A table of values taken to each foreign form and back by one stream:
// d(0) -> l(1) in the form, l(1) -> d(2), the answers in i(0) and i(1).
TEST_F(ConversionExec, TranslationsToEachForeignFormAndBack) {
  CG_SKIP_UNLESS_SPARC();
  const uint64_t dot = vz_missing_bits(kMissingIndexOrdinary), a_missing = vz_missing_bits(kMissingIndexA);
  const double values[] = {1.0, -118.625, 0.1, 1e-300 * 1e-10, 3.5e38, -2.0};
  for (uint32_t form : {kReprTransport, kReprIbm, kReprVax, kReprPc, kReprSwapped, uint32_t{0}}) {
    SCOPED_TRACE(form);
    bind({parameter(d(0), kReprHost, 8), parameter(l(1), form, 8), icode(TRANS_, WG_DOUBLE, 0, 0, 0, i(0)),
          parameter(l(1), form, 8), parameter(d(2), kReprHost, 8), icode(TRANS_, WG_DOUBLE, 0, 0, 0, i(1)),
          term(1)});
    for (double v : values) {
      uint8_t host[8], want[8];
      for (int k = 0; k < 8; ++k) host[k] = static_cast<uint8_t>(bits(v) >> (56 - 8 * k));
      const int32_t answer = reference(form, host, want);
      put_bits(d(0), bits(v));
      put(i(0), WG_INT, 99);
      EXPECT_EQ(1, run()) << v;
      EXPECT_EQ(0, memcmp(want, cell(l(1)), 8)) << v;
      EXPECT_EQ(answer, get(i(0), WG_INT)) << v;
      EXPECT_EQ(0, get(i(1), WG_INT)) << v;
      if (answer == 0) {
        EXPECT_EQ(bits(v), get_bits(d(2))) << v;
      }
    }
    for (uint64_t m : {dot, a_missing}) {
      put_bits(d(0), m);
      EXPECT_EQ(1, run());
      EXPECT_EQ(m, get_bits(d(2)));
    }
    close();
  }
}

TEST_F(ConversionExec, IntegerAndCharacterTranslations) {
  CG_SKIP_UNLESS_SPARC();
  // A 4-byte big-endian int to a little-endian field and back; a clamp into
  // 2 bytes answers 1.
  bind({parameter(i(0), kReprHost, 4), parameter(l(1), kReprSwapped, 4), icode(TRANS_, WG_INT, 0, 0, 0, i(2)),
        parameter(l(1), kReprSwapped, 4), parameter(s(0), kReprHost, 2), icode(TRANS_, WG_INT, 0, 0, 0, i(3)),
        term(1)});
  put(i(0), WG_INT, 0x12345678);
  EXPECT_EQ(1, run());
  EXPECT_EQ(0, memcmp(cell(l(1)), "\x78\x56\x34\x12", 4));
  EXPECT_EQ(0, get(i(2), WG_INT));
  EXPECT_EQ(0x7FFF, get(s(0), WG_SHORT));
  EXPECT_EQ(1, get(i(3), WG_INT));
  put(i(0), WG_INT, -2);
  EXPECT_EQ(1, run());
  EXPECT_EQ(-2, get(s(0), WG_SHORT));
  EXPECT_EQ(0, get(i(3), WG_INT));
  close();
  // Characters through an upper-casing table, padded with its blank.
  static uint8_t table[256];
  for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k >= 'a' && k <= 'z' ? k - 32 : k == ' ' ? '.' : k);
  bind({parameter(l(0), 0, 3), parameter(l(1), 0, 8),
        icode(TRANS_, WG_CHAR, WGALIT, reinterpret_cast<uintptr_t>(table), 0, i(0)), term(1)});
  memcpy(cell(l(0)), "abcdefgh", 8);
  put(i(0), WG_INT, 99);
  EXPECT_EQ(1, run());
  EXPECT_EQ(0, memcmp(cell(l(1)), "ABC.....", 8));
  EXPECT_EQ(0, get(i(0), WG_INT));
  close();
}

}  // namespace conversion_exec_test
