// Counted strings and decimal text under fuzzing: each input picks one
// routine and its arguments (lengths may be negative or past the bytes the
// caller owns only where the contract allows it). Strings and targets are
// exact-size blocks; results are checked against small reference models
// where the contract says what they must be.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_buffers.h"
#include "util_strings.h"

namespace {

// The condition runs in each build, unlike assert under NDEBUG, so calls with effects such as
// wzstdel may stand inside it. The do/while makes it one statement, which the unbraced ifs below
// need.
#define REQUIRE(c) \
  do {             \
    if (!(c)) abort(); \
  } while (0)

// Blank-extended comparison as the family defines it.
int32_t reference_compare(const std::string &a, const std::string &b, uint8_t pad) {
  // Walks to the longer length, the shorter string reading as pad bytes, and returns the 1-based
  // place of the first difference, negative when a is lower. "ab" against "abc" with a blank pad
  // differs at i = 2, where 0x20 is below 'c', so the result is -3. Bytes compare unsigned.
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    uint8_t ca = i < a.size() ? static_cast<uint8_t>(a[i]) : pad;
    uint8_t cb = i < b.size() ? static_cast<uint8_t>(b[i]) : pad;
    if (ca != cb) return ca < cb ? -static_cast<int32_t>(i + 1) : static_cast<int32_t>(i + 1);
  }
  return 0;
}

// A length for a string of n bytes: mostly n, sometimes shorter, zero or negative.
int32_t length_for(FuzzedDataProvider &in, size_t n) {
  // Of the eight draws, 3 to 7 give the full n. A positive result never exceeds n, so the routines
  // may read that many bytes of the block.
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return -in.ConsumeIntegralInRange(2, 1000);  // -1 stops the process by contract
    case 1: return 0;
    case 2: return n ? in.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(n)) : 0;
    default: return static_cast<int32_t>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The provider takes integers from the end of the input and strings from its front. The order of
  // the Consume calls therefore fixes what a saved input means; moving one changes how the corpus
  // replays.
  FuzzedDataProvider in(data, size);
  zynfuzz::Blocks blocks;
  // Draws 0 to 12 have their own case and 13 reaches the default; a new case needs the range
  // widened too.
  const int op = in.ConsumeIntegralInRange(0, 13);
  std::string a = in.ConsumeRandomLengthString(64);
  std::string b = in.ConsumeRandomLengthString(64);
  // The routines may change these blocks in place, while a and b stay as drawn for the models.
  char *ab = static_cast<char *>(blocks.copy(a.data(), a.size()));
  char *bb = static_cast<char *>(blocks.copy(b.data(), b.size()));
  const int32_t alen = length_for(in, a.size());
  const int32_t blen = length_for(in, b.size());
  // The model's view of the counted string: a negative length counts as empty, just like zero.
  const std::string ua = a.substr(0, alen > 0 ? static_cast<size_t>(alen) : 0);
  const std::string ub = b.substr(0, blen > 0 ? static_cast<size_t>(blen) : 0);
  const int32_t byte = in.ConsumeIntegral<uint8_t>();

  switch (op) {
    case 0: {
      const uint8_t pad = in.ConsumeBool() ? ' ' : static_cast<uint8_t>(byte);
      const int32_t r = pad == ' ' ? wzstcom(ab, alen, bb, blen) : wzbcomp(ab, alen, bb, blen, pad);
      REQUIRE(r == reference_compare(ua, ub, pad));
      break;
    }
    case 1: {
      const int32_t r = wzstcmn(ab, alen, bb, blen);
      // Only the symmetry is checked here: swapping the operands must flip the sign and keep the
      // magnitude.
      REQUIRE(r == -wzstcmn(bb, blen, ab, alen));
      // Both operands are passed with alen, so the bound is the bytes b owns, not blen.
      if (alen <= static_cast<int32_t>(b.size()))
        REQUIRE((wzsteqn(ab, alen, bb, alen) == 1) == (wzstcmn(ab, alen, bb, alen) == 0));
      break;
    }
    case 2: {
      const size_t ra = ua.find(static_cast<char>(byte));
      REQUIRE(wzstpos(ab, alen, byte) == (ra == std::string::npos ? -1 : static_cast<int32_t>(ra)));
      const size_t rn = ua.find_first_not_of(static_cast<char>(byte));
      REQUIRE(wzstnot(ab, alen, byte) == (rn == std::string::npos ? -1 : static_cast<int32_t>(rn)));
      const size_t rs = ua.find_first_of(ub);
      REQUIRE(wzstcsp(ab, alen, bb, blen) == (rs == std::string::npos ? -1 : static_cast<int32_t>(rs)));
      // Text without a byte that differs from the wanted one gives 1, so empty text does as well.
      REQUIRE(vzatl(byte, ab, alen) == (rn == std::string::npos ? 1 : 0));
      break;
    }
    case 3: {
      int32_t r;
      if (blen < 0) {
        // A NUL-terminated pattern.
        std::string z = b.substr(0, b.find('\0'));
        // bb has no terminator, so a pattern passed with -1 needs its own copy with room for the
        // NUL.
        r = wzstndx(ab, alen, static_cast<const char *>(blocks.copy(z.c_str(), z.size() + 1)), -1);
        const size_t ref = z.empty() ? 0 : ua.find(z);
        REQUIRE(r == (ref == std::string::npos ? -1 : static_cast<int32_t>(ref)));
      } else {
        r = wzstndx(ab, alen, bb, blen);
        // An empty pattern is found at 0, even in empty text.
        const size_t ref = ub.empty() ? 0 : ua.find(ub);
        REQUIRE(r == (ref == std::string::npos ? -1 : static_cast<int32_t>(ref)));
      }
      break;
    }
    case 4: {
      // Field moves: a field of tlen bytes, or ~capacity with a NUL.
      const int32_t tlen = in.ConsumeIntegralInRange(-80, 80);
      // For a negative tlen, ~tlen is the capacity and one more byte holds the NUL: -80 gives 79 +
      // 1 = 80, and -1 gives room for the NUL alone.
      const size_t room = tlen >= 0 ? static_cast<size_t>(tlen) : static_cast<size_t>(~tlen) + 1;
      char *t = blocks.zeroed(room);
      const int32_t n = wzstmov(ab, alen, t, tlen);
      REQUIRE(n >= 0 && static_cast<size_t>(n) <= room);
      // The left string has exactly n bytes, so equality also proves that n is no more than ua
      // holds.
      REQUIRE(std::string(t, static_cast<size_t>(n)) == ua.substr(0, static_cast<size_t>(n)));
      if (tlen >= 0) {
        char *v = blocks.zeroed(room);
        // Compares the whole field, so the bytes after the moved text must agree as well.
        REQUIRE(vzmp(ab, alen, v, tlen) == n && memcmp(t, v, room) == 0);
      }
      break;
    }
    case 5: {
      const int32_t tlen = in.ConsumeIntegralInRange(-80, 80);
      const size_t room = tlen >= 0 ? static_cast<size_t>(tlen) : static_cast<size_t>(~tlen) + 1;
      char *t = blocks.zeroed(room);
      const int32_t sep = in.ConsumeBool() ? -1 : byte;
      // The 3 counts the pointer and length pairs that follow; the two must be changed together.
      const int32_t n = wzstcat(t, tlen, sep, 3, ab, alen, bb, blen, ab, alen);
      REQUIRE(n >= 0 && static_cast<size_t>(n) <= room);
      // A capacity of zero or less gets an empty block, and the result must then be 0.
      const int32_t cap = in.ConsumeIntegralInRange(-5, 80);
      char *c = blocks.zeroed(cap > 0 ? static_cast<size_t>(cap) : 0);
      const int32_t m = wzbcat(c, cap, sep, 2, bb, blen, ab, alen);
      REQUIRE(m >= 0 && m <= (cap > 0 ? cap : 0));
      break;
    }
    case 6: {
      // A negative set length names a NUL-terminated set.
      const char *set = bb;
      if (blen < 0) {
        std::string z = b.substr(0, b.find('\0'));
        set = static_cast<const char *>(blocks.copy(z.c_str(), z.size() + 1));
      }
      bb = const_cast<char *>(set);
      if (alen < 0) {
        std::string z = a.substr(0, a.find('\0'));
        char *s = static_cast<char *>(blocks.copy(z.c_str(), z.size() + 1));
        // The new length is checked before s[n] is read, which keeps that read inside the z.size()
        // + 1 bytes.
        const int32_t n = wzstdel(s, -1, bb, blen);
        REQUIRE(n >= 0 && static_cast<size_t>(n) <= z.size() && s[n] == '\0');
      } else {
        REQUIRE(wzstdel(ab, alen, bb, blen) <= alen);
      }
      break;
    }
    case 7: {
      // Starting at -1 makes a result that was left unset fail the check.
      int32_t textlen = -1, offset = -1;
      const char modes[] = {'L', 'R', 'C', 'l', 'r', 'c', 'x'};
      wzstjls(ab, alen, modes[in.ConsumeIntegralInRange(0, 6)], &textlen, &offset);
      REQUIRE(textlen >= 0 && offset >= 0 && textlen + offset <= (alen > 0 ? alen : 0));
      break;
    }
    case 8: {
      wzstrnc(ab, alen, byte, ' ');
      const int32_t r = wzstrip(ab, alen);
      REQUIRE(r >= 0 && r <= (alen > 0 ? alen : 0));
      REQUIRE(wzbstrp(bb, blen, byte) <= (blen > 0 ? blen : 0));
      // The result must be terminated inside the counted bytes, so at least one byte is needed and
      // q is at most alen - 1.
      if (alen > 0) {
        const int32_t q = wzstrpq(ab, alen);
        REQUIRE(q >= 0 && q < alen && ab[q] == '\0');
      }
      break;
    }
    case 9: {
      // The decimal reader: what it used lies inside the text, and a value
      // it read comes back from the field writer and reads the same again.
      int32_t used = -1;
      int64_t value = 0;
      const int32_t status = (in.ConsumeBool() ? wzrlchr : wzrmchr)(ab, alen, in.ConsumeBool(), &used, &value);
      REQUIRE(used >= 0 && used <= (alen > 0 ? alen : 0));
      if (status == 0) {
        // The longest value, -9223372036854775808, takes 20 characters and so fits in 24. Reading
        // back must use the whole field, padding included.
        char *field = blocks.zeroed(24);
        REQUIRE(wzclchr(value, field, 24) == 0);
        int32_t used2 = 0;
        int64_t again = 0;
        REQUIRE(wzrlchr(field, 24, 1, &used2, &again) == 0 && again == value && used2 == 24);
      }
      break;
    }
    case 10: {
      const int64_t v = in.ConsumeIntegral<int64_t>();
      // The blocks hold just the longest results, 20 digits for an unsigned 64-bit value and 11
      // characters for -2147483648, with no NUL; the returned count delimits the text.
      char *t = blocks.zeroed(20);
      const int32_t n = vzculchr(static_cast<uint64_t>(v), t);
      REQUIRE(std::string(t, static_cast<size_t>(n)) == std::to_string(static_cast<uint64_t>(v)));
      char *s = blocks.zeroed(11);
      const int32_t k = wzcichr(static_cast<int32_t>(v), s);
      REQUIRE(std::string(s, static_cast<size_t>(k)) == std::to_string(static_cast<int32_t>(v)));
      const int32_t flen = in.ConsumeIntegralInRange(0, 24);
      char *f = blocks.zeroed(static_cast<size_t>(flen));
      wzcmchr(v, f, flen);
      std::string digits = std::to_string(v);
      std::string set = "x-*0123456789";
      // The set must be 13 bytes, as the copy below reads that many; a short draw is filled with
      // '#'.
      if (in.ConsumeBool()) set = in.ConsumeBytesAsString(13), set.resize(13, '#');
      int32_t length = in.ConsumeIntegralInRange(-3, 24);
      char *w = blocks.zeroed(length > 0 ? static_cast<size_t>(length) : 0);
      // length goes in as the capacity and comes back as the length used, so the capacity is kept
      // first. For v = -42 success needs length 3, and a room of 2 must give a nonzero status.
      const int32_t room = length;
      const int32_t rc = wzbltob(v, w, &length, static_cast<const char *>(blocks.copy(set.data(), 13)));
      REQUIRE(rc != 0 || (length == static_cast<int32_t>(digits.size()) && length <= room));
      break;
    }
    case 11: {
      // Cut at the first NUL, since a counted string may hold one: "ab", NUL, "cd" must measure 2.
      std::string z = a.substr(0, a.find('\0'));
      const char *s = static_cast<const char *>(blocks.copy(z.c_str(), z.size() + 1));
      REQUIRE(wzstlen(s) == static_cast<int32_t>(z.size()));
      (void)vvzstol(s);
      break;
    }
    case 12: {
      char *hex = blocks.zeroed(2 * ua.size());
      vzhex(ab, static_cast<int32_t>(ua.size()), hex);
      // Reversing twice must restore the bytes.
      vzbytrv(ab, alen);
      vzbytrv(ab, alen);
      REQUIRE(std::string(ab, ua.size()) == ua);
      char *copy = blocks.zeroed(ua.size());
      wzbmdi(ab, copy, static_cast<int32_t>(ua.size()));
      wzbzeri(copy, alen);
      break;
    }
    default: {
      // alen <= blen keeps the read of bb inside its block. The two routines need only agree on
      // equality, not on order.
      if (alen > 0 && alen <= blen) REQUIRE((wzbcup(ab, bb, alen) == 0) == (wzstcmn(ab, alen, bb, alen) == 0));
      break;
    }
  }
  return 0;
}
