// pmoct: the octal text of file-creation masks.
#include <gtest/gtest.h>

#include <climits>

#include "programs_services.h"
#include "rc_common.h"

namespace {

// Runs pmoct over a table of counted texts and checks the return code together with the output
// word. A text of length 0, null or not, converts to 0, while a refused text must leave the
// caller's word as it was.
TEST(OctalText, Table) {
  struct Case {
    const char *text;
    int32_t length;
    int32_t rc;
    int32_t value;  // when rc is 0
  } cases[] = {
      {"027", 3, 0, 027},        {"7", 1, 0, 7},           {"7777", 4, 0, 07777},   {"0000", 4, 0, 0},
      {"", 0, 0, 0},             {nullptr, 0, 0, 0},       {"01234", 5, RC_INVALID_VALUE, 0},
      {"8", 1, RC_INVALID_VALUE, 0}, {"12a", 3, RC_INVALID_VALUE, 0}, {" 12", 3, RC_INVALID_VALUE, 0},
      {"-1", 2, RC_INVALID_VALUE, 0}, {"12", -1, RC_INVALID_VALUE, 0}, {"12", INT_MIN, RC_INVALID_VALUE, 0},
      {"1234567", INT_MAX, RC_INVALID_VALUE, 0}, {nullptr, 2, RC_INVALID_VALUE, 0},
      {"1289", 2, 0, 012},       // only the counted bytes are read
  };
  for (const Case &c : cases) {
    // No row expects -7, so a store made for a refused text, even of 0, fails the second check.
    int32_t value = -7;
    EXPECT_EQ(c.rc, pmoct(c.text, c.length, &value)) << (c.text ? c.text : "(null)") << " " << c.length;
    EXPECT_EQ(c.rc == 0 ? c.value : -7, value) << (c.text ? c.text : "(null)") << " " << c.length;
  }
  EXPECT_EQ(RC_INVALID_VALUE, pmoct("1", 1, nullptr));
}

}  // namespace
