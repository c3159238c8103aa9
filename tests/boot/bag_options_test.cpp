// The bag option parser: the keyword search over sorted tables and every
// handler over keyword lists cut by the main image's tokenizer, with the
// forms, token counts, stored values and refusals that callers rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bagopt_options.h"
#include "base_gcb.h"
#include "memory_booted.h"
#include "memory_gcb.h"
#include "memory_services.h"
#include "option_tokens.h"

namespace {

using zyn::zyncorva::option_tokens;
using zyn::zyncorva::OptionTokenSource;

// Makes a row for the search tests: the handler and the last pointer are null, so it must not be
// used to run a handler. The length is taken with strlen, so BLK gets 3, without padding or
// terminator.
BagOptionRow row_of(const char *name) {
  return BagOptionRow{name, static_cast<int32_t>(strlen(name)), 0, 0, nullptr, nullptr};
}

// A GCB with the memory manager's pools and a message vector whose
// tokenizer slots are the main image's.
class Bag : public zyntest::MemoryBootedTest {
 protected:
  // The base set-up comes first because it readies the memory manager that wmtpc then takes the
  // pool from.
  void SetUp() override {
    MemoryBootedTest::SetUp();
    // The GCB points at the member itself, so a test that overwrites mv_ in place changes what the
    // handlers find without setting this pointer again.
    gcb_.message_vector = &mv_;
    zyn::zyncorva::option_tokenizer_slots(mv_.slot);
    // A fatal failure in SetUp makes googletest skip the test body, so run() is not entered
    // without a pool.
    ASSERT_EQ(0, wmtpc(&pool_, 4096, 4096, 0, nullptr));
  }

  // Cuts the text; the keyword is the first token.
  StatementToken *cut(const std::string &text) {
    // Text and tokens are members because they must outlive this call: the handler walks them
    // after the return, and marked() reads them after that. Another cut replaces both, so tokens
    // of an earlier cut must not be used any more.
    text_ = text;
    // Blank tokens also drop the error marks of the previous run. 64 is the limit for one text; a
    // longer list needs its own array, as in ListsPastThePoolsFirstPuddle.
    tokens_.assign(64, StatementToken{});
    // This has to be an EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that answers a pointer.
    EXPECT_TRUE(option_tokens(text_.data(), static_cast<int32_t>(text_.size()), tokens_.data(), 64, &source_));
    return zyn::zyncorva::option_first(&source_);
  }
  // Runs the handler over the text with the row's parameter; answers its code.
  int32_t run(BagHandler handler, const std::string &text, int64_t parameter, void *record, int32_t *count) {
    // The parameter is a plain 64-bit number whose meaning is the handler's: a length for strings,
    // or the address of limits, masks or choices. Whatever it points to must live until the
    // handler has returned.
    BagOptionRow row{"K", 1, 0, parameter, handler, nullptr};
    *count = 0;
    // Arguments are evaluated in no fixed order, but source_ goes in by address, so the handler
    // sees it as cut() filled it.
    return handler(cut(text), &source_, &row, nullptr, pool_, count, record);
  }
  // Index of the one token marked at fault, -1 when none is.
  int marked() const {
    // The scan stops at source_.count, so a mark on the end-of-input token does not show; that is
    // why a bare "K" is refused with fault -1. It reads tokens_, so it fits only a source_ that
    // cut() filled.
    int at = -1;
    for (int i = 0; i < source_.count; ++i)
      if (tokens_[i].error_mark) {
        // A second mark fails the test here; the answer is then the last one found.
        EXPECT_EQ(-1, at);
        at = i;
      }
    return at;
  }

  MessageVector mv_{};
  MemoryPool *pool_ = nullptr;
  std::string text_;
  std::vector<StatementToken> tokens_;
  OptionTokenSource source_{};
};

// The main image's tokenizer cuts keyword lists into the tokens the
// handlers expect.
TEST(OptionTokens, KindsAndTexts) {
  // The number in a pair is the token's kind: in these cases 2 goes with words and punctuation, 3
  // with quoted text, quotes kept, and 4 with numbers and the lone dot. In BLK=4K the number ends
  // where the letter starts, so 4 and K are two tokens. A sign belongs to what follows it: -x is
  // one word, +1 one number.
  struct Case {
    const char *text;
    std::vector<std::pair<int, std::string>> tokens;
  } cases[] = {
      {"BLK=4K", {{2, "BLK"}, {2, "="}, {4, "4"}, {2, "K"}}},
      {"  A = ( 'x,''y' , -1.5e3 ) ;", {{2, "A"}, {2, "="}, {2, "("}, {3, "'x,''y'"}, {2, ","}, {4, "-1.5e3"},
                                        {2, ")"}, {2, ";"}}},
      {"N=. \"q\"", {{2, "N"}, {2, "="}, {4, "."}, {3, "\"q\""}}},
      {"-x +1", {{2, "-x"}, {4, "+1"}}},
      {"", {}},
  };
  for (const Case &c : cases) {
    StatementToken tokens[16];
    OptionTokenSource source;
    ASSERT_TRUE(option_tokens(c.text, static_cast<int32_t>(strlen(c.text)), tokens, 16, &source)) << c.text;
    ASSERT_EQ(static_cast<int32_t>(c.tokens.size()), source.count) << c.text;
    // For the empty text the loop below does not run, so option_first itself must answer the
    // end-of-input token.
    StatementToken *t = zyn::zyncorva::option_first(&source);
    for (const auto &want : c.tokens) {
      EXPECT_EQ(want.first, t->kind) << c.text;
      EXPECT_EQ(want.second, std::string(t->text, static_cast<size_t>(t->length))) << c.text;
      t = zyn::zyncorva::option_next(&source, t, 0);
    }
    EXPECT_EQ(kTokenEndOfInput, t->kind) << c.text;
    // Stepping on from the end stays at the end, so a handler may look ahead there without
    // checking first.
    EXPECT_EQ(kTokenEndOfInput, zyn::zyncorva::option_next(&source, t, 0)->kind) << c.text;
  }
  // Room for two tokens. "a b c" needs three; "a 'b" would need no more than two, so its refusal
  // comes from the quote and not from the room.
  StatementToken few[2];
  OptionTokenSource source;
  EXPECT_FALSE(option_tokens("a b c", 5, few, 2, &source));    // more tokens than room
  EXPECT_FALSE(option_tokens("a 'b", 4, few, 2, &source));     // an open quote
}

TEST(OptionTokens, Conversions) {
  StatementToken tokens[4];
  OptionTokenSource source;
  // The text is 12 characters long and gives four tokens, so a list that exactly fills the array
  // is accepted.
  ASSERT_TRUE(option_tokens("2.5 . 'ab' x", 12, tokens, 4, &source));
  double d = 0;
  EXPECT_EQ(0, zyn::zyncorva::option_to_double(&tokens[0], &d));
  EXPECT_EQ(2.5, d);
  // The lone dot converts with code 0 and gives NaN, which stands for the missing value. d held
  // 2.5 before, so the NaN shows that it was written.
  EXPECT_EQ(0, zyn::zyncorva::option_to_double(&tokens[1], &d));
  EXPECT_TRUE(std::isnan(d));
  EXPECT_NE(0, zyn::zyncorva::option_to_double(&tokens[2], &d));
  EXPECT_NE(0, zyn::zyncorva::option_to_double(&tokens[3], &d));
  // The two letters between the quotes replace two of the # signs. The third one must survive,
  // which shows that the copy adds no terminator; callers have to add their own.
  char copy[4] = "###";
  zyn::zyncorva::option_copy_unquoted(&tokens[2], copy);
  EXPECT_EQ(std::string("ab#"), std::string(copy, 3));
}

TEST(BagSearch, ExactBlankExtendedNamesOnly) {
  // Both tables are in ascending order, which the search relies on; a new row has to keep it. BLK,
  // BLKSIZE and BLKSZ share a beginning, so a comparison that stops at the shorter length would
  // pick a wrong row.
  const BagOptionRow table[] = {row_of("BLK"), row_of("BLKSIZE"), row_of("BLKSZ"), row_of("PKT_DEBUG")};
  const BagOptionRow second[] = {row_of("ENCODING"), row_of("LRECL")};
  // A null row means that the keyword is unknown. Trailing blanks do not matter, so "BLK  " finds
  // BLK, but BLKS is no abbreviation of BLKSIZE, and lower case does not match.
  struct Case {
    const char *keyword;
    const BagOptionRow *row;
  } cases[] = {
      {"BLKSZ", &table[2]}, {"BLK", &table[0]},    {"BLK  ", &table[0]}, {"PKT_DEBUG", &table[3]},
      {"BLKS", nullptr},    {"blksize", nullptr},  {"LRECL", &second[1]}, {"ENCODING", &second[0]},
      {"", nullptr},        {"ZZZ", nullptr},      {"A", nullptr},
  };
  for (const Case &c : cases) {
    // Starts at BLKSIZE, which no case expects, so a search that leaves the pointer alone fails; a
    // miss has to set it to null.
    const BagOptionRow *found = &table[1];
    // Table sizes are given in bytes, not rows: 40 is the length of one row, so the four rows of
    // the first table come to 160.
    const int32_t rc = vabagopt_search(c.keyword, static_cast<int32_t>(strlen(c.keyword)), table, sizeof table, 40,
                                       second, sizeof second, 40, &found);
    EXPECT_EQ(c.row ? 0 : RC_BAG_UNKNOWN, rc) << c.keyword;
    EXPECT_EQ(c.row, found) << c.keyword;
  }
}

TEST(BagSearch, LongerRowsAndOneTable) {
  // The extra 24 bytes make the rows longer than a BagOptionRow. The search must step by the row
  // length it is given, or it would read names out of the zeroed extra fields.
  struct Wide {
    BagOptionRow row;
    int64_t extra[3];
  } table[5] = {};
  const char *names[] = {"A", "B", "C", "D", "E"};
  for (int i = 0; i < 5; ++i) table[i].row = row_of(names[i]);
  for (int i = 0; i < 5; ++i) {
    const BagOptionRow *found = nullptr;
    // Null with sizes of 0 describes an absent first table, and the search goes on to the second.
    // Looking up all five names reaches the first, middle and last row.
    EXPECT_EQ(0, vabagopt_search(names[i], 1, nullptr, 0, 0, table, sizeof table, sizeof(Wide), &found));
    EXPECT_EQ(&table[i].row, found);
  }
}

TEST(BagSearch, BadTableDescriptions) {
  const BagOptionRow table[] = {row_of("A")};
  // Both descriptions have to be right before a match counts: in the last case A stands in the
  // good first table, yet the row length of 0 in the second one refuses the call.
  struct Case {
    const void *t1;
    int64_t size1, row1;
    const void *t2;
    int64_t size2, row2;
  } cases[] = {
      {table, 40, 32, nullptr, 0, 0},   // row size below 40
      {nullptr, 0, 0, table, 40, 39},   // the same in table 2
      {nullptr, 40, 40, nullptr, 40, 40},  // no table at all
      {table, -40, 40, nullptr, 0, 0},  // a negative size
      {table, 40, 40, table, 40, 0},
  };
  for (const Case &c : cases) {
    // Starts at a real row, to show that a refusal clears it.
    const BagOptionRow *found = &table[0];
    EXPECT_EQ(RC_BAG_BAD_TABLE, vabagopt_search("A", 1, c.t1, c.size1, c.row1, c.t2, c.size2, c.row2, &found));
    EXPECT_EQ(nullptr, found);
  }
  // The table is good here; the null result pointer alone brings the refusal.
  EXPECT_EQ(RC_BAG_BAD_TABLE, vabagopt_search("A", 1, table, 40, 40, nullptr, 0, 0, nullptr));
}

// Tokens are numbered from the keyword: in K = 12, K is 0, the equals sign 1 and the number 2. The
// count is how many the handler took, the one at fault included, so "K 12" gives count 2 and fault
// 1.
struct NumberCase {
  const char *text;
  int64_t minimum, maximum;
  int32_t rc;
  int64_t stored;  // when accepted
  int32_t count;
  int fault;       // token marked, -1 none
};

// Both limits are allowed values: 100 passes where 101 fails. Fractions are cut toward zero, so
// -2.5 stores -2 and not -3. The missing value skips the limits and stores INT32_MAX even with a
// maximum of 100.
TEST_F(Bag, Numbers) {
  const NumberCase cases[] = {
      {"K = 12", 0, 100, 0, 12, 3, -1},
      {"K = 12.9", 0, 100, 0, 12, 3, -1},
      {"K = -2.5", -10, 10, 0, -2, 3, -1},
      {"K = 100", 0, 100, 0, 100, 3, -1},
      {"K = 101", 0, 100, RC_BAG_BAD_VALUE, 0, 3, 2},
      {"K = -1", 0, 100, RC_BAG_BAD_VALUE, 0, 3, 2},
      {"K = .", 0, 100, 0, INT32_MAX, 3, -1},  // the missing value
      {"K = ABC", 0, 100, RC_BAG_BAD_VALUE, 0, 3, 2},
      {"K = 'a'", 0, 100, RC_BAG_BAD_VALUE, 0, 3, 2},
      {"K 12", 0, 100, RC_BAG_BAD_VALUE, 0, 2, 1},
      {"K", 0, 100, RC_BAG_BAD_VALUE, 0, 2, -1},
      {"K =", 0, 100, RC_BAG_BAD_VALUE, 0, 2, 1},
  };
  for (const NumberCase &c : cases) {
    BagLimits limits{c.minimum, c.maximum};
    // The second 7 shows that just 32 bits are written, the first that a refused value leaves the
    // field alone.
    int32_t record[2] = {7, 7};
    int32_t count = 0;
    EXPECT_EQ(c.rc, run(vabagopt_donumeric, c.text, reinterpret_cast<int64_t>(&limits), record, &count)) << c.text;
    EXPECT_EQ(c.count, count) << c.text;
    EXPECT_EQ(c.rc == 0 ? c.stored : 7, record[0]) << c.text;
    EXPECT_EQ(7, record[1]) << c.text;
    EXPECT_EQ(c.fault, marked()) << c.text;
  }
}

// The same rules with a 64-bit field. INT64_MAX is about 9.22e18, so 9.3e18 has to be refused
// before the double is converted, as C++ leaves such a conversion undefined; the limits here are
// the widest there are and would not stop it otherwise.
TEST_F(Bag, LongNumbers) {
  const NumberCase cases[] = {
      {"K = 5000000000", 0, INT64_MAX, 0, 5000000000LL, 3, -1},
      {"K = .", 0, 10, 0, INT64_MAX, 3, -1},
      {"K = 1e19", INT64_MIN, INT64_MAX, RC_BAG_BAD_VALUE, 0, 3, 2},  // beyond any 64-bit integer
      {"K = 9.3e18", INT64_MIN, INT64_MAX, RC_BAG_BAD_VALUE, 0, 3, 2},
      {"K = -9e18", INT64_MIN, INT64_MAX, 0, -9000000000000000000LL, 3, -1},
  };
  for (const NumberCase &c : cases) {
    BagLimits limits{c.minimum, c.maximum};
    int64_t record[2] = {7, 7};
    int32_t count = 0;
    EXPECT_EQ(c.rc, run(vabagopt_do_lnumeric, c.text, reinterpret_cast<int64_t>(&limits), record, &count)) << c.text;
    EXPECT_EQ(c.count, count) << c.text;
    EXPECT_EQ(c.rc == 0 ? c.stored : 7, record[0]) << c.text;
    EXPECT_EQ(7, record[1]) << c.text;
  }
}

// The keyword alone means YES, and "K OTHER" takes one token, leaving OTHER to the next option.
// Refused values still leave the field as YES would, unlike the numeric handlers, so a caller has
// to look at the code before using the field. "K =" counts 3 here but 2 in Numbers.
TEST_F(Bag, YesNoForms) {
  struct Case {
    const char *text;
    int32_t rc, count, fault;
    int32_t bool_value, booly_value;
    uint32_t flag_value, two_value;  // field starting at 0x100 | 0x1
    uint64_t long_flag;              // field starting at 1 << 40
  } cases[] = {
      {"K", 0, 1, -1, 1, 1, 0x1F1, 0x131, (1ull << 40) | 0xF0},
      {"K OTHER = 1", 0, 1, -1, 1, 1, 0x1F1, 0x131, (1ull << 40) | 0xF0},
      {"K = YES", 0, 3, -1, 1, 1, 0x1F1, 0x131, (1ull << 40) | 0xF0},
      {"K = NO", 0, 3, -1, 0, -1, 0x101, 0x10D, 1ull << 40},
      {"K = yes", RC_BAG_BAD_VALUE, 3, 2, 1, 1, 0x1F1, 0x131, (1ull << 40) | 0xF0},
      {"K = YESS", RC_BAG_BAD_VALUE, 3, 2, 1, 1, 0x1F1, 0x131, (1ull << 40) | 0xF0},
      {"K =", RC_BAG_BAD_VALUE, 3, 1, 1, 1, 0x1F1, 0x131, (1ull << 40) | 0xF0},
  };
  const uint32_t mask = 0xF0;
  // YES sets the first mask and NO the second: 0x101 becomes 0x131 or 0x10D.
  const uint32_t masks[2] = {0x30, 0x0C};
  const uint64_t long_mask = 0xF0;
  for (const Case &c : cases) {
    int32_t count = 0;
    int32_t b = 5;
    EXPECT_EQ(c.rc, run(vabagopt_dobool, c.text, 0, &b, &count)) << c.text;
    EXPECT_EQ(c.bool_value, b) << c.text;
    EXPECT_EQ(c.count, count) << c.text;
    EXPECT_EQ(c.fault, marked()) << c.text;
    int32_t y = 5;
    EXPECT_EQ(c.rc, run(vabagopt_dobooly, c.text, 0, &y, &count)) << c.text;
    EXPECT_EQ(c.booly_value, y) << c.text;
    // The bits of 0x101 lie outside the masks, so they show that the rest of the field is kept.
    // Bit 40 below does the same for the upper half of the 64-bit field.
    uint32_t f = 0x101;
    EXPECT_EQ(c.rc, run(vabagopt_doflag, c.text, reinterpret_cast<int64_t>(&mask), &f, &count)) << c.text;
    EXPECT_EQ(c.flag_value, f) << c.text;
    uint32_t two = 0x101;
    EXPECT_EQ(c.rc, run(vabagopt_do2flags, c.text, reinterpret_cast<int64_t>(masks), &two, &count)) << c.text;
    EXPECT_EQ(c.two_value, two) << c.text;
    uint64_t lf = 1ull << 40;
    EXPECT_EQ(c.rc, run(vabagopt_do_lflag, c.text, reinterpret_cast<int64_t>(&long_mask), &lf, &count)) << c.text;
    EXPECT_EQ(c.long_flag, lf) << c.text;
    // run() zeroes the count before calling a handler, so this is the count of vabagopt_do_lflag
    // alone.
    EXPECT_EQ(c.count, count) << c.text;
  }
}

// The parameter 5 is the longest text without its terminator, so abcde fills six bytes, 0 to 5,
// and byte 6 is the first that must keep its #. Empty quotes are a value; a bare comma is not.
TEST_F(Bag, Strings) {
  struct Case {
    const char *text;
    int32_t rc;
    const char *stored;
  } cases[] = {
      {"K = abc", 0, "abc"},
      {"K = abcde", 0, "abcde"},        // exactly the maximum of 5
      {"K = abcdef", RC_BAG_BAD_VALUE, nullptr},
      {"K = 'ab, c'", 0, "ab, c"},      // quotes do not count
      {"K = 'abcdef'", RC_BAG_BAD_VALUE, nullptr},
      {"K = ''", 0, ""},
      {"K = ,", RC_BAG_BAD_VALUE, nullptr},
      {"K abc", RC_BAG_BAD_VALUE, nullptr},
  };
  for (const Case &c : cases) {
    char field[8];
    memset(field, '#', sizeof field);
    int32_t count = 0;
    EXPECT_EQ(c.rc, run(vabagopt_dostring, c.text, 5, field, &count)) << c.text;
    if (c.stored) {
      EXPECT_STREQ(c.stored, field) << c.text;
      EXPECT_EQ(3, count);
    }
    EXPECT_EQ('#', field[6]) << c.text;  // never past maximum + 1 bytes
  }
}

// Unlike vabagopt_dostring, this handler counts the quotes against the maximum: 'a bc' has four
// characters but is 6 long, so 5 refuses it. The stored length leaves the quotes out, and a
// maximum of 0 sets no limit.
TEST_F(Bag, StringCopies) {
  struct Case {
    const char *text;
    int64_t maximum;
    int32_t rc;
    const char *stored;
  } cases[] = {
      {"K = abc", 0, 0, "abc"},
      {"K = 'a b'", 5, 0, "a b"},     // the full length, quotes included, is 5
      {"K = 'a bc'", 5, RC_BAG_BAD_VALUE, nullptr},
      {"K = abcdef", 6, 0, "abcdef"},
      {"K = abcdef", 5, RC_BAG_BAD_VALUE, nullptr},
  };
  for (const Case &c : cases) {
    // The layout the handler writes through the record pointer: the address of the copy, then its
    // 32-bit length.
    struct {
      char *text;
      int32_t length;
    } field{nullptr, -1};
    int32_t count = 0;
    EXPECT_EQ(c.rc, run(vabagopt_dostring_ptr, c.text, c.maximum, &field, &count)) << c.text;
    if (!c.stored) {
      EXPECT_EQ(nullptr, field.text);
      continue;
    }
    ASSERT_NE(nullptr, field.text) << c.text;
    EXPECT_EQ(static_cast<int32_t>(strlen(c.stored)), field.length);
    EXPECT_STREQ(c.stored, field.text);  // the block is zero-filled past the text
    EXPECT_EQ(3, count);
  }
}

// The row with the null name ends the table, which carries no count. The values are separate bits,
// so an ORed result tells which words were taken.
const BagChoice kChoices[] = {{"A", 1, 0}, {"B", 2, 0}, {"CC", 4, 0}, {nullptr, 0, 0}};

TEST_F(Bag, OneChoice) {
  struct Case {
    const char *text;
    int32_t rc, stored, count, fault;
  } cases[] = {
      {"K = B", 0, 2, 3, -1},
      {"K = CC", 0, 4, 3, -1},
      {"K = C", RC_BAG_BAD_VALUE, 9, 3, 2},
      {"K = b", RC_BAG_BAD_VALUE, 9, 3, 2},
      {"K = ''", RC_BAG_BAD_VALUE, 9, 3, 2},
      {"K = (", RC_BAG_BAD_VALUE, 9, 3, 2},
  };
  for (const Case &c : cases) {
    // 9 is not a value of the table, so finding it afterwards means that nothing was stored. C is
    // refused because the beginning of CC is not enough.
    int32_t field = 9;
    int32_t count = 0;
    EXPECT_EQ(c.rc, run(vabagopt_doxor_choice, c.text, reinterpret_cast<int64_t>(kChoices), &field, &count))
        << c.text;
    EXPECT_EQ(c.stored, field) << c.text;
    EXPECT_EQ(c.count, count) << c.text;
    EXPECT_EQ(c.fault, marked()) << c.text;
  }
}

TEST_F(Bag, SeveralChoices) {
  struct Case {
    const char *text;
    int32_t rc, stored, count, fault;
  } cases[] = {
      {"K = (A, B)", 0, 3, 7, -1},
      {"K = A", 0, 1, 3, -1},
      {"K = (A B CC)", 0, 7, 7, -1},  // words may follow each other directly
      {"K = (CC)", 0, 4, 5, -1},
      {"K = (A, X)", RC_BAG_BAD_VALUE, 1, 6, 5},  // the bits ORed so far stay
      {"K = ()", RC_BAG_BAD_VALUE, 0, 4, 3},
      {"K = (, A)", RC_BAG_BAD_VALUE, 0, 4, 3},
      {"K = (A,, B)", RC_BAG_BAD_VALUE, 1, 6, 5},
      {"K = (A,)", RC_BAG_BAD_VALUE, 1, 6, 5},
      {"K = (A (B))", RC_BAG_BAD_VALUE, 1, 5, 4},
      {"K = )", RC_BAG_BAD_VALUE, 0, 3, 2},
      {"K = ,", RC_BAG_BAD_VALUE, 0, 3, 2},
      {"K = (A, B", RC_BAG_BAD_VALUE, 3, 6, 5},  // the tokens end inside the list
  };
  for (const Case &c : cases) {
    // The results lack 0x100, so the handler clears the field before it ORs: (A, B) gives 1 | 2 =
    // 3, not 0x103. When the tokens run out inside the list, the mark goes to the last real one.
    int32_t field = 0x100;
    int32_t count = 0;
    EXPECT_EQ(c.rc, run(vabagopt_dochoice, c.text, reinterpret_cast<int64_t>(kChoices), &field, &count)) << c.text;
    EXPECT_EQ(c.stored, field) << c.text;
    EXPECT_EQ(c.count, count) << c.text;
    EXPECT_EQ(c.fault, marked()) << c.text;
  }
}

// The suffix is a token of its own, so "4 K" counts 4. In "17 L" the L is left for the next option
// and the count stays 3. 5 G is 4 GiB plus 1 GiB, of which the low 32 bits keep 1 << 30.
TEST_F(Bag, Sizes) {
  const std::string long_value(72, '1');
  struct Case {
    std::string text;
    int32_t rc, stored, count;
  } cases[] = {
      {"K = 4 K", 0, 4096, 4},
      {"K = 4 M", 0, 4 << 20, 4},
      {"K = 4 G", 0, 0, 4},             // the low 32 bits of 4 GiB
      {"K = 5 G", 0, 1 << 30, 4},
      {"K = 17", 0, 17, 3},
      {"K = 17 L", 0, 17, 3},           // another word is not a suffix
      {"K = 17 k", 0, 17, 3},
      {"K = abc", RC_BAG_BAD_VALUE, -1, 3},
      {"K = " + long_value, RC_BAG_BAD_VALUE, -1, 3},  // 72 digits do not fit with any terminator
      {"K = " + long_value.substr(0, 71) + " K", RC_BAG_BAD_VALUE, -1, 4},
      {"K 4", RC_BAG_BAD_VALUE, -1, 2},
  };
  for (const Case &c : cases) {
    int32_t field = -1;
    int32_t count = 0;
    EXPECT_EQ(c.rc, run(vabagopt_dointabbrev, c.text, 0, &field, &count)) << c.text;
    EXPECT_EQ(c.stored, field) << c.text;
    EXPECT_EQ(c.count, count) << c.text;
  }
}

struct Node {
  int32_t kind;
  std::string text;
};

// A number node holds the bytes of a double in its text, so they are copied out and printed with
// to_string, as the expected values are: 2.5 becomes "2.500000". Other nodes are read by their
// length, with no terminator assumed. A null list gives an empty vector.
std::vector<Node> nodes_of(const BagListNode *n) {
  std::vector<Node> out;
  for (; n; n = n->next) {
    if (n->kind == kBagNodeNumber) {
      double d;
      memcpy(&d, n->text, sizeof d);
      out.push_back({n->kind, std::to_string(d)});
    } else {
      out.push_back({n->kind, std::string(n->text, static_cast<size_t>(n->length))});
    }
  }
  return out;
}

// Quoted text is split at commas, and then the blanks go: "c d" becomes cd. Without a comma 'a b'
// stays whole. A name, its equals sign and value join into one item, so n = vv is 4 long and
// breaks a limit of 3. An item length of 0 sets no limit.
TEST_F(Bag, Lists) {
  struct Case {
    const char *text;
    int64_t item_length, item_count;
    int32_t rc, count;
    std::vector<Node> nodes;
  } cases[] = {
      {"K = 'a, b ,c d'", 0, 5, 0, 3, {{4, "a"}, {4, "b"}, {4, "cd"}}},
      {"K = 'a b'", 0, 5, 0, 3, {{4, "a b"}}},
      {"K = x", 0, 5, 0, 3, {{2, "x"}}},
      {"K = x OTHER", 0, 5, 0, 3, {{2, "x"}}},
      {"K = 2.5", 0, 5, 0, 3, {{3, std::to_string(2.5)}}},
      {"K = (a, 1, 'q')", 0, 5, 0, 9, {{2, "a"}, {3, std::to_string(1.0)}, {4, "q"}}},
      {"K = (n = v, m)", 0, 5, 0, 9, {{2, "n=v"}, {2, "m"}}},
      {"K = (a b)", 0, 5, 0, 6, {{2, "a"}, {2, "b"}}},
      {"K = n = 'v w'", 0, 5, 0, 5, {{2, "n='v w'"}}},
      {"K = (a, b)", 0, 2, 0, 7, {{2, "a"}, {2, "b"}}},
      {"K = (a, b, c)", 0, 2, RC_BAG_BAD_VALUE, 8, {}},   // one item too many
      {"K = 'a,b,c'", 0, 2, RC_BAG_BAD_VALUE, 3, {}},     // pieces count as items
      {"K = 'abc,d'", 2, 5, RC_BAG_BAD_VALUE, 3, {}},     // a piece too long
      {"K = 'abc'", 2, 5, RC_BAG_BAD_VALUE, 3, {}},
      {"K = (n = vv)", 3, 5, RC_BAG_BAD_VALUE, 6, {}},    // the joined length counts
      {"K = ()", 0, 5, RC_BAG_BAD_VALUE, 4, {}},
      {"K = (a,)", 0, 5, RC_BAG_BAD_VALUE, 6, {}},
      {"K = (a,,b)", 0, 5, RC_BAG_BAD_VALUE, 6, {}},
      {"K = ((a))", 0, 5, RC_BAG_BAD_VALUE, 4, {}},
      {"K = (a; b)", 0, 5, RC_BAG_BAD_VALUE, 5, {}},
      {"K = (a, b", 0, 5, RC_BAG_BAD_VALUE, 6, {}},
      {"K = )", 0, 5, RC_BAG_BAD_VALUE, 3, {}},
      {"K = ,", 0, 5, RC_BAG_BAD_VALUE, 3, {}},
      {"K = =", 0, 5, RC_BAG_BAD_VALUE, 3, {}},
      {"K (a)", 0, 5, RC_BAG_BAD_VALUE, 2, {}},
  };
  for (const Case &c : cases) {
    BagListLimits limits{c.item_length, c.item_count};
    const uint32_t before = pool_->in_use;
    // A pointer that is not null and cannot be followed: the handler has to overwrite it even when
    // it refuses, since nodes_of walks the field in either case.
    BagListNode *field = reinterpret_cast<BagListNode *>(8);
    int32_t count = 0;
    EXPECT_EQ(c.rc, run(vabagopt_dolist, c.text, reinterpret_cast<int64_t>(&limits), &field, &count)) << c.text;
    EXPECT_EQ(c.count, count) << c.text;
    const std::vector<Node> got = nodes_of(field);
    ASSERT_EQ(c.nodes.size(), got.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(c.nodes[i].kind, got[i].kind) << c.text << " " << i;
      EXPECT_EQ(c.nodes[i].text, got[i].text) << c.text << " " << i;
    }
    if (c.rc != 0) {
      EXPECT_EQ(nullptr, field) << c.text;
      EXPECT_EQ(before, pool_->in_use) << c.text;  // every node made went back
      EXPECT_NE(-1, marked()) << c.text;
    }
  }
}

TEST_F(Bag, ListsPastThePoolsFirstPuddle) {
  std::string text = "K = (";
  for (int i = 0; i < 600; ++i) text += (i ? ", w" : "w") + std::to_string(i);
  text += ")";
  // Three tokens, 600 words, 599 commas and the closing parenthesis make 1203, more than cut() has
  // room for, so this test calls the tokenizer itself. marked() must not be used here, as it would
  // look in tokens_.
  std::vector<StatementToken> many(1300);
  text_ = text;
  ASSERT_TRUE(option_tokens(text_.data(), static_cast<int32_t>(text_.size()), many.data(), 1300, &source_));
  BagListLimits limits{0, 1000};
  BagOptionRow row{"K", 1, 0, reinterpret_cast<int64_t>(&limits), vabagopt_dolist, nullptr};
  BagListNode *field = nullptr;
  int32_t count = 0;
  ASSERT_EQ(0, vabagopt_dolist(zyn::zyncorva::option_first(&source_), &source_, &row, nullptr, pool_, &count, &field));
  EXPECT_EQ(3 + 600 * 2, count);
  const std::vector<Node> got = nodes_of(field);
  ASSERT_EQ(600u, got.size());
  EXPECT_EQ("w599", got[599].text);
  // One item too many: everything goes back to the pool.
  limits.item_count = 599;
  // Taken while the first list is still held, so an equal figure means that the nodes of the
  // second attempt went back. The row carries the address of limits, so the lowered count takes
  // effect without a new row.
  const uint32_t before = pool_->in_use;
  EXPECT_EQ(RC_BAG_BAD_VALUE,
            vabagopt_dolist(zyn::zyncorva::option_first(&source_), &source_, &row, nullptr, pool_, &count, &field));
  EXPECT_EQ(before, pool_->in_use);
}

TEST_F(Bag, WithoutATokenizerNothingIsRead) {
  // cut() calls the tokenizer directly and still works; what goes is the handlers' way to the next
  // token. So vabagopt_dobool does not see NO and stores 1, while vabagopt_donumeric needs a value
  // and refuses.
  mv_ = MessageVector{};
  int32_t flag = 0;
  int32_t count = 0;
  EXPECT_EQ(0, run(vabagopt_dobool, "K = NO", 0, &flag, &count));  // the keyword alone
  EXPECT_EQ(1, flag);
  EXPECT_EQ(1, count);
  BagLimits limits{0, 10};
  EXPECT_EQ(RC_BAG_BAD_VALUE, run(vabagopt_donumeric, "K = 1", reinterpret_cast<int64_t>(&limits), &flag, &count));
}

}  // namespace
