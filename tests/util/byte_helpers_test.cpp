// Byte-array helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util_strings.h"

namespace {

// Runs the byte routines on small local buffers and checks the bytes they must change as well as
// neighbours they must leave alone.
TEST(Bytes, ReplicatingCopyFillsWithTheFirstByte) {
  char s[] = "xabcdef";
  // Source and target overlap: a copy that goes upwards byte by byte reads the x it has just
  // written, so s[1] to s[6] become x and the terminator in s[7] stays.
  wzbmdi(s, s + 1, 6);
  EXPECT_STREQ(s, "xxxxxxx");
}

TEST(Bytes, ReverseHexZeroAndFill) {
  char r[] = "\x01\x02\x03";
  vzbytrv(r, 3);
  EXPECT_EQ(std::string(r, 3), "\x03\x02\x01");
  char one[] = "a";
  vzbytrv(one, 1);
  EXPECT_STREQ(one, "a");

  char hex[5] = {};
  vzhex("\x0A\xFF", 2, hex);
  EXPECT_STREQ(hex, "0AFF");

  char z[4] = {'a', 'b', 'c', 'd'};
  wzbzeri(z, 3);
  EXPECT_EQ(std::string(z, 4), std::string("\0\0\0d", 4));

  double d[3] = {};
  vzfdl(2.5, d, 2);
  EXPECT_EQ(d[0], 2.5);
  EXPECT_EQ(d[1], 2.5);
  EXPECT_EQ(d[2], 0.0);
}

// Every alignment of source and target copies the same 8 bytes (a
// misaligned word access would fault on SPARC).
TEST(Bytes, EightByteCopyAtEveryAlignment) {
  alignas(8) char source[24];
  for (int i = 0; i < 24; ++i) source[i] = static_cast<char>('A' + i);
  for (int s = 0; s < 8; ++s) {
    for (int t = 0; t < 8; ++t) {
      alignas(8) char target[24];
      memset(target, '.', sizeof target);
      vzM8(source + s, target + t);
      EXPECT_EQ(std::string(target + t, 8), std::string(source + s, 8)) << s << "," << t;
      // The dots on either side of the 8 bytes expose a store that is too wide.
      EXPECT_EQ(target[t + 8], '.');
      if (t > 0) {
        EXPECT_EQ(target[t - 1], '.');
      }
    }
  }
}

}  // namespace
