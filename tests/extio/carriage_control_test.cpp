// Carriage-control strings, encoding keywords, file types and wildcard
// path lists, in a booted supervisor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "extio_files.h"
#include "extio_members.h"
#include "name_fixture.h"
#include "python_oracle.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "record_routines.h"
#include "util_services.h"

namespace {

using xiotest::Field;
using xiotest::NameTest;

// Copies by length, not up to a NUL, because transcoded strings hold zero bytes: a line feed in
// UTF-16BE is 00 0A and would read as empty text.
std::string text_of(const XioString &s) { return std::string(s.text, static_cast<size_t>(s.length)); }

// An FCB with just what the carriage-control routines read.
class Control : public NameTest {
 protected:
  // Starts zeroed because the first make() frees the strings before it has encoded any.
  FCB f{};
  // Builds the block anew for one encoding and line end. The old strings are freed first, since
  // resetting f drops the only pointers to them here. Direction 1 then fills the three cc_in
  // strings and direction 2 the nine cc_out strings.
  void make(int32_t encoding, int32_t line_end) {
    vx_free_cc(&f);
    f = FCB{};
    f.reb = reb;
    f.pool = reb_pool(reb);
    f.encoding = encoding;
    ASSERT_EQ(0, vx_encode_cc(&f, 1, line_end, 3));
    ASSERT_EQ(0, vx_encode_cc(&f, 2, line_end, 9));
  }
  // The strings go back before the base fixture is taken down, because f.pool was obtained from
  // that fixture's reb.
  void TearDown() override {
    vx_free_cc(&f);
    NameTest::TearDown();
  }
};

// Line ends are single bits, and the bit's position is the row of the style: 4 is row 2. The index
// in each list is the action, so with line end 1 action 2 gives three line feeds and action 3 a
// line feed with a form feed. Styles 8 and 16 expect the same printable control characters.
TEST_F(Control, StylesInTheBaseEncoding) {
  struct Case {
    int32_t line_end;
    std::vector<std::string> out;
    std::vector<std::string> in;
  } cases[] = {
      {1, {"\n", "\n\n", "\n\n\n", "\n\f", "\r", "\r", "", "\f", " "}, {"\n", "\f", "\r"}},
      {2, {"\r", "\r\r", "\r\r\r", "\r\f", "\r", "\r", "", "\r\f", " "}, {"\r", "\f", "\r"}},
      {4, {"\r\n", "\r\n\r\n", "\r\n\r\n\r\n", "\r\n\f", "\r", "\r", "", "\f", " "}, {"\n", "\f", "\r"}},
      {8, {" ", "0", "-", "1", "+", " ", "", "1", " "}, {" ", "1", "+"}},
      {16, {" ", "0", "-", "1", "+", " ", "", "1", " "}, {" ", "1", "+"}},
  };
  for (const Case &c : cases) {
    make(29, c.line_end);
    for (int a = 0; a < 9; ++a) EXPECT_EQ(c.out[a], text_of(f.cc_out[a])) << c.line_end << " action " << a;
    for (int a = 0; a < 3; ++a) EXPECT_EQ(c.in[a], text_of(f.cc_in[a])) << c.line_end << " inbound " << a;
  }
  // A separate zeroed block shows that a refused call stores nothing. Line end 3 is not one of the
  // five single bits, and direction 3 is neither inbound nor outbound.
  FCB g{};
  g.pool = reb_pool(reb);
  EXPECT_EQ(-1, vx_encode_cc(&g, 1, 3, 3)) << "no such line end";
  EXPECT_EQ(-1, vx_encode_cc(&g, 3, 1, 3)) << "no such direction";
  EXPECT_EQ(nullptr, g.cc_in[0].text);
}

// The strings in another encoding are the same text transcoded: compared
// with what the iconv program writes for that text, where it is installed.
TEST_F(Control, TranscodedLikeIconv) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the iconv program runs natively only";
#endif
  if (access("/usr/bin/iconv", X_OK) != 0) GTEST_SKIP() << "no iconv program here";
  struct Case {
    int32_t encoding;
    const char *iconv_name;
  } cases[] = {{24, "UTF-16BE"}, {25, "UTF-16LE"}, {26, "UTF-32BE"}, {110, "IBM1047"}};
  for (const Case &c : cases) {
    make(c.encoding, 4);
    // The nine strings of the style end to end: the encodings are stateless.
    std::string source, ours;
    // Row 2 of the table belongs to line end 4, the one passed to make(). Joining all nine strings
    // lets one run of iconv check them together.
    for (int a = 0; a < 9; ++a) {
      source += text_of(vx_cc_table[2 * 9 + a]);
      ours += text_of(f.cc_out[a]);
    }
    // The text goes through a file because it is made of carriage returns, line feeds and form
    // feeds, which do not belong on a shell command line.
    const std::string file = dir.write("text", source);
    const std::string command = std::string("iconv -f ISO-8859-1 -t ") + c.iconv_name + " " + file;
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string expected;
    char buffer[256];
    // Appends by the count fread returns, so the zero bytes of UTF-16 and UTF-32 are kept.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) expected.append(buffer, n);
    // The exit status matters: a converter that fails halfway would otherwise look like a
    // difference in the strings.
    ASSERT_EQ(0, pclose(p));
    // The system's EBCDIC pages take the line feed as the EBCDIC new line
    // (0x15) where iconv's takes 0x25.
    if (c.encoding == 110) std::replace(expected.begin(), expected.end(), '\x25', '\x15');
    EXPECT_EQ(expected, ours) << c.iconv_name;
  }
}

// Which encodings the fake string services mark as EBCDIC (second code 1).
int32_t fake_encoding_codes(int32_t encoding, int32_t *first, int32_t *second) {
  *first = 3;
  *second = encoding == 110 ? 1 : 7;
  // The result is zero and the first code is 3 whatever the encoding, so the second code alone
  // tells encodings apart.
  return 0;
}

// In a double-byte session every string of an EBCDIC file is the EBCDIC new
// line alone: encoding 1, or one the string services mark; other encodings
// keep their strings.
TEST_F(Control, DoubleByteEbcdicTakesTheNewLine) {
  GCB *g = v_global_gcb_anchor;
  // Both pointers sit in blocks reached from the global anchor and outlive this test, so they are
  // kept here and put back at the end.
  void *saved_vector = g->dest_table[4];
  void *saved_state = g->extension_block->word[kExtensionWordDoubleByte];
  DoubleByteSession session{1, kEncodingShiftJis, 0, 0};
  // The table's address is that of element 3, so slot n lies at vector[3 + n]. The other elements
  // stay null: while the fake table is in place, no other service may be called through it.
  void *vector[3 + 90] = {};
  vector[3 + kDest4SlotWzsxce2] = reinterpret_cast<void *>(&fake_encoding_codes);
  g->extension_block->word[kExtensionWordDoubleByte] = &session;
  g->dest_table[4] = vector + 3;
  struct Case {
    int32_t encoding;
    bool new_line;
  } cases[] = {{110, true}, {1, true}, {29, false}};
  for (const Case &c : cases) {
    vx_free_cc(&f);
    f = FCB{};
    f.reb = reb;
    f.pool = reb_pool(reb);
    f.encoding = c.encoding;
    const int32_t in = vx_encode_cc(&f, 1, 4, 3), out = vx_encode_cc(&f, 2, 4, 9);
    EXPECT_EQ(0, in) << c.encoding;
    EXPECT_EQ(0, out) << c.encoding;
    // Skips to the next case instead of using ASSERT, because leaving the test early would miss
    // the restoring of the global pointers below.
    if (in != 0 || out != 0) continue;
    // The new line replaces even strings that are empty in the table. Action 6 of this style is ""
    // in encoding 29 but one byte, 0x15, in encodings 110 and 1.
    for (int a = 0; a < 9; ++a)
      EXPECT_EQ(c.new_line ? "\x15" : text_of(vx_cc_table[2 * 9 + a]), text_of(f.cc_out[a]))
          << c.encoding << " action " << a;
    for (int a = 0; a < 3; ++a)
      EXPECT_EQ(c.new_line ? "\x15" : text_of(vx_inbound_cc[2 * 3 + a]), text_of(f.cc_in[a]))
          << c.encoding << " inbound " << a;
  }
  // session and vector are locals, so the global blocks must stop pointing at them before the test
  // returns.
  g->dest_table[4] = saved_vector;
  g->extension_block->word[kExtensionWordDoubleByte] = saved_state;
}

// cc_pending says whether the previous line's end is still to be written. With it set, action 3
// gives the line end and the form feed. Without it one line end falls away: action 1 shrinks from
// two to one, and actions 0 and 4 give nothing. Action 9 lies past the last action, 8, so it is
// treated as 0 and the return code reports that.
TEST_F(Control, PrintStringsForAnAction) {
  make(29, 4);
  f.recfm = kRecfmD | kRecfmP | kRecfmV;
  struct Case {
    int32_t action;
    int32_t pending;
    const char *expected;
    int32_t rc;
  } cases[] = {
      {0, 1, "\r\n", 0},          {3, 1, "\r\n\f", 0},     {0, 0, "", 0},  {1, 0, "\r\n", 0},
      {4, 0, "", 0},              {9, 1, "\r\n", RC_XIO_ACTION_TAKEN_AS_0},
  };
  for (const Case &c : cases) {
    // Set for each case, so that none depends on what the conversion before it left behind.
    f.cc_pending = c.pending;
    const char *text = nullptr;
    int32_t length = -1;
    EXPECT_EQ(c.rc, vx_convert_cc2os(&f, c.action, &text, &length)) << c.action;
    EXPECT_EQ(c.expected, std::string(text, static_cast<size_t>(length))) << c.action << " pending " << c.pending;
  }
  // Appending to a non-empty print file: a new page is the page break alone.
  f.cc_pending = 0;
  f.omode = kModeAppend;
  f.fflags = kFcbAppendPrint;
  const char *text = nullptr;
  int32_t length = 0;
  EXPECT_EQ(0, vx_convert_cc2os(&f, 3, &text, &length));
  EXPECT_EQ("\f", std::string(text, static_cast<size_t>(length)));
  // The call clears the flag, so the shortened page break applies to the first new page only.
  EXPECT_EQ(0u, f.fflags & kFcbAppendPrint);

  // The way back, from a character read to the action it stands for. The numbers are the indexes
  // used for cc_out: 3 for a new page, 4 for a carriage return, 0 for a plain new line.
  EXPECT_EQ(3, vx_convert_os2cc('\f'));
  EXPECT_EQ(4, vx_convert_os2cc('\r'));
  EXPECT_EQ(0, vx_convert_os2cc('\n'));
}

// A keyword must match in case and in length: "utf8" and "UTF8 " with its trailing blank both give
// 0. DEFAULT gives 0 as well, so that result does not separate it from an unknown word.
TEST(EncodingKeywords, ByLengthAndBytes) {
  struct Case {
    const char *keyword;
    int32_t id;
  } cases[] = {{"UTF8", 20}, {"utf8", 0},     {"LATIN1", 29},    {"UNICODE", 24},   {"WLATIN1", 62},
               {"MAXSYM", 207}, {"EBCDIC037", 78}, {"EBCDIC500", 88}, {"DEFAULT", 0}, {"UTF8 ", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(c.id, vx_convert_encoding(c.keyword, static_cast<int32_t>(strlen(c.keyword)))) << c.keyword;
  EXPECT_EQ(vx_convert_encoding("SESSION", 7), vx_convert_encoding("SESSION", 7));
  // A null keyword gives 0 even when the length passed with it is not zero.
  EXPECT_EQ(0, vx_convert_encoding(nullptr, 4));
}

// Types are eight-byte names padded with blanks and matched without regard to case, as "log     "
// shows. An empty extension has two meanings, told apart by the flags: a blank type gives 0, while
// "DATA*   " is recognized and gives 1.
TEST(FileTypes, TypesAndExtensions) {
  struct ToExt {
    const char *type;
    int32_t room;
    int32_t rc;
    const char *extension;
    int32_t flags;
  } to_ext[] = {
      {"log     ", 8, 0, "log", 1},   {"MESSAGE ", 8, 0, "msg", 1}, {"ZYNPACKG", 8, 0, "zpk", 1},
      {"        ", 8, 0, "", 0},      {"DATA*   ", 8, 0, "", 1},    {"UNKNOWN ", 8, -1, "", 0},
      {"LISTING ", 2, EINVAL, "", 0}, {"", 8, 0, "", 0},
  };
  for (const ToExt &c : to_ext) {
    char extension[16] = {};
    // length carries the room in and the extension's length out: 8 becomes 3 for "log". With room
    // for only 2 bytes the type LISTING is refused with EINVAL.
    int32_t length = c.room, flags = -1;
    ASSERT_EQ(c.rc, vx_ftype_to_ext(c.type, extension, &length, &flags)) << c.type;
    if (c.rc == 0) {
      EXPECT_EQ(c.extension, std::string(extension, static_cast<size_t>(length))) << c.type;
      EXPECT_EQ(c.flags, flags) << c.type;
    }
  }
  int32_t length = 8, flags = -1;
  EXPECT_EQ(0, vx_ftype_to_ext(nullptr, nullptr, &length, &flags));
  EXPECT_EQ(0, length);

  // Here case matters. "log" is found in the table and returns 0, while "LOG" is not and becomes
  // the type itself, with a return code that says so. An unknown extension may fill all eight
  // bytes, as "abcdefgh" does, but nine are refused.
  struct ToType {
    const char *extension;
    int32_t rc;
    const char *type;
  } to_type[] = {{"log", 0, "LOG     "}, {"LOG", RC_XIO_TYPE_FROM_EXTENSION, "LOG     "},
                 {"dat", 0, "DATA    "}, {"abcdefgh", RC_XIO_TYPE_FROM_EXTENSION, "abcdefgh"},
                 {"abcdefghi", -1, ""},  {"", 0, "        "}};
  for (const ToType &c : to_type) {
    char type[8];
    EXPECT_EQ(c.rc, vx_ext_to_ftype(c.extension, static_cast<int32_t>(strlen(c.extension)), type)) << c.extension;
    // type has no terminator and no initial value, so it is compared by its eight bytes, and only
    // when the call has filled it.
    if (c.rc != -1) { EXPECT_EQ(c.type, std::string(type, 8)) << c.extension; }
  }
}

class Wildcards : public NameTest {
 protected:
  FCB f{};
  // Assigns phys to a logical name, sets up a control block by hand as an open in the given mode
  // would need it, and returns copies of the expanded paths.
  std::vector<std::string> expand(const std::string &phys, uint32_t mode, int32_t *rc) {
    Field name("WILD");
    EXPECT_EQ(0, wxasgn(name.bytes, reb, "DISK    ", phys.data(), static_cast<int32_t>(phys.size()), nullptr));
    // Zeroing the block also drops the pointer to the list freed by the previous call. The check
    // for a null list after a failure depends on that.
    f = FCB{};
    f.lname = vx_find_lname(name.bytes, reb, kFindOwnReb);
    f.pool = reb_pool(reb);
    f.reb = reb;
    f.omode = mode;
    *rc = vx_match_wildpaths(&f);
    std::vector<std::string> out;
    if (*rc == 0) {
      // The expansion must be a list of its own. Were it the one held by the logical name, the
      // vx_free_pfi below would free it under the name.
      EXPECT_NE(f.lname->pfi, f.pfi);
      for (int32_t i = 0; i < f.pfi->count; ++i)
        out.emplace_back(f.pfi->paths[i], static_cast<size_t>(f.pfi->lengths[i]));
      vx_free_pfi(f.pfi);
    } else {
      EXPECT_EQ(nullptr, f.pfi) << "a failed expansion keeps no list";
    }
    return out;
  }
};

// Python's sorted glob of a pattern with a star, and of one whose star is
// escaped, one line each, the names NUL-separated.
const char kPythonGlob[] = R"(
import glob, sys
d = sys.argv[1]
for pattern in (d + '/*.txt', glob.escape(d + '/star*') + '.txt'):
    sys.stdout.write('\0'.join(sorted(glob.glob(pattern))) + '\n')
)";

std::vector<std::string> python_names(const std::string &line) {
  std::vector<std::string> out;
  // The <= lets an empty line yield one empty name. When no NUL is left, find gives npos and min
  // turns it into the line's size, so the last name is taken whole.
  for (size_t at = 0; at <= line.size();) {
    const size_t end = std::min(line.find('\0', at), line.size());
    out.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The files a path list names: what the host opens once the backslash
// escapes are removed (a doubled backslash stands for one).
std::vector<std::string> host_names(const std::vector<std::string> &list) {
  std::vector<std::string> out;
  for (const std::string &p : list) {
    std::string name;
    for (size_t i = 0; i < p.size(); ++i) {
      // A backslash is dropped unless another follows it. So star\* becomes star*, while in a\\b
      // the first is kept and the second skipped, giving a\b.
      if (p[i] == '\\' && !(i + 1 < p.size() && p[i + 1] == '\\')) continue;
      name += p[i];
      if (p[i] == '\\') ++i;
    }
    out.push_back(name);
  }
  return out;
}

TEST_F(Wildcards, PathListsLikeSortedGlob) {
  if (const std::string why = zyntest::python_missing(); !why.empty()) GTEST_SKIP() << why;
  // The names include a real backslash and a real star, the two characters a path list has to
  // escape. starry.txt would show up if the escaped star still worked as a wildcard.
  for (const char *n : {"b.txt", "a.txt", "c.dat", "a\\b.txt", "star*.txt", "starry.txt"}) dir.write(n, "x");
  const std::string d = dir.path();
  bool ok = false;
  const std::string out = zyntest::run_python(kPythonGlob, {d}, &ok);
  ASSERT_TRUE(ok) << out;
  // Python writes one line for each pattern, split here at the first newline. The second is taken
  // with size - nl - 2 characters, which leaves off its closing newline.
  const size_t nl = out.find('\n');
  ASSERT_NE(std::string::npos, nl);
  int32_t rc = 0;
  const std::vector<std::string> matched = expand(d + "/*.txt", kModeInput, &rc);
  EXPECT_EQ(python_names(out.substr(0, nl)), host_names(matched));
  EXPECT_NE(matched.end(), std::find(matched.begin(), matched.end(), d + "/a\\\\b.txt")) << "backslashes doubled";
  EXPECT_EQ(0, rc);
  // An escaped star is the character itself.
  EXPECT_EQ(python_names(out.substr(nl + 1, out.size() - nl - 2)),
            host_names(expand("'" + d + "/star\\*.txt'", kModeInput, &rc)));
  EXPECT_EQ(0, rc);
  // A concatenation keeps plain paths and drops patterns that match nothing.
  EXPECT_EQ((std::vector<std::string>{d + "/c.dat", d + "/c.dat"}),
            expand("('" + d + "/c.dat' '" + d + "/*.none' '" + d + "/c.d?t')", kModeInput, &rc));
  // c.dat is listed twice, once as a plain path and once as the match of c.d?t, so duplicates are
  // kept. The pattern without a match does not change the return code.
  EXPECT_EQ(0, rc);
  expand(d + "/*.none", kModeInput, &rc);
  EXPECT_EQ(RC_XIO_NOT_FOUND, rc) << "a single pattern that matches nothing";
  expand(d + "/*.txt", kModeOutput, &rc);
  EXPECT_EQ(RC_XIO_PATH_TOO_LONG, rc) << "wildcards are for input only";
}

TEST_F(Wildcards, NextFileWithAnExtension) {
  const std::string one = dir.mkdir("one"), two = dir.mkdir("two");
  // Most of these are near misses: another extension, a name without a dot, upper case, a leading
  // dot, and one name of 25 bytes. sixteen_byte.msg is exactly as long as the buffer.
  for (const char *n : {"a.msg", "b.txt", "msg", "x.MSG", ".hidden.msg", "averyveryverylongname.msg", "sixteen_byte.msg"})
    dir.write(std::string("one/") + n, "x");
  dir.write("two/c.msg", "x");
  Field name("DIRS");
  const std::string phys = "('" + one + "' '" + dir.path() + "/missing' '" + two + "')";
  ASSERT_EQ(0, wxasgn(name.bytes, reb, "DISK    ", phys.data(), static_cast<int32_t>(phys.size()), nullptr));
  DirectoryBlock *d = nullptr;
  ASSERT_EQ(0, wxdopen(&d, name.bytes, reb));
  std::vector<std::string> found;
  char buffer[16];
  int32_t length = 0, rc = 0;
  // The bound of ten ends the test even if the end of the list is never reported.
  for (int i = 0; i < 10 && (rc = vx_next_file(d, "msg", 3, buffer, &length)) == 0; ++i)
    found.emplace_back(buffer, static_cast<size_t>(length));
  EXPECT_EQ(kHxEndOfFile, rc);
  EXPECT_EQ(0, length);
  // A directory's entries come in no fixed order, so they are sorted before the comparison.
  std::sort(found.begin(), found.end());
  // Names longer than 16 bytes are passed over, never copied past the buffer.
  EXPECT_EQ((std::vector<std::string>{"a.msg", "c.msg", "sixteen_byte.msg"}), found);
  EXPECT_EQ(0, wxdclos(d));
}

}  // namespace
