// The name checks: the characters each accepts, the length conventions,
// trailing blanks, and double-byte characters taken as they are when the
// string services of destination 4 say a byte belongs to one.
#include <gtest/gtest.h>

#include <string>

#include "util_names.h"
#include "utility_fixture.h"

namespace utiltest {
namespace {

struct NameCase {
  const char *name;
  int32_t length;  // -2: the name's own length
  const char *extra;
  int32_t valid;
};

int32_t length_of(const NameCase &c) {
  return c.length == -2 ? static_cast<int32_t>(std::string(c.name).size()) : c.length;
}

TEST(NameCheck, LettersDigitsAndTheExtraCharacters) {
  const NameCase cases[] = {
      {"ab_c", -2, "_", 1},
      {"ab c", -2, "", 0},
      {"abc  ", -2, "", 1},
      {"abc  ", -2, nullptr, 1},
      {"Zz09", -2, "", 1},
      {"a-b", -2, "_", 0},
      {"a-b", -2, "-_", 1},
      {"ab_c", -2, "", 0},
      {"ab_c", -1, "_", 1},       // zero-terminated
      {"abc#", 3, "", 1},         // only the given length is looked at
      {"", -1, "", 0},            // empty
      {"abc", 0, "", 0},          // length 0
      {"abc", -7, "", 0},         // other negative lengths
      {"   ", -2, "", 1},         // all blank: the first byte fails, the rest is blank
      {"ab\tc", -2, "", 0},
      {"ab \tx", -2, "", 0},      // a blank with something else after it
      {"ab\xe9", -2, "", 0},      // bytes above 0x7F outside a double-byte session
  };
  for (const NameCase &c : cases)
    EXPECT_EQ(vvvalid(c.name, length_of(c), c.extra), c.valid)
        << "\"" << c.name << "\" length " << c.length << " extra " << (c.extra ? c.extra : "(null)");
  EXPECT_EQ(vvvalid(nullptr, 3, ""), 0);
  // A NUL inside the given length is no letter, and the extra set's own end is no character.
  EXPECT_EQ(vvvalid("ab\0c", 4, "_"), 0);
}

TEST(NameCheck, LowerCaseNames) {
  const NameCase cases[] = {
      {"_abc", -2, "", 1},
      {"9abc", -2, "", 0},
      {"abC", -2, "", 0},
      {"a_9z", -2, "", 1},
      {"ab  ", -2, "", 1},
      {"a.b", -2, ".", 1},
      {".ab", -2, ".", 0},     // the first byte takes no extra characters
      {" ab", -2, "", 0},      // nor a blank
      {"abc", 0, "", 0},
      {"", -1, "", 0},
  };
  for (const NameCase &c : cases)
    EXPECT_EQ(vvvalid_lower(c.name, length_of(c), c.extra), c.valid) << "\"" << c.name << "\" length " << c.length;
}

TEST(NameCheck, DoubleByteCharactersAreTakenAsTheyAre) {
  DoubleByteSessionGcb g;
  // "\x82\x2D" is one character although its second byte is a '-'.
  EXPECT_EQ(vvvalid("ab\x82\x2D" "c", 5, ""), 1);
  EXPECT_EQ(vvvalid("ab\x82\x2D-", 5, ""), 0) << "a lone '-' still fails";
  EXPECT_EQ(vvvalid("\x82\x2D  ", 4, ""), 1);
  EXPECT_EQ(vvvalid_lower("a\x82\x2D" "b", 4, ""), 1);
  EXPECT_EQ(vvvalid_lower("\x82\x2D" "ab", 4, ""), 0) << "the first byte is judged before double-byte handling";
  g.session.active = 0;
  EXPECT_EQ(vvvalid("ab\x82\x2D" "c", 5, ""), 0) << "a single-byte session judges every byte";
}

}  // namespace
}  // namespace utiltest
