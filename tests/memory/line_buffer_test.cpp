// The output line buffer: what each sink writes, the flush point of the
// text area, over-long lines, "%%" and the socket transport's translation.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base_gcb.h"
#include "memory_line_buffer.h"
#include "memory_snapshots.h"
#include "snapshot_fixture.h"
#include "util_services.h"

namespace memtest {
namespace {

using LineBuffer = Snapshots;

TEST_F(LineBuffer, DescriptorSinkKeepsLinesUntilDone) {
  DescriptorOutput out;
  VmLineBuffer b;
  buffinit(&b, out.fd(), buffwrite);
  bprintf(&b, "first %d", 1);
  bprintf(&b, "%s", "");
  bprintf(&b, "100%%%% sure");
  EXPECT_EQ("", out.text()) << "nothing is written before the area fills";
  buffdone(&b);
  EXPECT_EQ("first 1\n\n100% sure\n", out.text());
  EXPECT_EQ(0, b.length);
  buffdone(&b);
  EXPECT_EQ("first 1\n\n100% sure\n", out.text()) << "a second flush writes nothing";
}

// Lines of several lengths around the flush point: the text arrives whole
// and in order, and the waiting text never reaches the end of the area.
TEST_F(LineBuffer, DescriptorSinkFlushesBeforeTheAreaFills) {
  for (int length : {1, 99, 500, 999, kLineBufferLine}) {
    DescriptorOutput out;
    VmLineBuffer b;
    buffinit(&b, out.fd(), buffwrite);
    std::string expected;
    for (int i = 0; i < 40; ++i) {
      std::string line(static_cast<size_t>(std::max(0, length - i % 3)), static_cast<char>('a' + i % 26));
      bprintf(&b, "%s", line.c_str());
      expected += line + "\n";
      ASSERT_LT(b.length, kLineBufferText) << length;
    }
    buffdone(&b);
    EXPECT_TRUE(expected == out.text()) << length;
  }
}

// A write that fails is answered by buffdone with its errno, whether it
// failed when the area filled or at the end; nothing is written after it.
TEST_F(LineBuffer, DescriptorSinkReportsAFailedWrite) {
  struct Case {
    const char *what;
    int lines;  // of 100 bytes: 40 fill the area more than once
  } cases[] = {{"at the end", 3}, {"when the area fills", 40}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    VmLineBuffer b;
    buffinit(&b, full, buffwrite);
    for (int i = 0; i < c.lines; ++i) bprintf(&b, "%0100d", i);
    EXPECT_EQ(ENOSPC, buffdone(&b));
    EXPECT_EQ(0, b.length);
    EXPECT_EQ(ENOSPC, buffdone(&b)) << "the failure stays with the buffer";
    close(full);
  }
  // A descriptor that is not open.
  VmLineBuffer b;
  buffinit(&b, -1, buffwrite);
  bprintf(&b, "lost");
  EXPECT_EQ(EBADF, buffdone(&b));
  // Once written, a buffer answers 0.
  DescriptorOutput out;
  buffinit(&b, out.fd(), buffwrite);
  bprintf(&b, "kept");
  EXPECT_EQ(0, buffdone(&b));
  EXPECT_EQ("kept\n", out.text());
}

TEST_F(LineBuffer, OverLongLinesAreCutNeverWrittenPast) {
  DescriptorOutput out;
  VmLineBuffer b;
  b.error = 0x5A5A5A5A;
  buffinit(&b, out.fd(), buffwrite);
  std::string huge(50000, 'x');
  bprintf(&b, "%s%s", huge.c_str(), huge.c_str());
  bprintf(&b, "after");
  buffdone(&b);
  auto lines = out.lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(std::string(kLineBufferLine, 'x'), lines[0]);
  EXPECT_EQ("after", lines[1]);
  // A sink called directly with a line longer than the area keeps to it.
  buffinit(&b, out.fd(), buffwrite);
  buffwrite(&b, huge.c_str(), static_cast<int32_t>(huge.size()));
  EXPECT_LT(b.length, kLineBufferText);
  buffwrite(&b, "x", -5);
  EXPECT_LT(b.length, kLineBufferText);
}

// The log gets each line at once, "%%" reduced to "%", and a "%" that
// the report's data carries arrives as text, never as a conversion.
TEST_F(LineBuffer, LoggerWritesEachLineToTheRebsLog) {
  VmLineBuffer b;
  int reb = 0;
  buffinit(&b, reinterpret_cast<intptr_t>(&reb), logger);
  bprintf(&b, "one %%%% two");
  bprintf(&b, "tag %s", "%s%n%s");
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ("one % two", log[0]);
  EXPECT_EQ("tag %s%n%s", log[1]);
  EXPECT_EQ(&reb, log_rebs[0]);
  EXPECT_EQ(0, b.length);
}

// The socket-services routine of destination 443, slot 25.
std::string sent;
int sends = 0;
int64_t sent_on = 0;
int32_t fake_wqssend(int64_t connection, const void *bytes, int64_t length, int64_t reserved) {
  EXPECT_EQ(0, reserved);
  sent.append(static_cast<const char *>(bytes), static_cast<size_t>(length));
  sent_on = connection;
  ++sends;
  return 0;
}

TEST_F(LineBuffer, SocketSinkTranslatesAndSendsThroughSocketServices) {
  void *vector[40] = {};
  vector[25] = reinterpret_cast<void *>(&fake_wqssend);
  void *destinations[522] = {};
  destinations[443] = vector;
  uint8_t uses[522];
  memset(uses, 1, sizeof uses);
  uint8_t transport[256];
  for (int i = 0; i < 256; ++i) transport[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
  VZ_GCB vz{};
  vz.byte_tables[0] = transport;
  gcb_.dest_table = destinations;
  gcb_.use_array = uses;
  gcb_.vz_gcb = &vz;
  sent.clear();
  sends = 0;
  // Before the socket services have their block nothing can be sent.
  VmLineBuffer early;
  buffinit(&early, 77, wqswrite);
  bprintf(&early, "dropped");
  wqsdone(&early);
  EXPECT_EQ(0, sends);
  EXPECT_EQ(0, early.length);
  int socket_block = 0;
  ExtensionBlock extensions{};
  extensions.word[kExtensionWordSocketServices] = &socket_block;
  gcb_.extension_block = &extensions;

  VmLineBuffer b;
  buffinit(&b, 77, wqswrite);
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    bprintf(&b, "line %d of the pool list, 50%%%%", i);
    expected += "LINE " + std::to_string(i) + " OF THE POOL LIST, 50%\n";
  }
  EXPECT_EQ(1, sends) << "one send when the area filled";
  EXPECT_LT(b.length, kLineBufferText);
  wqsdone(&b);
  EXPECT_EQ(2, sends);
  EXPECT_EQ(expected, sent);
  EXPECT_EQ(77, sent_on);
  EXPECT_EQ(0, uses[443]) << "the call went through the destination's stub";
  wqsdone(&b);
  EXPECT_EQ(2, sends) << "nothing waiting: nothing sent";
  // The monitor's "pools" on this transport: the whole list, translated.
  sent.clear();
  EXPECT_EQ(0, vmsnapwqs(78));
  EXPECT_EQ(0u, sent.rfind("FLAGS: D - POOL HAS DEBUG ENABLED\n", 0)) << sent.substr(0, 80);
  EXPECT_NE(std::string::npos, sent.find("\nPEAK POOL MEMORY USAGE "));
  EXPECT_EQ('\n', sent.back());
  EXPECT_EQ(78, sent_on);
  gcb_.dest_table = nullptr;
  gcb_.use_array = nullptr;
  gcb_.vz_gcb = nullptr;
  gcb_.extension_block = nullptr;
}

// One call, one record, cut like a line; without a writer nothing is written.
TEST_F(LineBuffer, RecordsGoThroughTheExternalWrite) {
  std::string big(5000, 'y');
  EXPECT_EQ(0, xprintf(&wmsnap, "%s %d%%", "rec", 5));
  EXPECT_EQ(0, xprintf(&wmsnap, "%s", big.c_str()));
  ASSERT_EQ(2u, wmsnap.records.size());
  EXPECT_EQ("rec 5%", wmsnap.records[0]);
  EXPECT_EQ(static_cast<size_t>(kLineBufferLine), wmsnap.records[1].size());
  VmSnapshotServices none{};
  vm_set_snapshot_services(&none);
  EXPECT_EQ(RC_NOT_AVAILABLE, xprintf(&wmsnap, "no writer"));
  EXPECT_EQ(2u, wmsnap.records.size());
}

}  // namespace
}  // namespace memtest
