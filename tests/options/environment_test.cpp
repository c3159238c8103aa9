// Environment variables: reading into a caller's buffer, the strings kept
// for the environment, and expansion of "!NAME" and "$NAME" references
// checked against the shell's. Variables are test-owned and removed again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "option_fixture.h"
#include "process.h"
#include "scoped_env.h"

namespace zyntest {
namespace {

// Checks wzosvar, vzosset and hz_expand_env against the real process environment. Variables set
// through ScopedEnv are restored in TearDown before the base fixture ends. The expand helper turns
// each call into one string, either the expanded text or the return code in angle brackets, and
// frees a good result, so tests can compare plain values. Ordinary references are compared with
// what /bin/sh prints, and the edge cases with fixed texts.
class Environment : public OptionFixture {
 protected:
  ScopedEnv env;
  void set(const char *name, const std::string &value) { env.set(name, value); }
  void TearDown() override {
    env.restore();
    OptionFixture::TearDown();
  }
  std::string expand(const std::string &text, int32_t *rc_out = nullptr) {
    // Pointer 1 and length -5 are planted so that outputs left untouched show up: a failing call
    // has to set the result to null itself.
    char *result = reinterpret_cast<char *>(1);
    int32_t length = -5;
    int32_t rc = hz_expand_env(text.data(), static_cast<int32_t>(text.size()), &result, &length, nullptr);
    if (rc_out) *rc_out = rc;
    if (rc != 0) {
      EXPECT_EQ(result, nullptr);
      return "<" + std::to_string(rc) + ">";
    }
    // The terminator follows the text and is not part of the length.
    EXPECT_EQ(result[length], '\0');
    std::string s(result, static_cast<size_t>(length));
    hz_expand_env_free(result, nullptr);
    return s;
  }
};

TEST_F(Environment, ReadIntoABuffer) {
  set("ZYN_ENV_TEN", "0123456789");
  set("ZYN_ENV_EMPTY", "");
  unsetenv("ZYN_ENV_UNSET");
  char buffer[16];
  int32_t length = -1;
  // The four bytes of room are filled, while length reports the full 10, so a caller can learn how
  // much room the value needs.
  EXPECT_EQ(wzosvar("ZYN_ENV_TEN", 11, buffer, 4, &length), WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Room for exactly the ten characters is enough, so no byte is needed for a terminator.
  EXPECT_EQ(wzosvar("ZYN_ENV_TEN", 11, buffer, 10, &length), 0);
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  // An empty variable and an unset one both give length 0; only the return code tells them apart.
  EXPECT_EQ(wzosvar("ZYN_ENV_EMPTY", 13, buffer, 16, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(wzosvar("ZYN_ENV_UNSET", 13, buffer, 16, &length), WZ_ENV_NOT_SET);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(wzosvar("ZYN_ENV_TENX", 11, buffer, 16, &length), 0) << "the name is counted, not terminated";
}

TEST_F(Environment, SetKeepsOneStringPerName) {
  env.set("ZYN_ENV_SET", std::nullopt);  // removed again at the end
  ASSERT_EQ(vzosset("ZYN_ENV_SET", 11, "x", 1), 0);
  EXPECT_STREQ(getenv("ZYN_ENV_SET"), "x");
  ASSERT_EQ(vzosset("ZYN_ENV_SET", 11, "y", 1), 0);
  EXPECT_STREQ(getenv("ZYN_ENV_SET"), "y");
  EnvListNode *node = nullptr;
  int nodes = 0;
  for (EnvListNode *n = envlist; n; n = n->next)
    if (!strncmp(n->string, "ZYN_ENV_SET=", 12)) {
      node = n;
      ++nodes;
    }
  ASSERT_EQ(nodes, 1);
  const char *kept = node->string;
  ASSERT_EQ(vzosset("ZYN_ENV_SET", 11, "y", 1), 0);
  EXPECT_EQ(node->string, kept) << "the same value gives the kept string to the environment again";
  // Skipping the 12 bytes of "ZYN_ENV_SET=" lands on the address getenv returns: the environment
  // uses the list's string itself, which must therefore stay allocated while the variable is set.
  EXPECT_EQ(getenv("ZYN_ENV_SET"), kept + 12);
  // Only 11 characters of the name count, so this sets ZYN_ENV_SET, and an empty value leaves it
  // set but empty.
  ASSERT_EQ(vzosset("ZYN_ENV_SETX", 11, "", 0), 0);
  EXPECT_STREQ(getenv("ZYN_ENV_SET"), "");
  EXPECT_EQ(vzosset("ZYN=BAD", 7, "v", 1), RC_NOMEM) << "a name holding '=' is refused";
  EXPECT_EQ(vzosset("", 0, "v", 1), RC_NOMEM);
}

TEST_F(Environment, ExpansionAgreesWithTheShell) {
  set("ZYN_ENV_HOME", "/home/u");
  ProcessOptions shell;
  shell.emulate = false;
  shell.env["ZYN_ENV_HOME"] = "/home/u";
  for (const char *text : {"$ZYN_ENV_HOME/x", "a$ZYN_ENV_HOME", "$ZYN_ENV_HOME$ZYN_ENV_HOME", "x-$ZYN_ENV_HOME-y"}) {
    // Inside double quotes the shell expands the name without splitting the result, and printf %s
    // adds no newline, so the output is the bare expansion.
    ProcessResult sh = run_program("/bin/sh", {"-c", std::string("printf %s \"") + text + "\""}, shell);
    ASSERT_EQ(sh.exit_code, 0);
    EXPECT_EQ(expand(text), sh.out) << text;
    std::string bang = text;
    for (char &c : bang)
      if (c == '$') c = '!';
    EXPECT_EQ(expand(bang), sh.out) << bang;
  }
}

TEST_F(Environment, ExpansionEdges) {
  set("ZYN_ENV_HOME", "/home/u");
  set("ZYNROOT", "/opt/zyn");
  set("ZYN_ENV_BIG", std::string(1026, 'b'));
  set("ZYN_ENV_FITS", std::string(1025, 'f'));
  set("ZYN_ENV_1000", std::string(1000, 'k'));
  unsetenv("ZYN_ENV_NOSUCH");
  struct Case {
    std::string text, expected;
  };
  // A reference that cannot be expanded stays as written: a sign without a name, an unset
  // variable, or a value of 1026 bytes, one more than the longest that is expanded. The lower-case
  // !zynroot still finds ZYNROOT.
  const Case cases[] = {
      {"$", "$"},
      {"5$", "5$"},
      {"$/x", "$/x"},
      {"!", "!"},
      {"$ZYN_ENV_NOSUCH/x", "$ZYN_ENV_NOSUCH/x"},
      {"!zynroot/lib", "/opt/zyn/lib"},
      {"?$ZYN_ENV_HOME?", "?/home/u?"},
      {"$ZYN_ENV_BIG", "$ZYN_ENV_BIG"},
      {"$ZYN_ENV_FITS", std::string(1025, 'f')},
      {"!ZYN_ENV_HOME.!ZYN_ENV_HOME", "/home/u./home/u"},
  };
  for (const Case &c : cases) EXPECT_EQ(expand(c.text), c.expected) << c.text;
  int32_t rc = 0;
  // An empty text is an error, not an empty result.
  EXPECT_EQ(expand("", &rc), "<" + std::to_string(WZ_INVALID_WIDTH) + ">");
  char *result = nullptr;
  int32_t length = 0;
  EXPECT_EQ(hz_expand_env("$ZYN_ENV_HOME", -1, &result, &length, nullptr), 0) << "length -1: NUL-terminated";
  EXPECT_STREQ(result, "/home/u");
  hz_expand_env_free(result, nullptr);
  // Eight expansions of 1,000 bytes fit the 8,097-byte buffer; nine do not,
  // and neither does a text longer than the buffer.
  std::string eight, nine;
  for (int k = 0; k < 8; ++k) eight += "$ZYN_ENV_1000";
  nine = eight + "$ZYN_ENV_1000";
  EXPECT_EQ(expand(eight).size(), 8000u);
  EXPECT_EQ(expand(nine, &rc), "<" + std::to_string(WZ_INVALID_WIDTH) + ">");
  // A text of exactly 8097 bytes passes, so the terminator does not count against the limit.
  EXPECT_EQ(expand(std::string(8097, 'x')).size(), 8097u);
  EXPECT_EQ(expand(std::string(8098, 'x'), &rc), "<" + std::to_string(WZ_INVALID_WIDTH) + ">");
}

}  // namespace
}  // namespace zyntest
