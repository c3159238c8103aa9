// Host debug statements: recognising the statement, collecting its words
// and joined text, and the handler's result.
#include <gtest/gtest.h>

#include "debug_statements.h"
#include "output_fixture.h"
#include "rc_common.h"

namespace zyntest {
namespace {

// The main image's tokenizer over a list of tokens.
struct Tokenizer {
  // Owns the characters that the tokens point into, so it must live as long as they do.
  std::vector<std::string> texts;
  std::vector<StatementToken> tokens;
  explicit Tokenizer(std::vector<std::pair<std::string, int16_t>> words, bool end_marker = true) {
    // Without the reserve, a growing vector would move its strings, and the pointers already taken
    // from short ones would dangle.
    texts.reserve(words.size() + 1);
    for (auto &[t, blanks] : words) {
      texts.push_back(t);
      StatementToken k{};
      k.text = texts.back().c_str();
      k.raw = k.text;
      k.length = static_cast<int16_t>(t.size());
      // The number of blanks in front of the word, which the joined text reproduces.
      k.blanks = blanks;
      tokens.push_back(k);
    }
    // Without the marker, next_token answers null after the last word.
    if (end_marker) {
      StatementToken end{};
      end.kind = kTokenEndOfInput;
      tokens.push_back(end);
    }
  }
};
// Must point to the tokenizer in use before a statement is run, because both callbacks read their
// tokens from it.
Tokenizer *g_tokens;
int g_next_calls;
StatementToken *first_token(void *handle) {
  EXPECT_EQ(handle, g_tokens);
  return g_tokens->tokens.empty() ? nullptr : &g_tokens->tokens[0];
}
// Finds the position by pointer difference, so current has to be an element of the token vector.
// The call is counted even when it returns null.
StatementToken *next_token(void *, StatementToken *current) {
  ++g_next_calls;
  size_t i = static_cast<size_t>(current - g_tokens->tokens.data()) + 1;
  return i < g_tokens->tokens.size() ? &g_tokens->tokens[i] : nullptr;
}

// What the recorder was given. The count starts at -1 so that a call with no words differs from no
// call at all.
struct Seen {
  int calls = 0;
  std::vector<std::string> words;
  std::string text;
  int32_t count = -1;
  bool words_null = false;
};
Seen g_seen;
// Copies the words and text so they can be checked after the statement has ended. Words pile up
// over several calls until g_seen is reset. The return value is an arbitrary marker that shows the
// handler's result reaching the caller.
int32_t recorder(int32_t count, char **words, char *text, int32_t length) {
  ++g_seen.calls;
  g_seen.count = count;
  g_seen.words_null = words == nullptr;
  for (int32_t i = 0; i < count; ++i) g_seen.words.emplace_back(words[i]);
  if (text) g_seen.text.assign(text, static_cast<size_t>(length));
  return 0x1234;
}

class Statements : public OutputFixture {
 protected:
  // A private copy, so a test can change a row's flags without touching the system's table.
  zyn::options::StatementRow rows[zyn::options::kStatementRows];
  void SetUp() override {
    OutputFixture::SetUp();
    vyinitbc();
    mv.slot[kMvFirstToken] = reinterpret_cast<void *>(&first_token);
    mv.slot[kMvNextToken] = reinterpret_cast<void *>(&next_token);
    // The system's table with every handler replaced by the recorder.
    for (int r = 0; r < zyn::options::kStatementRows; ++r) {
      rows[r] = zyn::options::vystmt_handlers[r];
      rows[r].handler = &recorder;
    }
    g_seen = Seen{};
    g_next_calls = 0;
  }
  // The tokenizer is also passed as the handle, which first_token compares with g_tokens.
  int32_t run(Tokenizer &t) {
    g_tokens = &t;
    return zyn::options::run_statement(rows, zyn::options::kStatementRows, &t);
  }
};

// AFTER stands behind the semicolon and must not be collected.
TEST_F(Statements, WordsUpToTheSemicolonWithQuotesRemoved) {
  Tokenizer t({{"WMSNAP", 0}, {"POOL", 1}, {"'1A2B'", 1}, {";", 0}, {"AFTER", 1}});
  EXPECT_EQ(run(t), 0x1234);
  EXPECT_EQ(g_seen.words, (std::vector<std::string>{"WMSNAP", "POOL", "1A2B"}));
  EXPECT_EQ(g_seen.text, "") << "no row of the table asks for the joined text";
}

TEST_F(Statements, TwoWordRequest) {
  Tokenizer t({{"CDE", 0}, {"M", 1}, {";", 0}});
  EXPECT_EQ(run(t), 0x1234);
  EXPECT_EQ(g_seen.words, (std::vector<std::string>{"CDE", "M"}));
}

TEST_F(Statements, LeakReportGetsNoWords) {
  Tokenizer t({{"WMLEAK", 0}, {"EXTRA", 1}, {";", 0}});
  EXPECT_EQ(run(t), 0x1234);
  EXPECT_EQ(g_seen.count, 0);
  EXPECT_TRUE(g_seen.words_null);
  // One step goes from WMLEAK to EXTRA and one from EXTRA to the semicolon.
  EXPECT_EQ(g_next_calls, 2) << "the statement is still read to its end";
}

// There is no semicolon here, so only the end marker stops the reading. The name and w0 to w69
// make 71 words.
TEST_F(Statements, EndOfInputEndsTheStatementAndManyWordsGrowTheArray) {
  std::vector<std::pair<std::string, int16_t>> words = {{"RTM", 0}};
  for (int i = 0; i < 70; ++i) words.push_back({"w" + std::to_string(i), 1});
  Tokenizer t(words);
  EXPECT_EQ(run(t), 0x1234);
  ASSERT_EQ(g_seen.count, 71);
  EXPECT_EQ(g_seen.words.back(), "w69");
}

// Trailing blanks do not count in the comparison, so "CDE  " finds the CDE row, while another case
// or an extra letter finds none.
TEST_F(Statements, NamesCompareBlankExtendedWithCaseAsWritten) {
  Tokenizer padded({{"CDE  ", 0}, {";", 0}});
  EXPECT_EQ(run(padded), 0x1234);
  Tokenizer lower({{"cde", 0}, {";", 0}});
  EXPECT_EQ(run(lower), RC_UNKNOWN_STATEMENT);
  Tokenizer longer({{"CDEX", 0}, {";", 0}});
  EXPECT_EQ(run(longer), RC_UNKNOWN_STATEMENT);
  EXPECT_EQ(g_seen.calls, 1);
  // The counters run on over all three statements; the single step is the padded one going from
  // its name to the semicolon.
  EXPECT_EQ(g_next_calls, 1) << "nothing consumed beyond the first token of an unknown statement";
}

TEST_F(Statements, JoinedTextForHandlersThatAskForIt) {
  rows[0].flags = zyn::options::kStatementJoinedText;
  const std::string long_word(200, 'q');
  Tokenizer t({{"CDE", 0}, {"A", 3}, {long_word, 1}, {";", 0}});
  EXPECT_EQ(run(t), 0x1234);
  // Each word is preceded by its own blanks: 3 + 3 + 1 + 1 + 200 gives 208 characters, and the
  // semicolon is left out.
  EXPECT_EQ(g_seen.text, "CDE   A " + long_word);
  EXPECT_EQ(g_seen.count, 3);
}

TEST_F(Statements, NoStorageForTheWords) {
  // Setting the hooks returns the ones in force, so this first call serves to fetch them; the
  // second installs an allocator that fails and keeps the earlier free.
  zyn::options::StorageHooks previous = zyn::options::set_storage_hooks({nullptr, nullptr});
  zyn::options::set_storage_hooks({[](size_t) -> void * { return nullptr; }, previous.free});
  Tokenizer t({{"CDE", 0}, {"M", 1}, {";", 0}});
  const int32_t code = run(t);
  // Put back before the checks, so the failing allocator is gone whatever they find.
  zyn::options::set_storage_hooks(previous);
  EXPECT_EQ(code, RC_NOMEM);
  EXPECT_EQ(g_seen.calls, 0);
}

// wystmt takes only the handle and bypasses run, so g_tokens is set by hand. The real WMLEAK
// handler answers here, not the recorder.
TEST_F(Statements, ServiceRoutineUsesTheSystemTable) {
  Tokenizer foo({{"FOO", 0}, {";", 0}});
  g_tokens = &foo;
  EXPECT_EQ(wystmt(&foo), RC_UNKNOWN_STATEMENT);
  Tokenizer leak({{"WMLEAK", 0}, {";", 0}});
  g_tokens = &leak;
  EXPECT_EQ(wystmt(&leak), 0);
}

// The name, colon and blank take 5 of the 18 characters, leaving 13 to print. A length of exactly
// 5 leaves an empty text, and the percent sign comes through unchanged.
TEST_F(Statements, WhineWritesTheTextAfterTheName) {
  const char *name = "mod";
  vy_whine(nullptr, &name, "mod: disk 50% full", 18);
  vy_whine(nullptr, &name, "mod: ", 5);
  EXPECT_EQ(queued(), (std::vector<std::string>{"WHINE: disk 50% full", "WHINE: "}));
}

// CDE and RTM are the supervisor's: their rows reach it through the hooks it
// registers, and answer 0 before it has.
TEST(SupervisorStatements, ReachTheRegisteredHooksAndAnswerZeroBefore) {
  const zyn::options::StatementRow *cde = nullptr, *rtm = nullptr;
  for (const auto &row : zyn::options::vystmt_handlers) {
    // The name is built from its stored length rather than from a terminator.
    if (std::string(row.name, static_cast<size_t>(row.name_length)) == "CDE") cde = &row;
    if (std::string(row.name, static_cast<size_t>(row.name_length)) == "RTM") rtm = &row;
  }
  ASSERT_TRUE(cde && rtm);
  char word[] = "CDE";
  char *words[] = {word};
  vy_set_neighbours(nullptr);
  EXPECT_EQ(cde->handler(1, words, nullptr, 0), 0);
  EXPECT_EQ(rtm->handler(1, words, nullptr, 0), 0);

  VyNeighbours hooks{};
  hooks.cde = recorder;
  vy_set_neighbours(&hooks);
  // This test does not use the fixture that resets the record, so it clears what earlier tests
  // left.
  g_seen = Seen{};
  EXPECT_EQ(cde->handler(1, words, nullptr, 0), 0x1234);
  EXPECT_EQ(g_seen.words, (std::vector<std::string>{"CDE"}));
  EXPECT_EQ(rtm->handler(1, words, nullptr, 0), 0) << "only the registered hook is called";
  EXPECT_EQ(g_seen.calls, 1);
  // Removes the recorder again so that later tests do not reach it.
  vy_set_neighbours(nullptr);
}

}  // namespace
}  // namespace zyntest
