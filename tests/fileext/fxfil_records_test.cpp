// Record and stream I/O of open files: variable records with their line
// ends and pieces, byte-order marks, binary and stream pieces, the caller's
// buffers, and files in UTF-8, UTF-16, UTF-32 (both byte orders) and
// Latin-1 compared byte for byte with iconv's output for the same text.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "fxfil_io_fixture.h"

namespace fxfiltest {
namespace {

// iconv's bytes for kernel text in the named encoding. The iconv program
// runs as a host process, so its conversion tables are at hand under an
// emulator too.
std::string iconv_of(const std::u32string &text, const char *to) {
  // mkstemp rewrites the X's in place, so this has to be a writable array, and afterwards it holds
  // the real file name that the command and the unlink use.
  char input[] = "/tmp/fxfil_iconv_XXXXXX";
  const int fd = mkstemp(input);
  EXPECT_GE(fd, 0);
  // EXPECT_GE records the failure but lets the function run on, so this return keeps the write and
  // close from using descriptor -1.
  if (fd < 0) return {};
  const size_t bytes = text.size() * sizeof(char32_t);
  EXPECT_EQ(write(fd, text.data(), bytes), static_cast<ssize_t>(bytes));
  close(fd);
  // The text is written as raw char32_t in host order without a mark, so the source encoding names
  // its byte order instead of leaving iconv to assume one.
  const char *from = std::endian::native == std::endian::big ? "UTF-32BE" : "UTF-32LE";
  const std::string command = std::string("iconv -f ") + from + " -t " + to + " " + input;
  FILE *pipe = popen(command.c_str(), "r");
  std::string out;
  if (pipe) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // pclose waits for iconv and returns its exit status, which is nonzero when the text holds a
    // character the target encoding lacks.
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  // iconv opens the file by name, so the unlink has to come after pclose has waited for it to
  // finish.
  unlink(input);
  return out;
}

// Lengths from read are in bytes, so 20 bytes become 5 characters. The result is a copy, which
// stays valid whatever the next read does to the data, and an empty record, null with length 0,
// gives an empty string.
std::u32string kernel_of(const void *data, int64_t bytes) {
  return std::u32string(static_cast<const char32_t *>(data), static_cast<size_t>(bytes) / 4);
}

using Records = std::vector<std::pair<std::string, TKStatus>>;

// Every record of a file with its code, up to the end.
Records read_all(FxfilFile *f) {
  Records out;
  // The bound turns a reader that keeps returning records without reaching the end into a test
  // failure instead of a hang.
  for (int guard = 0; guard < 100000; ++guard) {
    // Both outputs start with values a correct read must replace: the checks for null data and
    // length 0 would pass by accident if these began as null and 0.
    void *data = reinterpret_cast<void *>(1);
    int64_t length = -1;
    TKStatus rc = f->read(f, &data, &length, nullptr, nullptr);
    if (rc == FXFIL_E_END) {
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(length, 0);
      return out;
    }
    if (length == 0) {
      EXPECT_EQ(data, nullptr) << "an empty record has no data";
    }
    // The bytes are copied out before the next read, so the list does not depend on how long the
    // reader keeps its data.
    out.emplace_back(std::string(static_cast<const char *>(data), static_cast<size_t>(length)), rc);
    // FXFIL_E_RECORD_LONG marks a piece with more of the line to come, so reading goes on. Another
    // error ends the loop but stays in the list with its code, so the caller's comparison fails
    // and shows it.
    if (rc != TK_OK && rc != FXFIL_E_RECORD_LONG) return out;
  }
  ADD_FAILURE() << "no end";
  return out;
}

// Each case runs buffered and unbuffered and must give the same records and codes. A line longer
// than the record length comes in pieces: "abcdefgh" at length 3 gives "abc" and "def" with
// FXFIL_E_RECORD_LONG, then "gh" with 0 because its line end follows. A line of exactly 3
// characters gives one record with 0, so the reader must look past the record, over CR LF too,
// before it chooses the code.
TEST_F(FxfilIoTest, VariableRecordsSplitAtLineEnds) {
  struct Case {
    const char *what;
    std::string file;
    int64_t lrecl;
    Records expected;
  } cases[] = {
      {"CR LF ends a line", "abc\r\ndef\n", 80, {{"abc", 0}, {"def", 0}}},
      {"last line without LF", "abc\nxy", 80, {{"abc", 0}, {"xy", 0}}},
      {"empty lines", "\n\r\n\nz\n", 80, {{"", 0}, {"", 0}, {"", 0}, {"z", 0}}},
      {"pieces of a long line",
       "abcdefgh\nij\n",
       3,
       {{"abc", FXFIL_E_RECORD_LONG}, {"def", FXFIL_E_RECORD_LONG}, {"gh", 0}, {"ij", 0}}},
      {"long last line without LF", "abcdefg", 3, {{"abc", FXFIL_E_RECORD_LONG}, {"def", FXFIL_E_RECORD_LONG}, {"g", 0}}},
      {"LF right at the record length", "abc\nd\n", 3, {{"abc", 0}, {"d", 0}}},
      {"CR LF right at the record length", "abc\r\nd\r\n", 3, {{"abc", 0}, {"d", 0}}},
      {"a lone CR is data", "a\rb\n", 80, {{"a\rb", 0}}},
      {"a mark not at the start is data", "a\n\xEF\xBB\xBF" "b\n", 80, {{"a", 0}, {"\xEF\xBB\xBF" "b", 0}}},
      {"empty file", "", 80, {}},
  };
  for (const Case &c : cases) {
    for (uint32_t buffered : {1u, 0u}) {
      const std::string path = dir.write("v", c.file);
      // The last two arguments are the file's encoding and the encoding of the text the caller
      // sees, numbered as in kEncodings; a 0 in the last place gives kernel text, four bytes a
      // character.
      FxfilFile *f = must_open(path, options(FXFIL_MODE_INPUT, FXFIL_RECFM_VARIABLE, c.lrecl, buffered, 0, 29));
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(read_all(f), c.expected) << c.what << (buffered ? " buffered" : " unbuffered");
      EXPECT_EQ(fxfilclose(f), TK_OK);
    }
  }
}

TEST_F(FxfilIoTest, AMarkIsSkippedOnlyWhereTheFileBegins) {
  const std::string mark = "\xEF\xBB\xBF";
  for (uint32_t buffered : {1u, 0u}) {
    // The three marks stand at the start of the file, at the start of a later line and alone at
    // the end without a line end. The first is dropped, and the last comes back as a three-byte
    // record. File and caller both use UTF-8, so the marks can be compared as plain bytes.
    const std::string path = dir.write("m", mark + "a\n" + mark + "b\n" + mark);
    FxfilFile *f = must_open(path, options(FXFIL_MODE_INPUT, FXFIL_RECFM_VARIABLE, 80, buffered, 20, 20));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), (Records{{"a", 0}, {mark + "b", 0}, {mark, 0}})) << buffered;
    EXPECT_EQ(fxfilclose(f), TK_OK);
  }
}

// Lines across many buffer refills, and lines longer than the buffer.
TEST_F(FxfilIoTest, LongFilesReadBackWhole) {
  std::string file;
  Records expected;
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 0 to 96, so the line ends drift across the buffer's boundaries and empty
    // lines are included. The changing letter makes a lost or repeated line show.
    std::string line(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26));
    // Each third line ends in CR LF, and neither ending appears in the expected record.
    file += line + (i % 3 ? "\n" : "\r\n");
    expected.emplace_back(line, 0);
  }
  const std::string giant(20000, 'g');
  file += giant + "\n";
  // With 20000 characters and a record length of 9000 the pieces start at 0, 9000 and 18000. The
  // first two are full and carry FXFIL_E_RECORD_LONG; the last holds 2000 and carries 0.
  for (size_t at = 0; at < giant.size(); at += 9000)
    expected.emplace_back(giant.substr(at, 9000), at + 9000 < giant.size() ? FXFIL_E_RECORD_LONG : 0);
  const std::string path = dir.write("long", file);
  for (uint32_t buffered : {1u, 0u}) {
    FxfilFile *f = must_open(path, options(FXFIL_MODE_INPUT, FXFIL_RECFM_VARIABLE, 9000, buffered, 0, 29));
    ASSERT_NE(f, nullptr);
    // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of records, as
    // EXPECT_EQ would.
    EXPECT_TRUE(read_all(f) == expected) << buffered;
    EXPECT_EQ(fxfilclose(f), TK_OK);
  }
}

// One row ties the number passed to options to iconv's name for the same encoding and to the bytes
// a newly written file must start with; an empty mark means the file starts with text.
struct Encoding {
  uint32_t id;
  const char *iconv_name;
  std::string mark;
};
// The marks with zero bytes need an explicit length, since a string built from the bare literal
// would stop at the first zero.
const Encoding kEncodings[] = {
    {20, "UTF-8", "\xEF\xBB\xBF"},
    {24, "UTF-16BE", std::string("\xFE\xFF", 2)},
    {25, "UTF-16LE", std::string("\xFF\xFE", 2)},
    {26, "UTF-32BE", std::string("\x00\x00\xFE\xFF", 4)},
    {27, "UTF-32LE", std::string("\xFF\xFE\x00\x00", 4)},
    {29, "ISO-8859-1", ""},
};

// Kernel-text records written to a file in each encoding, buffered and not,
// give iconv's bytes with the mark first, and read back as the same text.
TEST_F(FxfilIoTest, EveryEncodingMatchesIconvAndReadsBack) {
  // Every character here is at most U+00FF, so the Latin-1 row can hold the same text as the
  // Unicode rows. The empty record must become a bare line end and come back as an empty record.
  const std::vector<std::u32string> records = {U"Gr\u00FC\u00DFe", U"", U"\u00C7a va? \u00FF", U"x"};
  std::u32string joined;
  // The line ends are joined in before conversion, so iconv also supplies their bytes, such as 00
  // 0A in UTF-16BE.
  for (const auto &r : records) joined += r + U"\n";
  for (const Encoding &e : kEncodings) {
    for (uint32_t buffered : {1u, 0u}) {
      // Both passes use the same path, so the second open for output must replace what the first
      // pass wrote for the comparison to hold.
      const std::string path = dir / (std::string("enc") + e.iconv_name);
      FxfilFile *f = must_open(path, options(FXFIL_MODE_OUTPUT, FXFIL_RECFM_VARIABLE, 64, buffered, e.id, 0));
      ASSERT_NE(f, nullptr);
      for (const auto &r : records)
        EXPECT_EQ(f->write(f, r.data(), static_cast<int64_t>(r.size() * 4), nullptr, nullptr), TK_OK) << e.iconv_name;
      // A buffered file may still hold records in memory, so the contents are compared after the
      // close.
      EXPECT_EQ(fxfilclose(f), TK_OK);
      EXPECT_EQ(slurp(path), e.mark + iconv_of(joined, e.iconv_name)) << e.iconv_name << " " << buffered;

      f = must_open(path, options(FXFIL_MODE_INPUT, FXFIL_RECFM_VARIABLE, 64, buffered, e.id, 0));
      ASSERT_NE(f, nullptr);
      std::vector<std::u32string> back;
      for (;;) {
        void *data = nullptr;
        int64_t length = 0;
        TKStatus rc = f->read(f, &data, &length, nullptr, nullptr);
        // The first code other than TK_OK ends the loop, and it must be the end of the file; a
        // failed read would otherwise pass as a short list.
        if (rc != TK_OK) {
          EXPECT_EQ(rc, FXFIL_E_END) << e.iconv_name;
          break;
        }
        back.push_back(kernel_of(data, length));
      }
      EXPECT_EQ(back, records) << e.iconv_name << " " << buffered;
      EXPECT_EQ(fxfilclose(f), TK_OK);
    }
  }
}

// UTF-16 text whose bytes hold 0A 00 across two characters has no line end
// there.
TEST_F(FxfilIoTest, LineEndsAreFoundOnCodeUnitsOnly) {
  // In UTF-16LE the record and its line end are 30 0A 00 4E 0A 0A 0A 00. The bytes 0A 00 at offset
  // 1 belong to two different characters; the real line end is at offset 6. A search that ignores
  // the two-byte units would cut the record after its first byte.
  const std::u32string record = U"\u0A30\u4E00\u0A0A";
  const std::string path = dir.write("u16", iconv_of(record + U"\n", "UTF-16LE"));
  FxfilFile *f = must_open(path, options(FXFIL_MODE_INPUT, FXFIL_RECFM_VARIABLE, 64, 1, 25, 0));
  ASSERT_NE(f, nullptr);
  void *data = nullptr;
  int64_t length = 0;
  ASSERT_EQ(f->read(f, &data, &length, nullptr, nullptr), TK_OK);
  EXPECT_EQ(kernel_of(data, length), record);
  EXPECT_EQ(f->read(f, &data, &length, nullptr, nullptr), FXFIL_E_END);
  EXPECT_EQ(fxfilclose(f), TK_OK);
}

TEST_F(FxfilIoTest, TwoWritesToANewUtf16FileMarkItOnce) {
  FxfilFile *f = must_open(dir / "w16", options(FXFIL_MODE_OUTPUT, FXFIL_RECFM_VARIABLE, 64, 1, 24, 0));
  ASSERT_NE(f, nullptr);
  // The length counts bytes, so one kernel character is 4.
  EXPECT_EQ(f->write(f, U"A", 4, nullptr, nullptr), TK_OK);
  EXPECT_EQ(f->write(f, U"B", 4, nullptr, nullptr), TK_OK);
  EXPECT_EQ(fxfilclose(f), TK_OK);
  // The ten bytes are the mark FE FF, then 00 41, 00 0A, 00 42 and 00 0A. The length is given
  // because the text contains zero bytes.
  EXPECT_EQ(slurp(dir / "w16"), std::string("\xFE\xFF\0A\0\n\0B\0\n", 10));
}

TEST_F(FxfilIoTest, UnbufferedRecordsLongerThanTheRecordLengthAreRefused) {
  // The limit of 4 is tested with Latin-1 and with kernel text. Four kernel characters take 16
  // bytes in the caller's buffer and are still accepted, so the limit applies to the text as the
  // file holds it, not to the caller's byte count.
  for (uint32_t session : {29u, 0u}) {
    FxfilFile *f = must_open(dir / "r", options(FXFIL_MODE_OUTPUT, FXFIL_RECFM_VARIABLE, 4, 0, 29, session));
    ASSERT_NE(f, nullptr);
    const std::u32string wide = U"abcde";
    const void *data = session ? static_cast<const void *>("abcde") : wide.data();
    const int64_t unit = session ? 1 : 4;
    EXPECT_EQ(f->write(f, data, 5 * unit, nullptr, nullptr), FXFIL_E_RECORD_LONG);
    EXPECT_EQ(f->write(f, data, 4 * unit, nullptr, nullptr), TK_OK);
    EXPECT_EQ(f->write(f, data, -1, nullptr, nullptr), TK_E_INVALID);
    EXPECT_EQ(fxfilclose(f), TK_OK);
    // The refused writes leave nothing behind, not even a line end or the part that would have
    // fitted.
    EXPECT_EQ(slurp(dir / "r"), "abcd\n") << session;
  }
}

TEST_F(FxfilIoTest, BinaryPieces) {
  const std::string bytes = "0123456789";
  const std::string path = dir.write("bin", bytes);
  FxfilFile *f = must_open(path, options(FXFIL_MODE_INPUT, FXFIL_RECFM_BINARY, 4, 1));
  ASSERT_NE(f, nullptr);
  void *data = nullptr;
  int64_t length = 5;
  // The refused request must not move the file position: the loop below still has to collect all
  // ten bytes from the first one.
  EXPECT_EQ(f->read(f, &data, &length, nullptr, nullptr), FXFIL_E_REQUEST_LONG);
  std::string got;
  for (;;) {
    // The length is the request going in and the count coming out, so it is set again before each
    // read. Ten bytes come as 4, 4 and 2.
    length = 4;
    TKStatus rc = f->read(f, &data, &length, nullptr, nullptr);
    if (rc == FXFIL_E_END) break;
    ASSERT_EQ(rc, TK_OK);
    got += std::string(static_cast<char *>(data), static_cast<size_t>(length));
  }
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(fxfilclose(f), TK_OK);

  // Unbuffered at offsets, and into the caller's own buffer.
  FxfilOpenOptions o = options(FXFIL_MODE_INPUT, FXFIL_RECFM_BINARY, 4, 0);
  o.flags = FXFIL_OPEN_CALLER_BUFFERS;
  f = must_open(path, o);
  ASSERT_NE(f, nullptr);
  char mine[16] = {};
  // With the caller's buffers, data is an input as well: it names where the bytes go and must come
  // back unchanged.
  data = mine;
  length = 6;
  int64_t offset = 3;
  EXPECT_EQ(f->read(f, &data, &length, nullptr, &offset), TK_OK) << "no length check with the caller's buffers";
  EXPECT_EQ(data, mine);
  EXPECT_EQ(std::string(mine, 6), "345678");
  data = nullptr;
  EXPECT_EQ(f->read(f, &data, &length, nullptr, &offset), FXFIL_E_FAILED);
  data = mine;
  length = 6;
  // Offset 10 is just past the last byte, so the read reports the end and sets the length to 0.
  offset = 10;
  EXPECT_EQ(f->read(f, &data, &length, nullptr, &offset), FXFIL_E_END);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(fxfilclose(f), TK_OK);

  f = must_open(dir / "bout", options(FXFIL_MODE_UPDATE, FXFIL_RECFM_BINARY, 4, 0));
  ASSERT_NE(f, nullptr);
  // A write at an offset moves the caller's offset past its bytes, from 2 to 4, but leaves the
  // file's own position alone. The next write, given no offset, therefore lands at 0 and fills the
  // gap, which gives "abxy".
  offset = 2;
  EXPECT_EQ(f->write(f, "xy", 2, nullptr, &offset), TK_OK);
  EXPECT_EQ(offset, 4);
  EXPECT_EQ(f->write(f, "ab", 2, nullptr, nullptr), TK_OK);
  EXPECT_EQ(fxfilclose(f), TK_OK);
  EXPECT_EQ(slurp(dir / "bout"), std::string("ab" "xy", 4));
}

// A long line in a multi-byte encoding comes in pieces of whole characters:
// each piece holds as many characters as fit in the record length, so no
// two-, three- or four-byte character is cut between two pieces. The
// expected pieces pack iconv's bytes of each character greedily. (GB18030's
// four-byte characters have no transcoder among the stand-ins.)
TEST_F(FxfilIoTest, LongLinesInMultiByteEncodingsComeInWholeCharacters) {
  struct Case {
    uint32_t id;
    const char *iconv_name;
    std::u32string text;
  } cases[] = {
      {138, "SHIFT_JIS", U"a\u65E5\u672C\u8A9Ebc\u3042\uFF71\u30A2\u6F22\u5B57d\u4E00\u4E8C\u4E09"},
      {134, "EUC-JP", U"a\u65E5\u4E02\uFF71b\u4E02\u4E02c\u672C\uFF72\u4E02\u8A9E\u4E02d"},
      {126, "GBK", U"a\u4E2D\u6587b\u4E00\u4E8Cc\u4E09\u56DB\u4E94d\u516D"},
      {123, "BIG5", U"a\u4E2D\u6587b\u4E00\u4E8Cc\u4E09\u56DB\u4E94d\u516D"},
      {20, "UTF-8", U"a\u00E9\u4E2D\U0001F600b\u00E9\u00E9\u4E00c\U0001F600\u4E8Cd"},
  };
  for (const Case &c : cases) {
    // Each character's bytes: one conversion, a line end after every
    // character (no byte of a character in these encodings is a line end).
    std::u32string apart;
    for (char32_t ch : c.text) apart += std::u32string(1, ch) + U"\n";
    const std::string bytes = iconv_of(apart, c.iconv_name);
    std::vector<std::string> characters;
    std::string line;
    // Each pass takes the bytes up to the next line end as one character and adds them to the line
    // without that line end.
    for (size_t at = 0, end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
      characters.push_back(bytes.substr(at, end - at));
      line += characters.back();
    }
    // A character that iconv dropped or split would shift the list against the text, so the counts
    // must agree before any pieces are built from it.
    ASSERT_EQ(characters.size(), c.text.size()) << c.iconv_name;
    // The record "z" shows that after the last piece the reader goes on at the next line.
    const std::string path = dir.write("mb", line + "\nz\n");
    size_t longest = 0;
    for (const std::string &ch : characters) longest = std::max(longest, ch.size());
    for (int64_t lrecl : {3, 4, 5, 7}) {
      if (static_cast<size_t>(lrecl) < longest) continue;  // a character longer than a piece is cut
      Records expected;
      std::string piece;
      for (const std::string &ch : characters) {
        // In UTF-8 at length 4, "a" and the two-byte U+00E9 make 3 bytes; the three-byte U+4E2D
        // would make 6, so the piece ends at 3 and is one byte short of full. Lengths below the
        // longest character are skipped, so an empty piece has room for whatever comes next and no
        // empty piece is recorded.
        if (piece.size() + ch.size() > static_cast<size_t>(lrecl)) {
          expected.emplace_back(piece, FXFIL_E_RECORD_LONG);
          piece.clear();
        }
        piece += ch;
      }
      expected.emplace_back(piece, 0);
      expected.emplace_back("z", 0);
      for (uint32_t buffered : {1u, 0u}) {
        // File and caller share one encoding, so the pieces can be compared as the file's own
        // bytes.
        FxfilFile *f = must_open(path, options(FXFIL_MODE_INPUT, FXFIL_RECFM_VARIABLE, lrecl, buffered, c.id, c.id));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_all(f), expected) << c.iconv_name << " lrecl " << lrecl << (buffered ? " buffered" : " unbuffered");
        EXPECT_EQ(fxfilclose(f), TK_OK);
      }
    }
  }
}

// Stream pieces of a UTF-8 file read as kernel text one byte at a time: a
// character split between pieces comes whole with the piece that ends it.
TEST_F(FxfilIoTest, StreamsCarryCharactersSplitBetweenPieces) {
  const std::u32string text = U"\u00E9t\u00E9 \u4E2D\u6587";
  const std::string path = dir.write("s8", "\xEF\xBB\xBF" + iconv_of(text, "UTF-8"));
  for (uint32_t buffered : {1u, 0u}) {
    FxfilFile *f = must_open(path, options(FXFIL_MODE_INPUT, FXFIL_RECFM_STREAM, 1, buffered, 20, 26));
    ASSERT_NE(f, nullptr);
    std::u32string got;
    // The file has 3 mark bytes and 12 text bytes, so 100 one-byte reads are more than enough to
    // reach the end.
    for (int guard = 0; guard < 100; ++guard) {
      void *data = nullptr;
      int64_t length = 1;
      TKStatus rc = f->read(f, &data, &length, nullptr, nullptr);
      if (rc == FXFIL_E_END) break;
      ASSERT_EQ(rc, TK_OK);
      // A read that ends inside a character may give no text yet; its length of 0 then adds
      // nothing here.
      got += kernel_of(data, length);
    }
    EXPECT_EQ(got, text) << buffered;
    EXPECT_EQ(fxfilclose(f), TK_OK);
  }
}

TEST_F(FxfilIoTest, StreamsWriteTheMarkOnceAndConvert) {
  const std::u32string text = U"\u00E9t\u00E9 \u4E2D";
  for (uint32_t buffered : {1u, 0u}) {
    FxfilFile *f = must_open(dir / "so", options(FXFIL_MODE_OUTPUT, FXFIL_RECFM_STREAM, 8, buffered, 25, 26));
    ASSERT_NE(f, nullptr);
    // The 12 bytes are the first three characters and the 8 bytes below are the other two, so the
    // second write starts at character 3. A mark repeated at the second write would show between
    // them.
    EXPECT_EQ(f->write(f, text.data(), 12, nullptr, nullptr), TK_OK);
    EXPECT_EQ(f->write(f, text.data() + 3, 8, nullptr, nullptr), TK_OK);
    EXPECT_EQ(fxfilclose(f), TK_OK);
    EXPECT_EQ(slurp(dir / "so"), std::string("\xFF\xFE", 2) + iconv_of(text, "UTF-16LE")) << buffered;
  }
  // Latin-1 streams by default: bytes pass unchanged, with no mark.
  FxfilFile *f = must_open(dir / "plain", options(FXFIL_MODE_OUTPUT, FXFIL_RECFM_STREAM, 8, 1));
  ASSERT_NE(f, nullptr);
  // The byte E9 followed by a line end is not valid UTF-8, so its unchanged return shows that the
  // stream is not treated as UTF-8.
  EXPECT_EQ(f->write(f, "caf\xE9\n", 5, nullptr, nullptr), TK_OK);
  EXPECT_EQ(fxfilclose(f), TK_OK);
  EXPECT_EQ(slurp(dir / "plain"), "caf\xE9\n");
}

TEST_F(FxfilIoTest, CallersStreamBuffersReceiveConvertedText) {
  const std::u32string text = U"ab\u00E9cd";
  const std::string path = dir.write("cs", "\xEF\xBB\xBF" + iconv_of(text, "UTF-8"));
  FxfilOpenOptions o = options(FXFIL_MODE_INPUT, FXFIL_RECFM_STREAM, 64, 1, 20, 26);
  o.flags = FXFIL_OPEN_CALLER_BUFFERS;
  FxfilFile *f = must_open(path, o);
  ASSERT_NE(f, nullptr);
  char32_t mine[64] = {};
  void *data = mine;
  // The length gives the buffer's size in bytes, 256 here, and comes back as the bytes stored:
  // five characters, 20 bytes.
  int64_t length = sizeof mine;
  ASSERT_EQ(f->read(f, &data, &length, nullptr, nullptr), TK_OK);
  EXPECT_EQ(data, mine);
  EXPECT_EQ(kernel_of(data, length), text);
  data = mine;
  // Three bytes cannot hold one kernel character. The file is already used up, yet the answer is
  // FXFIL_E_BUFFER_SHORT, so the size is judged before the end is reported.
  length = 3;
  EXPECT_EQ(f->read(f, &data, &length, nullptr, nullptr), FXFIL_E_BUFFER_SHORT);
  EXPECT_EQ(fxfilclose(f), TK_OK);
}

TEST_F(FxfilIoTest, ReadersAndWritersRefuseTheWrongDirection) {
  const std::string path = dir.write("d", "abc\n");
  FxfilFile *in = must_open(path, options(FXFIL_MODE_INPUT, FXFIL_RECFM_VARIABLE, 80, 1, 0, 29));
  ASSERT_NE(in, nullptr);
  // Both read and write can be called on a file opened in either direction; the wrong one answers
  // with a code, so callers need not test the pointers first.
  EXPECT_EQ(in->write(in, "x", 1, nullptr, nullptr), FXFIL_E_UNSUPPORTED);
  EXPECT_EQ(fxfilclose(in), TK_OK);
  FxfilFile *out = must_open(path, options(FXFIL_MODE_OUTPUT, FXFIL_RECFM_VARIABLE, 80, 1, 0, 29));
  ASSERT_NE(out, nullptr);
  void *data = nullptr;
  int64_t length = 0;
  EXPECT_EQ(out->read(out, &data, &length, nullptr, nullptr), FXFIL_E_UNSUPPORTED);
  EXPECT_EQ(fxfilclose(out), TK_OK);
}

}  // namespace
}  // namespace fxfiltest
