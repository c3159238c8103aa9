// The script language's `wait`: the text found in the terminal's output
// however its start repeats, across any number of reads, and nothing read
// past it; the search on its own over a table of texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rc_comms.h"
#include "rc_common.h"
#include "script_run.h"
#include "text_search.h"

namespace zynskaldtest {
namespace {

// Where the text is first found in the input (the index of its last
// character), or -1.
int found_at(const std::string &text, const std::string &input) {
  zynskald::TextSearch search(text);
  for (size_t i = 0; i < input.size(); i++)
    if (search.feed(input[i])) return static_cast<int>(i);
  return -1;
}

TEST(TextSearch, FindsATextWhoseStartRepeats) {
  const struct {
    const char *text, *input;
    int at;
  } cases[] = {
      {"--> ", "---> ", 4},
      {"aab", "aaab", 3},
      {"abab", "abaabab", 6},
      {"abcabd", "abcabcabd", 8},
      {"aaa", "aaaa", 2},
      {"a", "a", 0},
      {"login: ", "log login: ", 10},
      {"xyz", "xyxy", -1},
      {"abc", "ab", -1},
      {"ab\r\n$ ", "ab\r\nab\r\n$ ", 9},
  };
  for (const auto &k : cases) EXPECT_EQ(k.at, found_at(k.text, k.input)) << k.text << " in " << k.input;
}

TEST(TextSearch, GoesOnAfterAFind) {
  zynskald::TextSearch search("aa");
  std::vector<bool> finds;
  for (char c : std::string("aaaba")) finds.push_back(search.feed(c));
  EXPECT_EQ((std::vector<bool>{false, true, true, false, false}), finds);
}

// A terminal whose output is a fixed text: each read gives its next
// character, and a read past its end times out.
struct Terminal {
  ScriptControlBlock block{};
  std::string output;
  size_t read = 0;
  int32_t fail_at = -1;  // a read that fails with a code of its own
};

int32_t read_character(ScriptControlBlock *b, int32_t, int32_t *timed_out) {
  auto *t = reinterpret_cast<Terminal *>(b);
  *timed_out = 0;
  if (static_cast<int32_t>(t->read) == t->fail_at) return RC_INVALID_VALUE;
  if (t->read >= t->output.size()) {
    *timed_out = 1;
    return 0;
  }
  b->character = static_cast<uint8_t>(t->output[t->read++]);
  return 0;
}

TEST(ScriptWait, AWaitEndsRightAfterItsTextAndTimesOutWithoutIt) {
  const struct {
    const char *script, *output;
    int32_t rc;
    size_t read;
  } cases[] = {
      {"wait 1000 \"--> \"\n", "---> and more", 0, 5},
      {"wait 1000 \"aab\"\n", "aaab", 0, 4},
      {"wait 1000 \"login: \"\n", "log login: x", 0, 11},
      {"wait 1000 \"--> \"\nwait 1000 \"$ \"\n", "-----> $ ", 0, 9},
      {"wait 1000 \"--> \"\n", "--x> ", RC_RLINK_TIMED_OUT, 5},
      {"wait 1000 \"aab\"\n", "aaaa", RC_RLINK_TIMED_OUT, 4},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.script);
    Terminal t;
    t.block.read = read_character;
    t.output = k.output;
    EXPECT_EQ(k.rc, zynskald::run_script(k.script, &t.block));
    EXPECT_EQ(k.read, t.read);
  }
}

TEST(ScriptWait, AReadThatFailsEndsTheScriptWithItsCode) {
  Terminal t;
  t.block.read = read_character;
  t.output = "aaab";
  t.fail_at = 2;
  EXPECT_EQ(RC_INVALID_VALUE, zynskald::run_script("wait 1000 \"aab\"\n", &t.block));
  EXPECT_EQ(2u, t.read);
}

}  // namespace
}  // namespace zynskaldtest
