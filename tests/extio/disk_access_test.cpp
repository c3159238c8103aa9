// Disk files through logical names in a booted supervisor: opened, written,
// read back and closed through wxopen, wxwrite, wxread and wxclose, with and
// without a block buffer; concatenations; locks in the process and against
// another process; host writes that are cut short, interrupted or meet a
// full disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <cstring>
#include <string>
#include <vector>

#include "extio_files.h"
#include "extio_services.h"
#include "descriptor_limit.h"
#include "host/host_calls.h"
#include "log_lines.h"
#include "name_fixture.h"
#include "python_oracle.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "rc_lkmgr.h"
#include "record_routines.h"
#include "small_tmpfs.h"

namespace {

using xiotest::Field;
using xiotest::NameTest;

using DiskRecords = std::vector<std::pair<int32_t, std::string>>;

class DiskFiles : public NameTest {
 protected:
  Field name{"DISKFILE"};

  void TearDown() override {
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    NameTest::TearDown();
  }
  void assign(const std::string &phys) {
    ASSERT_EQ(0, wxasgn(name.bytes, reb, "DISK    ", phys.data(), static_cast<int32_t>(phys.size()), nullptr));
  }
  LogicalName *entry() { return vx_find_lname(name.bytes, reb, kFindOwnReb); }
  FCB *open(uint32_t mode, uint32_t recfm, int64_t lrecl, int32_t *rc) {
    XioOpenRequest request{mode, recfm, lrecl};
    FCB *f = nullptr;
    *rc = wxopen(&f, name.bytes, reb, &request);
    return f;
  }
  // Every record up to the end of the last file, with the code of each read
  // (the next file's note included).
  DiskRecords read_all(FCB *f, int64_t wanted = 0) {
    DiskRecords out;
    for (int i = 0; i < 64; ++i) {
      char *record = nullptr;
      int64_t length = wanted;
      const int32_t rc = wxread(f, &record, &length, nullptr);
      if (rc == RC_XIO_END_OF_FILE) break;
      if (rc == RC_XIO_NEXT_FILE) {
        out.emplace_back(rc, "");
        continue;
      }
      out.emplace_back(rc, record ? std::string(record, static_cast<size_t>(length)) : "<null>");
      if (rc < 0) break;
    }
    return out;
  }
};

// Written through a logical name, compared byte for byte, read back; with a
// block buffer and without one (the direct record routines).
TEST_F(DiskFiles, WrittenAndReadBackThroughTheName) {
  struct Case {
    const char *what;
    uint32_t recfm;
    int64_t lrecl;
    std::vector<std::string> records;
    std::string file;
    DiskRecords read;
  } cases[] = {
      {"V", kRecfmV, 8, {"one", "", "three"}, "one\n\nthree\n", {{0, "one"}, {0, ""}, {0, "three"}}},
      {"F padded", kRecfmF, 4, {"ab", "wxyz"}, "ab  wxyz", {{0, "ab  "}, {0, "wxyz"}}},
  };
  for (uint32_t buffering : {0u, kModeUnbuffered}) {
    for (const Case &c : cases) {
      const std::string what = std::string(c.what) + (buffering ? " unbuffered" : " buffered");
      const std::string path = dir / "records";
      assign(path);
      int32_t rc = 0;
      FCB *out = open(kModeOutput | buffering, c.recfm, c.lrecl, &rc);
      ASSERT_EQ(0, rc) << what;
      if (buffering) {
        EXPECT_EQ(reinterpret_cast<void *>(vx_disk_write), reinterpret_cast<void *>(out->am_write)) << what;
      }
      for (const std::string &r : c.records)
        EXPECT_EQ(0, wxwrite(out, r.data(), static_cast<int64_t>(r.size()), 0)) << what;
      EXPECT_EQ(0, wxclose(out)) << what;
      EXPECT_EQ(c.file, zyntest::read_file(path)) << what;

      FCB *in = open(kModeInput | buffering, c.recfm, c.lrecl, &rc);
      ASSERT_EQ(0, rc) << what;
      EXPECT_EQ(c.read, read_all(in)) << what;
      EXPECT_EQ(0, wxclose(in)) << what;
      EXPECT_EQ(0, entry()->open_count) << what;
      ASSERT_EQ(0, wxdasgn(name.bytes, reb));
    }
  }
}

// The direct reader of V records: marks, TERMSTR, over-long lines, a last
// line without its end; and binary records of the wanted length.
TEST_F(DiskFiles, DirectReaderEdges) {
  struct Case {
    const char *what;
    std::string content;
    uint32_t recfm;
    int64_t lrecl;
    DiskRecords read;
  } cases[] = {
      {"lines", "ab\ncd\n", kRecfmV, 5, {{0, "ab"}, {0, "cd"}}},
      {"exactly LRECL", "abcde\nz\n", kRecfmV, 5, {{0, "abcde"}, {0, "z"}}},
      {"longer than LRECL: the rest is the next record", "abcdefgh\nxy\n", kRecfmV, 5,
       {{RC_XIO_RECORD_CUT, "abcde"}, {0, "fgh"}, {0, "xy"}}},
      {"last line without newline", "ab\ncd", kRecfmV, 5, {{0, "ab"}, {0, "cd"}}},
      {"print: over-long line skipped", "abcdefgh\nxy\n", kRecfmV | kRecfmP | kRecfmD, 5,
       {{RC_XIO_RECORD_CUT, "abcde"}, {0, "xy"}}},
      {"print: form feed", "A\fB\n", kRecfmV | kRecfmP | kRecfmD, 5, {{0, "A"}, {0, "B"}}},
      {"fixed: short last record", "abcdefg", kRecfmF, 3, {{0, "abc"}, {0, "def"}, {0, "g"}}},
  };
  for (const Case &c : cases) {
    const std::string path = dir.write("edges", c.content);
    assign(path);
    int32_t rc = 0;
    FCB *in = open(kModeInput | kModeUnbuffered, c.recfm, c.lrecl, &rc);
    ASSERT_EQ(0, rc) << c.what;
    EXPECT_EQ(reinterpret_cast<void *>(vx_disk_read), reinterpret_cast<void *>(in->am_read)) << c.what;
    EXPECT_EQ(c.read, read_all(in)) << c.what;
    EXPECT_EQ(static_cast<int64_t>(c.content.size()), in->position) << c.what;
    EXPECT_EQ(0, wxclose(in));
    ASSERT_EQ(0, wxdasgn(name.bytes, reb));
  }
}

// A UTF-8 file's byte-order mark is passed over at the start of the file
// only: later bytes equal to it are data, whether a record begins with them
// or a binary read does. Alike with a block buffer and without one.
TEST_F(DiskFiles, MarkSkippedOnlyAtTheStartOfTheFile) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    const char *what;
    std::string content;
    uint32_t recfm;
    int64_t wanted;  // binary reads
    DiskRecords read;
    DiskRecords buffered_read;  // when it differs: the block buffer's
                                // reads start behind the mark
  } cases[] = {
      {"V", mark + "ab\n" + mark + "cd\n", kRecfmV, 0, {{0, "ab"}, {0, mark + "cd"}}, {}},
      {"print", mark + "A\n" + mark + "B\n", kRecfmV | kRecfmP | kRecfmD, 0, {{0, "A"}, {0, mark + "B"}}, {}},
      {"binary", mark + "abc" + mark + "d", kRecfmN, 6, {{0, "abc"}, {0, mark + "d"}}, {{0, "abc" + mark}, {0, "d"}}},
      {"binary without a mark", "abc" + mark, kRecfmN, 6, {{0, "abc" + mark}}, {}},
  };
  for (uint32_t buffering : {0u, kModeUnbuffered}) {
    for (const Case &c : cases) {
      const std::string what = std::string(c.what) + (buffering ? " unbuffered" : " buffered");
      assign(dir.write("marks", c.content));
      XioOpenRequest request{kModeInput | buffering | 0x800000, c.recfm, 16, nullptr, 0, 0, 20, 0};
      FCB *in = nullptr;
      ASSERT_EQ(0, wxopen(&in, name.bytes, reb, &request)) << what;
      ASSERT_EQ(20, in->encoding) << what;
      EXPECT_EQ(buffering || c.buffered_read.empty() ? c.read : c.buffered_read, read_all(in, c.wanted)) << what;
      EXPECT_EQ(0, wxclose(in)) << what;
      ASSERT_EQ(0, wxdasgn(name.bytes, reb));
    }
  }
  // Binary data that begins with the mark's bytes survives a write and a
  // read: the writer puts the file's mark before it, the reader takes that
  // one away.
  for (uint32_t buffering : {0u, kModeUnbuffered}) {
    const std::string path = dir / "binary";
    assign(path);
    XioOpenRequest out_request{kModeOutput | buffering | 0x800000, kRecfmN, 16, nullptr, 0, 0, 20, 0};
    FCB *out = nullptr;
    ASSERT_EQ(0, wxopen(&out, name.bytes, reb, &out_request)) << buffering;
    const std::string data = mark + "xy";
    ASSERT_EQ(0, wxwrite(out, data.data(), static_cast<int64_t>(data.size()), 0));
    ASSERT_EQ(0, wxclose(out));
    EXPECT_EQ(mark + data, zyntest::read_file(path)) << buffering;
    XioOpenRequest in_request{kModeInput | buffering | 0x800000, kRecfmN, 16, nullptr, 0, 0, 20, 0};
    FCB *in = nullptr;
    ASSERT_EQ(0, wxopen(&in, name.bytes, reb, &in_request)) << buffering;
    EXPECT_EQ((DiskRecords{{0, data}}), read_all(in, 16)) << buffering;
    EXPECT_EQ(0, wxclose(in));
    ASSERT_EQ(0, wxdasgn(name.bytes, reb));
  }
}

// Print records read with a block buffer and without one are the same
// records with the same carriage control.
TEST_F(DiskFiles, PrintRecordsAlikeWithAndWithoutABlockBuffer) {
  struct Case {
    const char *what;
    std::string content;
    std::vector<std::pair<int32_t, std::string>> read;
    std::vector<int> actions;
  } cases[] = {
      {"terminators", "\fA\nB\fC\rD\r\nE12345678\nF",
       {{0, "A"}, {0, "B"}, {0, "C"}, {0, "D"}, {0, ""}, {RC_XIO_RECORD_CUT, "E12345"}, {0, "F"}},
       {3, 0, 3, 4, 4, 0, 0}},
      {"over-long line after an overprint", "X\rE12345678\nF\n",
       {{0, "X"}, {RC_XIO_RECORD_CUT, "E12345"}, {0, "F"}}, {0, 4, 0}},
      {"new page right at LRECL", "abcdef\fg\n", {{0, "abcdef"}, {0, "g"}}, {0, 3}},
  };
  for (const Case &c : cases) {
    for (uint32_t buffering : {0u, kModeUnbuffered}) {
      const std::string what = std::string(c.what) + (buffering ? " unbuffered" : " buffered");
      assign(dir.write("print", c.content));
      int32_t rc = 0;
      FCB *in = open(kModeInput | buffering, kRecfmV | kRecfmP | kRecfmD, 6, &rc);
      ASSERT_EQ(0, rc) << what;
      std::vector<std::pair<int32_t, std::string>> got;
      std::vector<int> actions;
      for (int i = 0; i < 16; ++i) {
        char *record = nullptr;
        int64_t length = 0;
        char cc = -1;
        rc = wxread(in, &record, &length, &cc);
        if (rc == RC_XIO_END_OF_FILE || rc < 0) break;
        got.emplace_back(rc, std::string(record, static_cast<size_t>(length)));
        actions.push_back(cc);
      }
      EXPECT_EQ(RC_XIO_END_OF_FILE, rc) << what;
      EXPECT_EQ(c.read, got) << what;
      EXPECT_EQ(c.actions, actions) << what;
      EXPECT_EQ(0, wxclose(in));
      ASSERT_EQ(0, wxdasgn(name.bytes, reb));
    }
  }
}

TEST_F(DiskFiles, ConcatenationGoesOnWithTheNextFile) {
  const std::string a = dir.write("a", "one\ntwo\n"), b = dir.write("b", "three\n");
  for (uint32_t buffering : {0u, kModeUnbuffered}) {
    assign("('" + a + "' '" + b + "')");
    int32_t rc = 0;
    FCB *in = open(kModeInput | buffering, kRecfmV, 16, &rc);
    ASSERT_EQ(0, rc);
    EXPECT_EQ((DiskRecords{{0, "one"}, {0, "two"}, {RC_XIO_NEXT_FILE, ""}, {0, "three"}}), read_all(in)) << buffering;
    char *record = nullptr;
    int64_t length = 0;
    EXPECT_EQ(RC_XIO_END_OF_FILE, wxread(in, &record, &length, nullptr)) << "the last file has ended";
    EXPECT_EQ(0, wxclose(in));
    ASSERT_EQ(0, wxdasgn(name.bytes, reb));
  }
}

TEST_F(DiskFiles, FailedOpensAndTheirCodes) {
  const std::string held = dir.write("held", "keep me\n");
  dir.mkdir("folder");
  struct Case {
    const char *what;
    std::string phys;
    uint32_t mode;
    int32_t rc;
  } cases[] = {
      {"no such file", dir / "missing", kModeInput, RC_XIO_NOT_FOUND},
      {"a directory", dir / "folder", kModeInput, RC_XIO_IS_DIRECTORY},
      {"a folder that is a file", dir / "held/x", kModeOutput, RC_XIO_NOT_DIRECTORY},
  };
  for (const Case &c : cases) {
    assign(c.phys);
    int32_t rc = 0;
    FCB *f = open(c.mode, kRecfmV, 80, &rc);
    EXPECT_EQ(c.rc, rc) << c.what;
    EXPECT_EQ(nullptr, f) << c.what;
    EXPECT_EQ(0, entry()->open_count) << c.what;
    ASSERT_EQ(0, wxdasgn(name.bytes, reb));
  }
  // An output open of a file open in the process is refused and truncates
  // nothing; readers share.
  assign(held);
  int32_t rc = 0;
  FCB *first = open(kModeInput, kRecfmV, 80, &rc);
  ASSERT_EQ(0, rc);
  FCB *second = open(kModeInput, kRecfmV, 80, &rc);
  ASSERT_EQ(0, rc) << "readers share";
  EXPECT_EQ(nullptr, open(kModeOutput, kRecfmV, 80, &rc));
  EXPECT_EQ(RC_XIO_LOCKED, rc);
  EXPECT_EQ(held, xiotest::substitution_at(1)) << "the path after its length";
  EXPECT_EQ("keep me\n", zyntest::read_file(held));
  EXPECT_EQ(2, entry()->open_count);
  EXPECT_EQ(0, wxclose(first));
  EXPECT_EQ(0, wxclose(second));
  ASSERT_EQ(0, wxdasgn(name.bytes, reb));
}

// Another process holds a host lock on the file (Python's fcntl): an open
// asking for the host lock is refused, and an output open leaves the
// holder's file as it was.
TEST_F(DiskFiles, AHostLockOfAnotherProcessIsSeen) {
  if (const std::string why = zyntest::python_missing(); !why.empty()) GTEST_SKIP() << why;
  const std::string path = dir.write("shared", "the holder's data\n");
  const int32_t n = static_cast<int32_t>(path.size());
  struct Seen {
    int32_t output = 0, input = 0, continued = 0;
    int pid = 0;
    std::vector<std::string> log;
    std::string content;
  } seen;
  zyntest::ProcessResult r;
  ASSERT_TRUE(zyntest::while_python_holds_lock(
      path,
      [&](int pid) {
        seen.pid = pid;
        zyntest::LogLineCapture capture(v_global_gcb_anchor->message_vector);
        HostFileHandle *h = nullptr;
        uint32_t exclusive = kHxLockExclusive;
        seen.output = hx_disk_open(&h, path.data(), n, kHxModeOutput, &exclusive);
        if (seen.output == 0) hx_disk_close(h);
        uint32_t shared = kHxLockShared;
        seen.input = hx_disk_open(&h, path.data(), n, kHxModeInput, &shared);
        if (seen.input == 0) hx_disk_close(h);
        // Without the host lock the holder is not seen.
        seen.continued = hx_disk_open(&h, path.data(), n, kHxModeInput, nullptr);
        if (seen.continued == 0) hx_disk_close(h);
        seen.log = zyntest::log_lines();
        seen.content = zyntest::read_file(path);
      },
      &r))
      << r.err;
  EXPECT_EQ(EAGAIN, seen.output);
  EXPECT_EQ(EAGAIN, seen.input);
  EXPECT_EQ("the holder's data\n", seen.content) << "the refused output open truncated nothing";
  EXPECT_EQ(0, seen.continued) << "an open without the host lock";
  const std::string holder = "ERROR:  LOCK IS HELD BY PROCESS " + std::to_string(seen.pid) + ".";
  EXPECT_EQ((std::vector<std::string>{"ERROR:  WRITE LOCK IS NOT AVAILABLE FOR " + path + ".", holder,
                                      "ERROR:  READ LOCK IS NOT AVAILABLE FOR " + path + ".", holder}),
            seen.log);
}

// Host reads cut into pieces (as a pipe or a slow file system gives them)
// read the same records as whole reads: a carriage return at the very end
// of what one read gave, in a CRLF print file, waits for what follows it
// instead of being taken for an overprint.
size_t g_read_cut = 0;
ssize_t seam_cut_read(int fd, void *buffer, size_t size) {
  return ::read(fd, buffer, g_read_cut && size > g_read_cut ? g_read_cut : size);
}

TEST_F(DiskFiles, ReadsCutIntoPiecesReadTheSameRecords) {
  ExtioBlock *x = v_global_gcb_anchor->extio_block;
  const uint32_t line_end = x->line_end;
  struct Case {
    const char *what;
    std::string content;
    uint32_t recfm, line_end;
    std::vector<std::string> read;  // each record with its control in front
  } cases[] = {
      {"CRLF print lines", "ab\r\ncd\r\nefghi\r\n\r\nz\r\n", kRecfmV | kRecfmP | kRecfmD, 4,
       {"0ab", "0cd", "0efghi", "0", "0z"}},
      {"CRLF print: overprint and new page", "ab\rcd\r\n\fe\r\n", kRecfmV | kRecfmP | kRecfmD, 4,
       {"0ab", "4cd", "3e"}},
      {"CRLF variable", "ab\r\ncdefg\r\n\r\n", kRecfmV, 4, {"0ab", "0cdefg", "0"}},
      {"LF print", "ab\ncd\n", kRecfmV | kRecfmP | kRecfmD, 1, {"0ab", "0cd"}},
  };
  for (const Case &c : cases) {
    for (uint32_t buffering : {kModeUnbuffered, 0u})
    for (size_t cut : {0, 1, 2, 3, 4, 5, 6, 7}) {
      const std::string path = dir.write("pieces", c.content);
      x->line_end = c.line_end;
      assign(path);
      int32_t rc = 0;
      FCB *in = open(kModeInput | buffering, c.recfm, 5, &rc);
      x->line_end = line_end;
      ASSERT_EQ(0, rc) << c.what;
      g_read_cut = cut;
      zyn::extio::hx_host_calls().read = seam_cut_read;
      std::vector<std::string> got;
      for (int i = 0; i < 16; ++i) {
        char *record = nullptr;
        int64_t length = 0;
        char cc = 0;
        rc = wxread(in, &record, &length, &cc);
        if (rc != 0) break;
        got.push_back(std::to_string(static_cast<int>(cc)) + std::string(record, static_cast<size_t>(length)));
      }
      zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
      EXPECT_EQ(RC_XIO_END_OF_FILE, rc) << c.what << ", reads of " << cut << ", buffering " << buffering;
      EXPECT_EQ(c.read, got) << c.what << ", reads of " << cut << ", buffering " << buffering;
      EXPECT_EQ(0, wxclose(in));
      ASSERT_EQ(0, wxdasgn(name.bytes, reb));
    }
  }
}

// Host writes through the seam: cut short, interrupted, of nothing, and on
// a full disk (tried again through the shortage handler).
int g_write_calls = 0;
int g_fail_at = 0;          // the call that fails (1-based), 0 none
int g_fail_errno = 0;
size_t g_short = 0;         // > 0: every write takes at most this many bytes
ssize_t seam_write(int fd, const void *data, size_t length) {
  ++g_write_calls;
  if (g_fail_at && (g_write_calls == g_fail_at || g_fail_at < 0)) {
    errno = g_fail_errno;
    return g_fail_errno ? -1 : 0;
  }
  return ::write(fd, data, g_short && length > g_short ? g_short : length);
}

// A shortage handler that counts its calls and runs the retry once, as the
// thief does after it freed something.
int g_shortages = 0;
int32_t counting_shortage(int32_t kinds, int32_t selection, XioRetryFn retry, void *arg) {
  ++g_shortages;
  EXPECT_EQ(4, kinds);
  EXPECT_EQ(0x201, selection);
  return retry(arg);
}

TEST_F(DiskFiles, HostWritesCompleteOrFailWhole) {
  struct Case {
    const char *what;
    size_t cut;
    int fail_at, error;
    int32_t rc;
    std::string file;
    int shortages = 0;
  } cases[] = {
      {"short writes continued", 3, 0, 0, 0, "abcdefghij"},
      {"EINTR retried", 0, 1, EINTR, 0, "abcdefghij"},
      {"ENOSPC once: the retry writes it all", 0, 1, ENOSPC, 0, "abcdefghij", 1},
      {"ENOSPC for good", 0, -1, ENOSPC, ENOSPC, "", 1},
      {"EDQUOT for good", 0, -1, EDQUOT, EDQUOT, "", 1},
      {"ENOSPC after a short write: the rest is retried", 4, 2, ENOSPC, 0, "abcdefghij", 1},
      {"a write of nothing", 0, 1, 0, EIO, ""},
  };
  for (const Case &c : cases) {
    const std::string path = dir / "written";
    HostFileHandle *h = nullptr;
    uint32_t lock = 0;
    ASSERT_EQ(0, hx_disk_open(&h, path.data(), static_cast<int32_t>(path.size()), kHxModeOutput, &lock));
    g_write_calls = 0;
    g_short = c.cut;
    g_fail_at = c.fail_at;
    g_fail_errno = c.error;
    g_shortages = 0;
    zyn::extio::hx_host_calls().write = seam_write;
    const XioShortageFn before = vx_set_shortage_handler(counting_shortage);
    int64_t count = -1;
    EXPECT_EQ(c.rc, hx_disk_write(h, "abcdefghij", 10, &count)) << c.what;
    vx_set_shortage_handler(before);
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    EXPECT_EQ(c.shortages, g_shortages) << c.what;
    EXPECT_EQ(static_cast<int64_t>(c.file.size()), count) << c.what;
    EXPECT_EQ(count, h->host_pos) << c.what;
    EXPECT_EQ(0, hx_disk_close(h));
    EXPECT_EQ(c.file, zyntest::read_file(path)) << c.what;
  }
}

// A full device through a logical name: no space, with the physical name.
TEST_F(DiskFiles, FullDeviceNamesTheFile) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  assign("/dev/full");
  for (uint32_t buffering : {0u, kModeUnbuffered}) {
    int32_t rc = 0;
    FCB *out = open(kModeOutput | buffering, kRecfmV, 80, &rc);
    ASSERT_EQ(0, rc);
    const int32_t written = wxwrite(out, "line", 4, 0);
    const int32_t closed = wxclose(out);
    EXPECT_EQ(RC_NO_SPACE, buffering ? written : closed) << buffering;
    EXPECT_EQ("/dev/full", xiotest::substitution_at(1)) << buffering;
  }
}

// A disk that fills while a file of 16-byte records is written: writes take
// what room is left, then fail with ENOSPC, the shortage handler's retry
// too. Unbuffered, the record the disk took only part of is cut off again:
// the file holds whole records, every one that answered success, and later
// writes go on once there is room. Buffered, the block that could not be
// written held records that had answered success: every later write and
// the close say so, with the file's name.
int64_t g_room = 0;  // bytes the disk still takes
ssize_t filling_write(int fd, const void *data, size_t length) {
  if (g_room <= 0) {
    errno = ENOSPC;
    return -1;
  }
  const size_t n = static_cast<int64_t>(length) < g_room ? length : static_cast<size_t>(g_room);
  const ssize_t done = ::write(fd, data, n);
  if (done > 0) g_room -= done;
  return done;
}
int32_t retry_once(int32_t, int32_t, XioRetryFn retry, void *arg) { return retry(arg); }

TEST_F(DiskFiles, ADiskThatFillsLosesNoRecordThatAnsweredSuccess) {
  const std::string path = dir / "filling";
  assign(path);
  auto record = [](int i) {
    char text[32];
    snprintf(text, sizeof text, "record %08d", i % 100000000);  // 15 bytes and the line end
    return std::string(text);
  };
  for (uint32_t buffering : {kModeUnbuffered, 0u}) {
    SCOPED_TRACE(buffering ? "unbuffered" : "buffered");
    unlink(path.c_str());
    g_room = 8192 + 100;  // a block and a few records
    zyn::extio::hx_host_calls().write = filling_write;
    const XioShortageFn before = vx_set_shortage_handler(retry_once);
    int32_t rc = 0;
    FCB *out = open(kModeOutput | buffering, kRecfmV, 80, &rc);
    ASSERT_EQ(0, rc);
    int answered = 0;
    int32_t failed = 0;
    for (int i = 0; i < 2000 && !failed; ++i) {
      failed = wxwrite(out, record(i).data(), 15, 0);
      if (!failed) ++answered;
    }
    EXPECT_EQ(RC_NO_SPACE, failed);
    EXPECT_EQ(path, xiotest::substitution_at(1));
    // Room again: an unbuffered file goes on; a buffered one that lost
    // records refuses to, and its close says so.
    g_room = 1 << 20;
    const int32_t later = wxwrite(out, record(answered + 1).data(), 15, 0);
    const int32_t closed = wxclose(out);
    vx_set_shortage_handler(before);
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    std::vector<std::string> expected;
    for (int i = 0; i < answered; ++i) expected.push_back(record(i));
    const std::string file = zyntest::read_file(path);
    if (buffering) {
      EXPECT_EQ(0, later);
      EXPECT_EQ(0, closed);
      expected.push_back(record(answered + 1));
      EXPECT_EQ(0u, file.size() % 16) << "a torn record is left";
      EXPECT_EQ(expected, zyntest::lines_of(file));
    } else {
      EXPECT_EQ(RC_NO_SPACE, later);
      EXPECT_EQ(RC_NO_SPACE, closed);
      EXPECT_EQ(path, xiotest::substitution_at(1));
      EXPECT_LT(file.size(), static_cast<size_t>(answered) * 16) << "records that answered success were lost";
    }
  }
}

// A real disk that fills (a small tmpfs) under a block-buffered file of
// each record format: the block the disk refuses, whole or after taking
// part of it, loses records that had answered success, and the close says
// so; the file is cut back to the end of its last whole record, so a
// reader finds every record there whole (a prefix of those written) and
// no torn head of the next one. With no ballast the refused block starts
// just behind a full one (nothing of it is taken); with 4 KiB of ballast
// the disk takes half of it.
TEST_F(DiskFiles, ABufferedFileOnAFullDiskKeepsOnlyWholeRecords) {
  zyntest::SmallTmpfs disk(dir.path(), 28 * 1024);
  if (disk.path().empty()) GTEST_SKIP() << disk.why_not();
  struct Case {
    const char *what;
    uint32_t recfm;
    int64_t lrecl;
  } cases[] = {
      {"F 80", kRecfmF, 80}, {"F 100", kRecfmF, 100}, {"V", kRecfmV, 80},
      {"V with P", kRecfmV | kRecfmP | kRecfmD, 80}, {"N", kRecfmN, 100},
  };
  // Record i: its number, then letters up to a length that varies for V
  // (fixed and binary records are always LRECL bytes).
  auto record = [](const Case &c, int i) {
    std::string r = std::to_string(i) + ":";
    const size_t length = (c.recfm & kRecfmV) ? static_cast<size_t>(10 + (i * 37) % 59) : static_cast<size_t>(c.lrecl);
    while (r.size() < length) r += static_cast<char>('a' + (i + r.size()) % 26);
    return r;
  };
  struct Handler {
    XioShortageFn before = vx_set_shortage_handler(retry_once);
    ~Handler() { vx_set_shortage_handler(before); }
  } handler;
  for (int64_t ballast : {0, 4096}) {
    for (const Case &c : cases) {
      const std::string what = std::string(c.what) + ", ballast " + std::to_string(ballast);
      const std::string path = disk / "records";
      if (ballast) std::ofstream(disk / "ballast") << std::string(static_cast<size_t>(ballast), 'b');
      assign(path);
      int32_t rc = 0;
      FCB *out = open(kModeOutput, c.recfm, c.lrecl, &rc);
      ASSERT_EQ(0, rc) << what;
      int written = 0;
      int32_t failed = 0;
      for (int i = 0; i < 2000 && !failed; ++i) {
        const std::string r = record(c, i);
        failed = wxwrite(out, r.data(), static_cast<int64_t>(r.size()), 0);
        if (!failed) ++written;
      }
      const int32_t closed = wxclose(out);
      EXPECT_EQ(RC_NO_SPACE, failed) << what;
      EXPECT_EQ(RC_NO_SPACE, closed) << what;

      FCB *in = open(kModeInput, c.recfm, c.lrecl, &rc);
      ASSERT_EQ(0, rc) << what;
      int read = 0;
      for (; read <= written; ++read) {
        char *text = nullptr;
        int64_t length = c.lrecl;
        char cc = 0;
        rc = wxread(in, &text, &length, &cc);
        if (rc == RC_XIO_END_OF_FILE) break;
        ASSERT_EQ(0, rc) << what << ": record " << read;
        ASSERT_EQ(record(c, read), std::string(text, static_cast<size_t>(length))) << what << ": record " << read;
      }
      EXPECT_EQ(0, wxclose(in)) << what;
      EXPECT_GT(read, written / 2) << what << ": the records the disk took stay";
      EXPECT_LE(read, written) << what;
      ASSERT_EQ(0, wxdasgn(name.bytes, reb));
      ASSERT_EQ(0, unlink(path.c_str())) << what;
      unlink((disk / "ballast").c_str());
    }
  }
}

// No descriptor free at open: the shortage handler is asked once (kind 16,
// selection 0x211) and its retry opens the file when it freed one;
// otherwise the open fails and leaves nothing.
std::vector<int> g_fillers;
int g_open_shortages = 0;
bool g_free_on_shortage = false;
int32_t descriptor_shortage(int32_t kinds, int32_t selection, XioRetryFn retry, void *arg) {
  ++g_open_shortages;
  EXPECT_EQ(16, kinds);
  EXPECT_EQ(0x211, selection);
  if (g_free_on_shortage) {
    for (int fd : g_fillers) close(fd);
    g_fillers.clear();
  }
  return retry(arg);
}

TEST_F(DiskFiles, DescriptorShortageRetriedThroughTheHandler) {
  const std::string path = dir.write("few", "x\n");
  assign(path);
  for (bool frees : {true, false}) {
    zyntest::DescriptorLimit limit;
    ASSERT_TRUE(limit.set_room(16));
    g_fillers = zyntest::fill_descriptors(0);
    g_open_shortages = 0;
    g_free_on_shortage = frees;
    const XioShortageFn before = vx_set_shortage_handler(descriptor_shortage);
    int32_t rc = 0;
    FCB *f = open(kModeInput, kRecfmV, 80, &rc);
    vx_set_shortage_handler(before);
    for (int fd : g_fillers) close(fd);
    g_fillers.clear();
    EXPECT_EQ(1, g_open_shortages) << frees;
    if (frees) {
      EXPECT_EQ(0, rc);
      ASSERT_NE(nullptr, f);
      EXPECT_EQ(0, wxclose(f));
    } else {
      EXPECT_EQ(RC_XIO_NO_DESCRIPTORS, rc);
      EXPECT_EQ(nullptr, f);
      EXPECT_EQ(0, entry()->open_count);
    }
  }
}

// Opens through the seam: the lock manager's open fails with the host
// errors of a list, one per call (0: that call opens), and with the last
// for every call after it. An interrupted open is asked again; a shortage
// of descriptors is retried through the handler; other errors give the
// open's codes, and nothing is left open or emptied.
int g_open_calls = 0;
std::vector<int> g_open_errors;
LockHandle *seam_lock_open(LkmgrExtension *lm, LockRequest *request, uint32_t type, TKStatus *status) {
  ++g_open_calls;
  const int error = g_open_errors.empty() ? 0
                    : static_cast<size_t>(g_open_calls) <= g_open_errors.size() ? g_open_errors[g_open_calls - 1]
                                                                                : g_open_errors.back();
  if (error) {
    request->error_number = error;
    *status = static_cast<TKStatus>(error == EMFILE ? LKMGR_E_TOO_MANY_FILES
                                    : error == EROFS ? LKMGR_E_ACCESS
                                                     : LKMGR_E_OS);
    return nullptr;
  }
  return zyn::extio::hx_host_call_defaults().lock_open(lm, request, type, status);
}

TEST_F(DiskFiles, OpensInterruptedOrShortOfDescriptors) {
  const std::string path = dir.write("opened", "kept\n");
  const int32_t n = static_cast<int32_t>(path.size());
  ASSERT_NE(nullptr, hx_host_state()->lock_manager) << "opens go through the lock manager";
  // The host layer's own codes.
  struct HostCase {
    std::vector<int> errors;
    int32_t rc;
    int calls;
  } host_cases[] = {
      {{EINTR, 0}, 0, 2},   {{EINTR, EINTR, EINTR, 0}, 0, 4}, {{EMFILE}, EMFILE, 1},
      {{ENOSPC}, ENOSPC, 1}, {{EROFS}, EACCES, 1},             {{ENAMETOOLONG}, kHxNameTooLong, 1},
      {{EIO}, -1, 1},        {{EINTR, EMFILE}, EMFILE, 2},
  };
  for (const HostCase &c : host_cases) {
    g_open_calls = 0;
    g_open_errors = c.errors;
    zyn::extio::hx_host_calls().lock_open = seam_lock_open;
    HostFileHandle *h = nullptr;
    uint32_t lock = 0;
    EXPECT_EQ(c.rc, hx_disk_open(&h, path.data(), n, kHxModeOutput, &lock)) << c.errors[0];
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    EXPECT_EQ(c.calls, g_open_calls) << c.errors[0];
    if (c.rc == 0) {
      ASSERT_NE(nullptr, h);
      EXPECT_EQ(0, hx_disk_close(h));
    } else {
      EXPECT_EQ(nullptr, h) << c.errors[0];
    }
    EXPECT_EQ(c.rc == 0 ? "" : "kept\n", zyntest::read_file(path)) << c.errors[0] << ": a failed output open empties nothing";
    dir.write("opened", "kept\n");
  }
  // Through a logical name: the access method's codes and its retry.
  assign(path);
  struct NameCase {
    const char *what;
    std::vector<int> errors;
    int32_t rc;
    int calls, shortages;
  } name_cases[] = {
      {"interrupted", {EINTR, 0}, 0, 2, 0},
      {"no descriptor, then one", {EMFILE, 0}, 0, 2, 1},
      {"no descriptor at all", {EMFILE}, RC_XIO_NO_DESCRIPTORS, 2, 1},
      {"interrupted, then no descriptor, then one", {EINTR, EMFILE, EINTR, 0}, 0, 4, 1},
  };
  for (const NameCase &c : name_cases) {
    g_open_calls = 0;
    g_open_errors = c.errors;
    g_open_shortages = 0;
    g_free_on_shortage = false;  // the retry alone, nothing to free
    zyn::extio::hx_host_calls().lock_open = seam_lock_open;
    const XioShortageFn before = vx_set_shortage_handler(descriptor_shortage);
    int32_t rc = -1;
    FCB *f = open(kModeInput, kRecfmV, 80, &rc);
    vx_set_shortage_handler(before);
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    EXPECT_EQ(c.rc, rc) << c.what;
    EXPECT_EQ(c.calls, g_open_calls) << c.what;
    EXPECT_EQ(c.shortages, g_open_shortages) << c.what;
    if (c.rc == 0) {
      ASSERT_NE(nullptr, f) << c.what;
      EXPECT_EQ((DiskRecords{{0, "kept"}}), read_all(f)) << c.what;
      EXPECT_EQ(0, wxclose(f));
    } else {
      EXPECT_EQ(nullptr, f) << c.what;
      EXPECT_EQ(0, entry()->open_count) << c.what;
    }
  }
  g_open_errors.clear();
}

// The host lock of a file as /proc/locks shows it ("READ", "WRITE"), or ""
// when it has none.
std::string host_lock_of(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "<no file>";
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find(inode) == std::string::npos) continue;
    for (const char *kind : {"READ", "WRITE"})
      if (line.find(std::string(" ") + kind + " ") != std::string::npos) return kind;
  }
  return "";
}

TEST_F(DiskFiles, HostLocksOnlyWhereAsked) {
  const std::string path = dir.write("locks", "x\n");
  const int32_t n = static_cast<int32_t>(path.size());
  hx_state *s = hx_host_state();
  const int32_t filelocks = s->filelocks;
  struct Case {
    const char *what;
    uint32_t mode, lock;
    int32_t filelocks;
    bool standalone;
    std::string host_lock;
  } cases[] = {
      {"read lock asked", kHxModeInput, kHxLockShared, 2, true, "READ"},
      {"write lock asked", kHxModeUpdate, kHxLockExclusive, 2, true, "WRITE"},
      {"FILELOCKS NONE", kHxModeUpdate, kHxLockExclusive, 1, true, ""},
      {"SHARE: no host lock", kHxModeUpdate | kHxModeShare, kHxLockExclusive, 2, true, ""},
      {"default bits: in the process only", kHxModeInput, 0, 2, false, ""},
      {"default bits for output", kHxModeOutput, 0, 2, false, ""},
  };
  for (const Case &c : cases) {
    s->filelocks = c.filelocks;
    uint32_t lock = c.lock;
    HostFileHandle *h = nullptr;
    FCB fcb{};
    const int32_t rc = c.standalone ? hx_disk_open(&h, path.data(), n, c.mode, &lock)
                                    : hhx_disk_open(&fcb.host, path.data(), n, c.mode, &lock);
    EXPECT_EQ(0, rc) << c.what;
    if (rc != 0) continue;
    EXPECT_EQ(c.host_lock, host_lock_of(path)) << c.what;
    EXPECT_EQ(0, hx_disk_close(c.standalone ? h : &fcb.host)) << c.what;
    EXPECT_EQ("", host_lock_of(path)) << c.what << ": released at close";
  }
  s->filelocks = filelocks;
  // A file open through a logical name holds no host lock.
  assign(path);
  int32_t rc = 0;
  FCB *f = open(kModeOutput, kRecfmV, 80, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ("", host_lock_of(path));
  EXPECT_EQ(0, wxclose(f));
}

}  // namespace
