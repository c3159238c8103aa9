// Variable records with binary length prefixes, in a booted supervisor:
// files written through a name compared byte for byte with an independent
// Python writer and read back by its reader, on disk and through pipes;
// spanned records; damaged descriptor words; block sizes refused.
#include <gtest/gtest.h>

#include <sstream>

#include <sys/wait.h>

#include "access_methods.h"
#include "pipe_fixture.h"
#include "python_oracle.h"
#include "scratch_dir.h"

namespace {

using xiotest::Field;
using xiotest::PipeNames;
using xiotest::Records;

std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class S370Files : public PipeNames {
 protected:
  HostBag bag{};

  void SetUp() override {
    PipeNames::SetUp();
    bag.kind = kBagKindShared;  // the test's own: never freed by a close
  }
  std::string oracle(const std::vector<std::string> &args) {
    bool ok = false;
    const std::string out = zyntest::run_python_file("tests/extio/s370_oracle.py", args, &ok);
    EXPECT_TRUE(ok) << out;
    return out;
  }
  FCB *open_s370(uint32_t mode, uint32_t format, int64_t lrecl, int64_t blksize, int32_t *rc) {
    bag.blksize = blksize;
    XioOpenRequest request{mode, kRecfmV | format, lrecl, &bag};
    FCB *f = nullptr;
    *rc = wxopen(&f, name.bytes, reb, &request);
    return f;
  }
  int32_t write_all(uint32_t format, int64_t lrecl, int64_t blksize, const std::vector<std::string> &records) {
    int32_t rc = -1;
    FCB *f = open_s370(kModeOutput, format, lrecl, blksize, &rc);
    if (rc != 0) return rc;
    for (const std::string &r : records)
      if ((rc = wxwrite(f, r.data(), static_cast<int64_t>(r.size()), 0)) != 0) break;
    const int32_t closed = wxclose(f);
    return rc ? rc : closed;
  }
  std::vector<std::string> read_all_records(uint32_t format, int32_t *last) {
    int32_t rc = -1;
    std::vector<std::string> out;
    FCB *f = open_s370(kModeInput, format, 0, 0, &rc);
    *last = rc;
    if (rc != 0) return out;
    for (int i = 0; i < 1000; ++i) {
      char *record = nullptr;
      int64_t length = 0;
      rc = wxread(f, &record, &length, nullptr);
      if (rc != 0) break;
      out.emplace_back(record, static_cast<size_t>(length));
    }
    *last = rc;
    EXPECT_EQ(0, wxclose(f));
    return out;
  }
};

// Messages written through the message vector, as set * 1000 + number.
std::vector<int32_t> *g_messages;
void record_message(void *, int32_t set, int32_t number, ...) { g_messages->push_back(set * 1000 + number); }

std::string block_of_abc() { return std::string("\x00\x0b\x00\x00\x00\x07\x00\x00" "ABC", 11); }

TEST_F(S370Files, SmallRecordLayout) {
  const std::string path = dir / "abc";
  ASSERT_EQ(0, assign("S370", path));
  name = Field("S370");
  ASSERT_EQ(0, write_all(kRecfmS370VB, 0, 0, {"ABC"}));
  EXPECT_EQ(hex(block_of_abc()), hex(zyntest::read_file(path)));
  if (!zyntest::python_missing().empty()) GTEST_SKIP() << zyntest::python_missing();
  oracle({"write", dir / "py", "vb", "32767", hex("ABC")});
  EXPECT_EQ(hex(block_of_abc()), hex(zyntest::read_file(dir / "py")));
}

// Files of each format and block size: the bytes written equal the
// oracle's, and the oracle's file reads back as the records written.
TEST_F(S370Files, AgainstAnIndependentWriterAndReader) {
  if (!zyntest::python_missing().empty()) GTEST_SKIP() << zyntest::python_missing();
  struct Case {
    const char *what;
    uint32_t format;
    const char *oracle_format;
    int64_t lrecl;
    int64_t blksize;
    std::vector<std::string> records;
  };
  const std::string k70(70, 'k'), k200(200, 'q'), k45(45, 'z');
  const Case cases[] = {
      {"V", kRecfmS370V, "v", 100, 100, {"one", "", k70, "two"}},
      {"VB, several records a block", kRecfmS370VB, "vb", 100, 120, {"a", "bb", k45, k45, "c", k70, "d"}},
      {"VBS spanning blocks", kRecfmS370VBS, "vbs", 1000, 64, {"x", k200, "y", k45, k70, ""}},
      {"VBS block filled to a few bytes", kRecfmS370VBS, "vbs", 1000, 40, {std::string(28, 'm'), "tail", k70}},
  };
  for (const Case &c : cases) {
    const std::string mine = dir / (std::string("mine-") + c.oracle_format + std::to_string(c.blksize));
    const std::string theirs = mine + ".py";
    ASSERT_EQ(0, assign("S370", mine));
    name = Field("S370");
    ASSERT_EQ(0, write_all(c.format, c.lrecl, c.blksize, c.records)) << c.what;
    std::vector<std::string> args = {"write", theirs, c.oracle_format, std::to_string(c.blksize)};
    for (const std::string &r : c.records) args.push_back(hex(r));
    oracle(args);
    EXPECT_EQ(hex(zyntest::read_file(theirs)), hex(zyntest::read_file(mine))) << c.what;
    ASSERT_EQ(0, assign("S370", theirs));
    int32_t last = 0;
    EXPECT_EQ(c.records, read_all_records(c.format, &last)) << c.what;
    EXPECT_EQ(RC_XIO_END_OF_FILE, last) << c.what;
  }
}

// A 100,000-byte spanned record with the default block size: a first
// segment that fills the block, middle segments of the block size less the
// two descriptor words, and a last segment with the rest; on disk and read
// back through "cat file |".
TEST_F(S370Files, LongSpannedRecord) {
  std::string record(100000, '\0');
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>('a' + i % 26);
  const std::string path = dir / "long";
  ASSERT_EQ(0, assign("S370", path));
  name = Field("S370");
  ASSERT_EQ(0, write_all(kRecfmS370VBS, 100000, 0, {"head", record}));
  if (zyntest::python_missing().empty()) {
    EXPECT_EQ("32767 0:4 1:32751\n32767 3:32759\n32767 3:32759\n1739 2:1731\n", oracle({"segments", path}));
    EXPECT_EQ(hex("head") + "\n" + hex(record) + "\n", oracle({"read", path}));
  }
  for (const std::string &command : {std::string(), "cat '" + path + "'"}) {
    name = Field(command.empty() ? "S370" : "PIPEFILE");
    ASSERT_EQ(0, command.empty() ? assign("S370", path) : assign_pipe(command));
    int32_t rc = -1;
    FCB *f = open_s370(kModeInput, kRecfmS370VBS, 100000, 0, &rc);
    ASSERT_EQ(0, rc) << command;
    std::vector<std::string> got;
    for (;;) {
      char *r = nullptr;
      int64_t length = 0;
      if ((rc = wxread(f, &r, &length, nullptr)) != 0) break;
      got.emplace_back(r, static_cast<size_t>(length));
    }
    EXPECT_EQ(RC_XIO_END_OF_FILE, rc) << command;
    ASSERT_EQ(2u, got.size()) << command;
    EXPECT_EQ("head", got[0]);
    EXPECT_TRUE(got[1] == record) << command;
    EXPECT_EQ(0, wxclose(f));
  }
}

// Records written into a pipe reach the command as the same bytes.
TEST_F(S370Files, WrittenThroughAPipe) {
  capture_directory();
  const std::string path = dir / "piped";
  ASSERT_EQ(0, assign_pipe("cat > '" + path + "'"));
  ASSERT_EQ(0, write_all(kRecfmS370VB, 0, 0, {"ABC"}));
  EXPECT_EQ(hex(block_of_abc()), hex(zyntest::read_file(path)));
}

// Blocks written to a command that has ended: the broken pipe is reported
// as a file that takes no output, not as a host failure.
TEST_F(S370Files, WrittenToAnEndedCommand) {
  capture_directory();
  ASSERT_EQ(0, assign_pipe("exec 0<&-; exit 0"));
  int32_t rc = -1;
  FCB *f = open_s370(kModeOutput, kRecfmS370VB, 20, 40, &rc);
  ASSERT_EQ(0, rc);
  siginfo_t info{};
  ASSERT_EQ(0, waitid(P_PID, static_cast<id_t>(f->host.device_word), &info, WEXITED | WNOWAIT));
  const std::string record(16, 'r');
  for (int i = 0; i < 8 && rc == 0; ++i) rc = wxwrite(f, record.data(), static_cast<int64_t>(record.size()), 0);
  EXPECT_EQ(RC_XIO_NOT_OUTPUT, rc);
  wxclose(f);
}

// Damaged descriptor words end the reading with a host failure; nothing
// past the block is read.
TEST_F(S370Files, DamagedFiles) {
  struct Case {
    const char *what;
    std::string bytes;
    std::vector<std::string> records;
  };
  using std::string;
  const Case cases[] = {
      {"block of 4 bytes", string("\x00\x04\x00\x00", 4), {}},
      {"record past its block", string("\x00\x0b\x00\x00\x00\x09\x00\x00" "ABC" "DE", 13), {}},
      {"record descriptor below 4", string("\x00\x0b\x00\x00\x00\x02\x00\x00" "ABC", 11), {}},
      {"block cut short", string("\x00\x20\x00\x00\x00\x07\x00\x00" "ABC", 11), {}},
      {"descriptor cut short", block_of_abc() + string("\x00\x0b", 2), {"ABC"}},
      {"three bytes left in the block", string("\x00\x0e\x00\x00\x00\x07\x00\x00" "ABC" "\x00\x01\x00", 14), {"ABC"}},
  };
  for (const Case &c : cases) {
    const std::string path = dir.write("damaged", c.bytes);
    ASSERT_EQ(0, assign("S370", path));
    name = Field("S370");
    int32_t last = 0;
    EXPECT_EQ(c.records, read_all_records(kRecfmS370VB, &last)) << c.what;
    EXPECT_EQ(RC_XIO_HOST_FAILURE, last) << c.what;
  }
}

// Pieces of spanned records that do not begin where a record should are
// dropped with one message per file; whole records around them come.
TEST_F(S370Files, BrokenSpansDropped) {
  using std::string;
  const string bytes = string("\x00\x0c\x00\x00\x00\x08\x02\x00" "tail", 12) +          // a last segment first
                       string("\x00\x0b\x00\x00\x00\x07\x00\x00" "one", 11) +           // a whole record
                       string("\x00\x10\x00\x00\x00\x06\x01\x00" "ab" "\x00\x06\x00\x00" "cd", 16) +  // first, then whole
                       string("\x00\x0b\x00\x00\x00\x07\x03\x00" "mid", 11);            // a middle piece at the end
  const std::string path = dir.write("broken", bytes);
  ASSERT_EQ(0, assign("S370", path));
  name = Field("S370");
  std::vector<int32_t> numbers;
  GCB *g = v_global_gcb_anchor;
  void **slot = &g->message_vector->slot[kMvRebMessageLog];
  void *saved = *slot;
  g_messages = &numbers;
  *slot = reinterpret_cast<void *>(&record_message);
  int32_t last = 0;
  const std::vector<std::string> got = read_all_records(kRecfmS370VB, &last);
  *slot = saved;
  EXPECT_EQ((std::vector<std::string>{"one", "cd"}), got);
  EXPECT_EQ(RC_XIO_END_OF_FILE, last);
  EXPECT_EQ(std::vector<int32_t>{17063}, numbers);
}

// Block sizes that descriptor words cannot hold, or below the record length
// of unspanned records, are refused for output; opens the format does not
// take are refused.
TEST_F(S370Files, RefusedOpens) {
  ASSERT_EQ(0, assign("S370", dir / "refused"));
  name = Field("S370");
  struct Case {
    uint32_t mode;
    uint32_t format;
    int64_t lrecl;
    int64_t blksize;
    int32_t expected;
  };
  const Case cases[] = {
      {kModeOutput, kRecfmS370VB, 32763, 100, RC_XIO_S370_BLOCK_SIZE},
      {kModeOutput, kRecfmS370VB, 100, 65536, RC_XIO_S370_BLOCK_SIZE},
      {kModeOutput, kRecfmS370VBS, 100, 65536, RC_XIO_S370_BLOCK_SIZE},
      {kModeOutput, kRecfmS370V, 65530, 65535, RC_XIO_S370_BLOCK_SIZE},
      {kModeOutput, kRecfmS370VBS, 100000, 65535, 0},
      {kModeOutput, kRecfmS370VBS, 100000, 100, 0},
      {kModeUpdate, kRecfmS370VB, 0, 0, RC_NOT_AVAILABLE},
  };
  for (const Case &c : cases) {
    int32_t rc = -1;
    FCB *f = open_s370(c.mode, c.format, c.lrecl, c.blksize, &rc);
    EXPECT_EQ(c.expected, rc) << c.lrecl << " " << c.blksize;
    if (f) {
      EXPECT_EQ(0, wxclose(f));
    }
  }
  ASSERT_EQ(0, assign("S370", "/dev/null", "DUMMY   "));
  int32_t rc = -1;
  EXPECT_EQ(nullptr, open_s370(kModeInput, kRecfmS370VB, 0, 0, &rc));
  EXPECT_EQ(RC_NOT_AVAILABLE, rc) << "only disk files and pipes";
}

}  // namespace
