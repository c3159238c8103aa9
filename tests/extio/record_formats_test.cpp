// Buffered record formats over real files, in a booted supervisor: FCBs
// whose host slots are the test's own routines over a descriptor, written
// and read byte for byte (V, P with its actions, N, F padding, marks,
// CRLF), the fast-path vector re-pointed once, and host write failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "extio_files.h"
#include "name_fixture.h"
#include "process.h"
#include "python_oracle.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "record_routines.h"

namespace {

using xiotest::NameTest;

// Runs the record routines on a control block set up by hand, with plain system calls on its
// descriptor beneath them. The fixture's open makes the file, fills the slots and gives the block
// a buffer of chosen size; a test then reads or writes through the slots, and the bytes on disk,
// the codes and the position are compared with literal values or with a Python script's files. The
// block f is shared by a whole test, and open clears it without freeing what it held, so TearDown
// and SetUp must run before the next open.
int fd_of(FCB *f) { return f->host.fd; }
// Turns read's three outcomes into host codes: errno on failure, kHxEndOfFile for no bytes, and
// kHxShortRead with the count set when fewer bytes came than were asked for. The last block of a
// file usually comes back as a short read, so its bytes still count.
int32_t test_read(FCB *f, void *buffer, int64_t size, int64_t *count) {
  const ssize_t n = read(fd_of(f), buffer, static_cast<size_t>(size));
  *count = n > 0 ? n : 0;
  if (n < 0) return errno;
  if (n == 0) return kHxEndOfFile;
  return n < size ? kHxShortRead : 0;
}
// Nonzero makes test_write fail with this errno before it touches the file or sets the count.
int g_write_error = 0;
int32_t test_write(FCB *f, const void *data, int64_t length, int64_t *count) {
  if (g_write_error) return g_write_error;
  const ssize_t n = write(fd_of(f), data, static_cast<size_t>(length));
  *count = n > 0 ? n : 0;
  return n < 0 ? errno : 0;
}
// The new position is stored only when the seek worked; on failure the caller's value is left
// alone.
int32_t test_seek(FCB *f, int64_t offset, int32_t whence, int64_t *position) {
  const off_t at = lseek(fd_of(f), offset, whence);
  if (at < 0) return errno;
  *position = at;
  return 0;
}
int32_t test_flush(FCB *) { return 0; }
int32_t test_close(FCB *f) { return close(fd_of(f)) == 0 ? 0 : errno; }

// The settings that vary between cases. As the tables below use them, line_end 1 is a new line, 2
// a carriage return and 4 both; encoding 20 is UTF-8, 24 and 25 are UTF-16 big and little endian,
// and 29 is Latin-1. The default block of 4 bytes is smaller than most records here, so they cross
// block ends.
struct Spec {
  uint32_t omode;
  uint32_t recfm;
  int64_t lrecl;
  int64_t blksize = 4;
  int32_t line_end = 1;
  int32_t encoding = 29;
};

class Records : public NameTest {
 protected:
  FCB f{};
  std::string path;

  void TearDown() override {
    if (f.eye[0]) {
      if (f.blkbuf) vmfree_handler(f.pool, f.blkbuf, static_cast<uint64_t>(f.buf_size + f.bom_len), 0);
      vx_free_cc(&f);
      if (fd_of(&f) >= 0) close(fd_of(&f));
    }
    // The error is a global and outlives the fixture, so it is cleared here to keep one case's
    // failure out of the next.
    g_write_error = 0;
    NameTest::TearDown();
  }

  // An FCB over a file holding `content` (input) or a new file (output),
  // with the slots hxiovec gives a buffered disk file and the test's host
  // routines.
  void open(const Spec &s, const std::string &content = "") {
    path = dir.write("data", content);
    // Only mode 1 counts as input; modes 2 and 8 both get an emptied file open for reading and
    // writing. Bits outside 0x4F, such as kModeNotePoint, do not affect the choice.
    const bool input = (s.omode & 0x4F) == 1;
    f = FCB{};
    memcpy(f.eye, "VX_FCB", 7);
    // No O_CREAT is needed because dir.write has just made the file, empty for output.
    f.host.fd = ::open(path.c_str(), input ? O_RDONLY : O_RDWR | O_TRUNC);
    // A failed ASSERT leaves only this helper, not the calling test, whose next lines would then
    // run on a half-made block.
    ASSERT_GE(f.host.fd, 0);
    f.omode = s.omode | kModeBuffered;
    f.recfm = s.recfm | kRecfmText;
    f.lrecl = s.lrecl;
    f.blksize = s.blksize;
    f.line_end = s.line_end;
    f.term_len = s.line_end == 4 ? 2 : 1;
    f.encoding = s.encoding;
    f.device = kXioDeviceDisk;
    f.reb = reb;
    f.pool = reb_pool(reb);
    ASSERT_EQ(0, vx_encode_cc(&f, 1, f.line_end, 3));
    ASSERT_EQ(0, vx_encode_cc(&f, 2, f.line_end, 9));
    ASSERT_EQ(0, hxiovec(&f));
    // The test's routines go in after hxiovec, so they replace whatever it put in the host slots.
    f.host_read = test_read;
    f.host_write = test_write;
    f.host_lseek = test_seek;
    f.host_flush = test_flush;
    f.host_close = test_close;
    // An input buffer has room for a block plus one whole record and its line end: block 4, LRECL
    // 5 and a one-byte line end give 10 bytes, and CRLF gives 11.
    f.buf_size = input ? f.blksize + f.lrecl + f.term_len : f.blksize;
    f.blkbuf = static_cast<char *>(vmalloc_handler(f.pool, static_cast<uint64_t>(f.buf_size + 4), 0));
    ASSERT_NE(nullptr, f.blkbuf);
    if (input) {
      // A position at the end of the buffer means nothing is left in it, so the first read has to
      // go to the host. For output the whole buffer counts as free room instead.
      f.buf_pos = f.buf_size;
    } else {
      f.buf_avail = f.buf_size;
    }
  }
  // Flushes first, since records still in the block buffer would otherwise be absent from the
  // bytes read back.
  std::string file() {
    EXPECT_EQ(0, vx_flush(&f));
    return zyntest::read_file(dir / "data");
  }
  // Every record up to the end, with the code of each read.
  std::vector<std::pair<int32_t, std::string>> records(int64_t wanted = 0) {
    std::vector<std::pair<int32_t, std::string>> out;
    // The cap of 32 reads ends the loop even if a faulty reader never reports the end of the file.
    for (int i = 0; i < 32; ++i) {
      char *record = nullptr;
      // The length goes in as the size wanted, LRECL unless the test asks for another, and comes
      // back as the size of the record, so it is set again for each read.
      int64_t length = wanted ? wanted : f.lrecl;
      char cc = 0;
      const int32_t rc = f.am_read(&f, &record, &length, &cc);
      if (rc == RC_XIO_END_OF_FILE) {
        EXPECT_EQ(nullptr, record);
        EXPECT_EQ(0, length);
        break;
      }
      out.emplace_back(rc, record ? std::string(record, static_cast<size_t>(length)) : "<null>");
      // Only negative codes stop the reading. A cut record is a warning, and the records after it
      // are still collected.
      if (rc < 0) break;
    }
    return out;
  }
};

using Recs = std::vector<std::pair<int32_t, std::string>>;

TEST_F(Records, VariableRecordsRead) {
  struct Case {
    const char *what;
    std::string content;
    int32_t line_end;
    Recs expected;
  } cases[] = {
      {"lines", "ab\ncd\n", 1, {{0, "ab"}, {0, "cd"}}},
      {"empty lines", "\n\nx\n", 1, {{0, ""}, {0, ""}, {0, "x"}}},
      {"last line without newline", "ab\ncd", 1, {{0, "ab"}, {0, "cd"}}},
      {"too long: cut, rest skipped", "abcdefgh\nxy\n", 1, {{RC_XIO_RECORD_CUT, "abcde"}, {0, "xy"}}},
      {"newline exactly at LRECL", "abcde\nz\n", 1, {{0, "abcde"}, {0, "z"}}},
      {"CRLF", "ab\r\ncd\r\n", 4, {{0, "ab"}, {0, "cd"}}},
      {"CRLF right at LRECL", "abcde\r\nz\r\n", 4, {{0, "abcde"}, {0, "z"}}},
      {"a long last line", "abcdefg", 1, {{RC_XIO_RECORD_CUT, "abcde"}}},
  };
  for (const Case &c : cases) {
    open({1, kRecfmV, 5, 4, c.line_end}, c.content);
    EXPECT_EQ(c.expected, records()) << c.what;
    // The position counts every byte consumed, line ends and skipped text too: for
    // "abcdefgh\nxy\n" it ends at 12 although only 7 bytes were handed over as records.
    EXPECT_EQ(static_cast<int64_t>(c.content.size()), f.position) << c.what;
    TearDown();
    SetUp();
  }
}

// The short way for a whole buffered line (large blocks) and the full way
// (blocks smaller than a record) read the same records.
TEST_F(Records, VariableRecordsAlikeWithLargeAndSmallBlocks) {
  struct Case {
    const char *what;
    std::string content;
    int32_t line_end;
  } cases[] = {
      {"LF lines", "ab\n\nabcde\nabcdef\nxy\nz", 1},
      {"CRLF lines", "ab\r\n\r\nabcde\r\nabcd\r\nabcdef\r\nq", 4},
      {"CRLF: a lone CR stays in the record", "a\rb\r\nabcd\r\r\n", 4},
      {"CRLF: LF alone ends a record", "ab\ncd\r\n", 4},
  };
  for (const Case &c : cases) {
    std::string content;
    // The line end added to each copy keeps its last record from running into the next copy's
    // first. The LF lines give 6 records a copy, 18 in all, within the 32 reads that records()
    // allows.
    for (int i = 0; i < 3; ++i) content += c.content + (c.line_end == 4 ? "\r\n" : "\n");
    open({1, kRecfmV, 5, 4, c.line_end}, content);
    // What the small blocks give is the expected value for the large ones; no records are written
    // out by hand here.
    const Recs small = records(0);
    TearDown();
    SetUp();
    open({1, kRecfmV, 5, 4096, c.line_end}, content);
    EXPECT_EQ(small, records(0)) << c.what;
    EXPECT_EQ(static_cast<int64_t>(content.size()), f.position) << c.what;
    TearDown();
    SetUp();
  }
}

TEST_F(Records, MarksAreSkippedAndNotCounted) {
  // The literal is in two parts because a and b are hex digits and would be taken into the \xBF
  // escape. The file has 9 bytes, 3 of them the mark, which leaves a position of 6.
  open({1, kRecfmV, 8, 4, 1, 20}, "\xEF\xBB\xBF" "ab\ncd\n");
  EXPECT_EQ((Recs{{0, "ab"}, {0, "cd"}}), records());
  EXPECT_EQ(6, f.position) << "the mark is not counted";
  TearDown();
  SetUp();
  // A Latin-1 file keeps the same bytes.
  open({1, kRecfmV, 8, 4, 1, 29}, "\xEF\xBB\xBF" "ab\n");
  EXPECT_EQ((Recs{{0, "\xEF\xBB\xBF" "ab"}}), records());
}

TEST_F(Records, VariableRecordsWritten) {
  struct Case {
    int32_t line_end;
    const char *expected;
  } cases[] = {{1, "abc\n\nxyz\n"}, {2, "abc\r\rxyz\r"}, {4, "abc\r\n\r\nxyz\r\n"}};
  for (const Case &c : cases) {
    open({2, kRecfmV, 80, 4, c.line_end});
    for (const char *r : {"abc", "", "xyz"}) ASSERT_EQ(0, f.am_write(&f, r, static_cast<int64_t>(strlen(r)), 0));
    EXPECT_EQ(c.expected, file()) << c.line_end;
    // Line ends count in the position on output as well: the same three records make 9 bytes with
    // a one-byte line end and 12 with CRLF.
    EXPECT_EQ(static_cast<int64_t>(strlen(c.expected)), f.position);
    TearDown();
    SetUp();
  }
}

TEST_F(Records, MarksWritten) {
  struct Case {
    int32_t encoding;
    uint32_t mode;
    std::string expected;
  } cases[] = {
      {20, 2, std::string("\xEF\xBB\xBF" "a\n")},
      {20, 2 | kModeNoBom, "a\n"},
      {24, 2, std::string("\xFE\xFF\0a\0\n", 6)},
      {25, 2, std::string("\xFF\xFE" "a\0\n\0", 6)},
  };
  for (const Case &c : cases) {
    open({c.mode, kRecfmV, 80, 4, 1, c.encoding});
    f.bom_len = vx_bom_of(c.encoding, f.bom);
    // The flag asks for the mark ahead of the first record. The write clears it in every case,
    // even under kModeNoBom, where no mark reaches the file.
    f.fflags |= kFcbBomPending;
    const std::string record = c.encoding == 24 ? std::string("\0a", 2) : c.encoding == 25 ? std::string("a\0", 2) : "a";
    ASSERT_EQ(0, f.am_write(&f, record.data(), static_cast<int64_t>(record.size()), 0));
    EXPECT_EQ(c.expected, file()) << c.encoding;
    EXPECT_EQ(0u, f.fflags & kFcbBomPending);
    TearDown();
    SetUp();
  }
}

// The control goes before each record, so the line just written stays open. Between records,
// action 1 gives two new lines, 2 three, 3 a new line and form feed, 4 a carriage return and 6
// nothing; the first record, with action 0, gets no control.
TEST_F(Records, PrintRecordsWrittenWithTheirActions) {
  open({2, kRecfmD | kRecfmP | kRecfmV, 80});
  struct Write {
    const char *data;
    int32_t action;
  } writes[] = {{"A", 0}, {"B", 1}, {"C", 4}, {"D", 3}, {"E", 2}, {"F", 6}};
  for (const Write &w : writes) ASSERT_EQ(0, f.am_write(&f, w.data, 1, w.action)) << w.data;
  EXPECT_EQ(1, f.cc_pending);
  // A note ends the pending line.
  XioPosition at{};
  ASSERT_EQ(0, vx_note(&f, &at));
  EXPECT_EQ(0, f.cc_pending);
  EXPECT_EQ("A\n\nB\rC\n\fD\n\n\nEF\n", file());
  EXPECT_EQ('x', at.kind);
  // The 6 letters, 8 control bytes and the new line added by the note make 15.
  EXPECT_EQ(15, at.value);
}

TEST_F(Records, PrintRecordsRead) {
  open({1, kRecfmD | kRecfmP | kRecfmV, 6}, "\fA\nB\fC\rD\r\nE12345678\nF");
  Recs got;
  std::vector<int> actions;
  for (int i = 0; i < 10; ++i) {
    char *record = nullptr;
    int64_t length = f.lrecl;
    // No expected action is -1, so a read that leaves the action unset shows up in the comparison.
    char cc = -1;
    const int32_t rc = f.am_read(&f, &record, &length, &cc);
    if (rc == RC_XIO_END_OF_FILE) break;
    got.emplace_back(rc, std::string(record, static_cast<size_t>(length)));
    actions.push_back(cc);
  }
  // In a file of new lines, a carriage return before a new line is an
  // overprint of its own: an empty record follows, overprinted.
  EXPECT_EQ((Recs{{0, "A"}, {0, "B"}, {0, "C"}, {0, "D"}, {0, ""}, {RC_XIO_RECORD_CUT, "E12345"}, {0, "F"}}), got);
  // Each action comes from the control before the record: 3 after a form feed, 4 after a carriage
  // return and 0 after a new line. The rest of the cut record is skipped, so F still gets 0.
  EXPECT_EQ((std::vector<int>{3, 0, 3, 4, 4, 0, 0}), actions);
}

TEST_F(Records, BinaryAndFixedRecords) {
  open({1 | kModeNotePoint, kRecfmN | kRecfmBytes, 4}, std::string("ab\0cdefg", 8));
  // In this format the caller's length sets the size of each record: 8 bytes read by threes give
  // 3, 3 and 2, and the short last piece is no error.
  EXPECT_EQ((Recs{{0, std::string("ab\0", 3)}, {0, "cde"}, {0, "fg"}}), records(3));
  char *record = nullptr;
  int64_t length = 5;
  EXPECT_EQ(RC_XIO_TOO_LARGE, f.am_read(&f, &record, &length, nullptr)) << "longer than LRECL";
  TearDown();
  SetUp();

  open({1, kRecfmF, 4}, "abcdefghij");
  // The short last record is handed over as it is; blanks are added only on writing, as the next
  // case shows.
  EXPECT_EQ((Recs{{0, "abcd"}, {0, "efgh"}, {0, "ij"}}), records());
  TearDown();
  SetUp();

  open({2, kRecfmF, 8});
  ASSERT_EQ(0, f.am_write(&f, "abc", 3, 0));
  ASSERT_EQ(0, f.am_write(&f, "12345678", 8, 0));
  EXPECT_EQ("abc     12345678", file());
  TearDown();
  SetUp();

  open({2 | kModeNotePoint, kRecfmN | kRecfmBytes, 16});
  ASSERT_EQ(0, f.am_write(&f, "\0\1\2", 3, 0));
  ASSERT_EQ(0, f.am_write(&f, "xyz", 3, 0));
  EXPECT_EQ(std::string("\0\1\2xyz", 6), file());
}

TEST_F(Records, FastPathRepointedOnce) {
  open({1, kRecfmV, 8}, "one\ntwo\nthree\n");
  ASSERT_EQ(&f, f.fast.self);
  // The vector starts out at the general wxread and wxwrite routines, and the first call through
  // it puts the format's own routine in the slot.
  ASSERT_EQ(reinterpret_cast<void *>(wxread), reinterpret_cast<void *>(f.fast.read));
  char *record = nullptr;
  int64_t length = 0;
  ASSERT_EQ(0, f.fast.read(&f, &record, &length, nullptr));
  EXPECT_EQ("one", std::string(record, static_cast<size_t>(length)));
  EXPECT_EQ(reinterpret_cast<void *>(vx_fpread_var), reinterpret_cast<void *>(f.fast.read));
  // The twin never re-points: a slot changed behind it stays changed.
  AmReadFn twin = f.fast.read;
  f.fast.read = nullptr;
  ASSERT_EQ(0, twin(&f, &record, &length, nullptr));
  EXPECT_EQ("two", std::string(record, static_cast<size_t>(length)));
  EXPECT_EQ(nullptr, f.fast.read);
  TearDown();
  SetUp();

  open({2, kRecfmV, 8});
  ASSERT_EQ(0, f.fast.write(&f, "abc", 3, 0));
  EXPECT_EQ(reinterpret_cast<void *>(vx_fpwrite_var), reinterpret_cast<void *>(f.fast.write));
  const std::string big(18, 'x');
  // The 18 bytes are cut to LRECL, so 8 of them reach the file, followed by the line end.
  EXPECT_EQ(RC_XIO_RECORD_CUT, f.fast.write(&f, big.data(), 18, 0)) << "LRECL + 10 bytes";
  EXPECT_EQ("abc\nxxxxxxxx\n", file());
  TearDown();
  SetUp();

  open({2, kRecfmD | kRecfmP | kRecfmV, 4});
  ASSERT_EQ(0, f.fast.write(&f, "a", 1, 0));
  // The code reports the unknown action, yet the record is written, on a new line as for action 0.
  EXPECT_EQ(RC_XIO_END_OF_HOST_FILE, f.fast.write(&f, "b", 1, 9)) << "action 9 taken as 0";
  EXPECT_EQ(RC_XIO_RECORD_CUT, f.fast.write(&f, "cdefgh", 6, 9)) << "the cut wins";
  // A flush alone does not end a pending print line, so there is no new line after the last
  // record.
  EXPECT_EQ("a\nb\ncdef", file());
}

TEST_F(Records, PointRewindsAndAsksForTheMarkAgain) {
  open({8 | kModeNotePoint, kRecfmV, 8, 4, 1, 20});
  f.omode = (f.omode & ~kModeAccess) | kModeOutput;
  ASSERT_EQ(0, f.am_write(&f, "abcdef", 6, 0));
  // An all-zero position stands for the start of the file.
  XioPosition start{};
  ASSERT_EQ(0, vx_point(&f, &start));
  EXPECT_EQ(0, f.position);
  EXPECT_NE(0u, f.fflags & kFcbBomPending) << "UTF-8 at the start of the file";
  // The file is read directly because file() would flush the buffer itself and hide whether
  // vx_point had done so.
  EXPECT_EQ("abcdef\n", zyntest::read_file(dir / "data")) << "the buffer was flushed first";
  XioPosition end{};
  // Kind 255 asks for the end of the file: 6 bytes of text and a new line, position 7.
  end.kind = 255;
  ASSERT_EQ(0, vx_point(&f, &end));
  EXPECT_EQ(7, f.position);
}

TEST_F(Records, HostWriteFailures) {
  struct Case {
    int error;
    int32_t rc;
  } cases[] = {{ENOSPC, RC_NO_SPACE}, {EPIPE, RC_XIO_NOT_OUTPUT}, {EIO, RC_XIO_HOST_FAILURE}};
  for (const Case &c : cases) {
    open({2, kRecfmV, 80, 4});
    g_write_error = c.error;
    // The 6 bytes do not fit in the 4-byte buffer, so the host is called during the write and its
    // error comes back from am_write rather than from a later flush.
    EXPECT_EQ(c.rc, f.am_write(&f, "abcdef", 6, 0)) << c.error;
    EXPECT_EQ(f.buf_size, f.buf_avail) << "the buffer starts again empty";
    TearDown();
    SetUp();
  }
}

// Files the host's iconv writes in UTF-16LE, without a mark, read record by
// record: only a whole line-end character ends a record, never a 0x0A or
// 0x0D byte that is half of another character.
TEST_F(Records, Utf16FilesWrittenByIconv) {
  if (access("/usr/bin/iconv", X_OK) != 0) GTEST_SKIP() << "iconv is not installed";
  // Adds a zero high byte to each character, which is right for ASCII text only; the other
  // characters are spelled out as bytes in the table. U+010A, for one, is 0A 01, and the new line
  // after it is 0A 00.
  auto utf16 = [](const std::string &s) {
    std::string out;
    for (char c : s) out += std::string{c, '\0'};
    return out;
  };
  struct Case {
    const char *what;
    std::string text;  // UTF-8, given to iconv
    int32_t line_end;
    Recs read;
  } cases[] = {
      {"new lines", "abc\n\nxyz\n", 1, {{0, utf16("abc")}, {0, ""}, {0, utf16("xyz")}}},
      {"a last line without its end", "ab\ncd", 1, {{0, utf16("ab")}, {0, utf16("cd")}}},
      {"U+010A holds a 0x0A byte", "a\u010a\nb\n", 1, {{0, utf16("a") + "\x0a\x01"}, {0, utf16("b")}}},
      {"U+0A0D holds both", "\u0a0d\n", 1, {{0, std::string("\x0d\x0a", 2)}}},
      {"carriage return and new line", "ab\r\ncd\r\n", 4, {{0, utf16("ab")}, {0, utf16("cd")}}},
      {"U+0D00 in a CRLF file", "\u0d00\r\n", 4, {{0, std::string("\0\x0d", 2)}}},
  };
  for (const Case &c : cases) {
    const std::string made = dir / "iconv.out";
    zyntest::ProcessOptions plain;
    plain.emulate = false;
    // Text and path go in as arguments, so the shell does not interpret them, and printf '%s' adds
    // no new line. The exit code is iconv's, the last command of the pipe.
    const zyntest::ProcessResult r = zyntest::run_program(
        "/bin/sh", {"-c", "printf '%s' \"$1\" | /usr/bin/iconv -f UTF-8 -t UTF-16LE > \"$2\"", "sh", c.text, made},
        plain);
    ASSERT_EQ(0, r.exit_code) << c.what << r.err;
    open({1, kRecfmV, 80, 4, c.line_end, 25}, zyntest::read_file(made));
    EXPECT_EQ(c.read, records()) << c.what;
    TearDown();
    SetUp();
  }
}

// The files a Python script writes for the same records: each record
// format and line end, marks, padding and the print actions.
const char kPythonWrites[] = R"(
import codecs, os, sys
d = sys.argv[1]
def put(name, data):
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)
lines = ['abc', '', 'xyz']
for name, end in (('v_lf', '\n'), ('v_cr', '\r'), ('v_crlf', '\r\n')):
    put(name, ''.join(l + end for l in lines).encode('latin-1'))
put('v_utf8', codecs.BOM_UTF8 + 'ab\ncd\n'.encode('utf-8'))
put('v_utf16le', codecs.BOM_UTF16_LE + 'ab\ncd\n'.encode('utf-16-le'))
put('v_utf16be', codecs.BOM_UTF16_BE + 'ab\ncd\n'.encode('utf-16-be'))
put('f_pad', b'abc'.ljust(8) + b'12345678')
put('n', bytes([0, 1, 2]) + b'xyz')
# a print file: each record's control before it, the last line ended
controls = [('', 'A'), ('\n\n', 'B'), ('\r', 'C'), ('\n\f', 'D'), ('\n\n\n', 'E'), ('', 'F')]
put('p', (''.join(c + r for c, r in controls) + '\n').encode('latin-1'))
)";

TEST_F(Records, WrittenLikePythonAndReadBack) {
  if (const std::string why = zyntest::python_missing(); !why.empty()) GTEST_SKIP() << why;
  const std::string oracle = dir.mkdir("python");
  bool ok = false;
  const std::string err = zyntest::run_python(kPythonWrites, {oracle}, &ok);
  ASSERT_TRUE(ok) << err;
  // The lengths are given because these strings hold zero bytes, where a plain literal would end.
  const std::string le("a\0b\0", 4), le2("c\0d\0", 4), be("\0a\0b", 4), be2("\0c\0d", 4);
  struct Write {
    std::string data;
    int32_t action;
  };
  struct Case {
    const char *file;
    Spec spec;
    bool mark;
    std::vector<Write> writes;
    Recs read;  // what reading Python's file gives
  } cases[] = {
      {"v_lf", {2, kRecfmV, 80, 4, 1}, false, {{"abc", 0}, {"", 0}, {"xyz", 0}}, {{0, "abc"}, {0, ""}, {0, "xyz"}}},
      {"v_cr", {2, kRecfmV, 80, 4, 2}, false, {{"abc", 0}, {"", 0}, {"xyz", 0}}, {{0, "abc"}, {0, ""}, {0, "xyz"}}},
      {"v_crlf", {2, kRecfmV, 80, 4, 4}, false, {{"abc", 0}, {"", 0}, {"xyz", 0}}, {{0, "abc"}, {0, ""}, {0, "xyz"}}},
      {"v_utf8", {2, kRecfmV, 80, 4, 1, 20}, true, {{"ab", 0}, {"cd", 0}}, {{0, "ab"}, {0, "cd"}}},
      {"v_utf16le", {2, kRecfmV, 80, 4, 1, 25}, true, {{le, 0}, {le2, 0}}, {{0, le}, {0, le2}}},
      {"v_utf16be", {2, kRecfmV, 80, 4, 1, 24}, true, {{be, 0}, {be2, 0}}, {{0, be}, {0, be2}}},
      {"f_pad", {2, kRecfmF, 8}, false, {{"abc", 0}, {"12345678", 0}}, {{0, "abc     "}, {0, "12345678"}}},
      {"n", {2, kRecfmN | kRecfmBytes, 16}, false, {{std::string("\0\1\2", 3), 0}, {"xyz", 0}},
       {{0, std::string("\0\1\2xyz", 6)}}},
      {"p", {2, kRecfmD | kRecfmP | kRecfmV, 80}, false,
       {{"A", 0}, {"B", 1}, {"C", 4}, {"D", 3}, {"E", 2}, {"F", 6}}, {}},
  };
  for (const Case &c : cases) {
    const std::string expected = zyntest::read_file(oracle + "/" + c.file);
    open(c.spec);
    if (c.mark) {
      f.bom_len = vx_bom_of(c.spec.encoding, f.bom);
      f.fflags |= kFcbBomPending;
    }
    for (const Write &w : c.writes)
      ASSERT_EQ(0, f.am_write(&f, w.data.data(), static_cast<int64_t>(w.data.size()), w.action)) << c.file;
    // Python's print file ends with a new line, which only the note adds here.
    if (f.cc_pending) {
      XioPosition at{};
      ASSERT_EQ(0, vx_note(&f, &at)) << "ends the pending print line";
    }
    EXPECT_EQ(expected, file()) << c.file;
    TearDown();
    SetUp();
    // The print file has no expected records and is compared on writing only.
    if (c.read.empty()) continue;
    Spec in = c.spec;
    in.omode = 1;
    open(in, expected);
    // Format N keeps no record boundaries in the file, so a read of 16 bytes returns both written
    // records as one of 6 bytes.
    EXPECT_EQ(c.read, records(c.spec.recfm & kRecfmN ? 16 : 0)) << c.file;
    TearDown();
    SetUp();
  }
}

}  // namespace
