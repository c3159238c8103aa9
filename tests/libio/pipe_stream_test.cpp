// The pipe back end on real FIFOs and AF_UNIX sockets: the stream a Python
// reader checks and one a Python writer made, pages skipped and out of
// order, peers that hang up before, inside and after the header, padding
// too long, the open check, and the slots a pipe does not offer.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "libio_headers.h"
#include "library_fixture.h"
#include "log_lines.h"
#include "pipe_fixture.h"
#include "rc_libio.h"
#include "tasks_tcb.h"

namespace {

using libiotest::kHeaderLength;
using libiotest::kPageSize;
using libiotest::PipeMember;
using libiotest::SocketMember;
using libiotest::substitution;

using PipeStream = PipeMember;
using PipeSocket = SocketMember;

std::string page_of(char letter) { return std::string(kPageSize, letter); }

// The member's header as the writer sends it, with `header_length`, and
// the padding up to it.
std::string stream_head(const wcuhb &model, int32_t header_length) {
  wcuhb h = model;
  h.header_length = header_length;
  std::string s(reinterpret_cast<const char *>(&h), sizeof h);
  s.append(static_cast<size_t>(header_length > kHeaderLength ? header_length - kHeaderLength : 0), '\0');
  return s;
}

// Host writes that record their sizes; with a cap, each moves at most that
// many bytes, and the first is interrupted before it moves any.
struct WriteLog {
  std::vector<size_t> sizes;
  size_t cap = 0;
  bool interrupt_first = false;
};
WriteLog &writes() {
  static WriteLog log;
  return log;
}
ssize_t logged_write(int fd, const void *data, size_t length) {
  WriteLog &w = writes();
  if (fd != libiotest::seam().fd) return ::write(fd, data, length);
  w.sizes.push_back(length);
  if (w.interrupt_first) {
    w.interrupt_first = false;
    errno = EINTR;
    return -1;
  }
  return ::write(fd, data, w.cap && length > w.cap ? w.cap : length);
}
ssize_t failing_read(int fd, void *buffer, size_t size) {
  if (fd != libiotest::seam().fd) return ::read(fd, buffer, size);
  errno = EIO;
  return -1;
}

// ---- The stream between processes ------------------------------------------------

// What the member writes reaches a Python reader as header, zero padding
// and pages; a header length past one piece of padding goes in two.
TEST_F(PipeStream, APythonReaderSeesHeaderPaddingAndPages) {
  if (const std::string why = zyntest::python_missing(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    int32_t header_length;
    std::vector<size_t> writes;  // header, padding pieces, pages
  } cases[] = {
      {512, {512, 1024, 2048}},
      {9000, {512, 8192, 296, 1024, 2048}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.header_length);
    header.header_length = c.header_length;
    writes() = WriteLog{};
    zyn::extio::hx_host_calls().write = logged_write;
    bool ok = false;
    const std::string seen = with_python_peer({}, false, [&] {
      ASSERT_EQ(0, open_member(HC_OPEN_OUTPUT));
      ASSERT_EQ(0, hc_pipe_write_uhb(fcb, &header, kHeaderLength));
      EXPECT_EQ(1, wcpf.file_position);
      EXPECT_EQ(0, hc_pipe_write_uhb(fcb, &header, kHeaderLength)) << "a header goes once";
      Chain one(1, 1);
      const std::string first = page_of('a');
      ASSERT_EQ(0, hc_pipe_write(fcb, one.head(), first.data(), 1, 1));
      EXPECT_EQ(0u, one.blocks[0].flags & WCBC_DIRTY);
      const std::string next = page_of('b') + page_of('c');
      ASSERT_EQ(0, hc_pipe_write(fcb, nullptr, next.data(), 2, 2));
      EXPECT_EQ(4, wcpf.file_position);
      EXPECT_EQ(3, wcpf.highest_page);
      ASSERT_EQ(0, close_member());
    }, &ok);
    ASSERT_TRUE(ok) << seen;
    EXPECT_EQ(std::to_string(c.header_length) + " 1024 3 True aa bb cc\n", seen);
    EXPECT_EQ(c.writes, writes().sizes);
    EXPECT_EQ(nullptr, pdi.device_data);
  }
}

// A stream a Python writer made (big-endian header, padding of exactly one
// piece) reads back: the page count is unknown, page 2 is skipped, and the
// end of the stream between pages is the end of the member.
TEST_F(PipeStream, AStreamAPythonWriterMadeReadsBack) {
  if (const std::string why = zyntest::python_missing(); !why.empty()) GTEST_SKIP() << why;
  bool ok = false;
  const std::string said = with_python_peer({"8704", "1024", "3"}, true, [&] {
    ASSERT_EQ(0, open_member(HC_OPEN_INPUT));
    wcuhb got{};
    ASSERT_EQ(0, hc_pipe_read_uhb(fcb, &got, kHeaderLength));
    EXPECT_EQ(-1, got.page_count);
    EXPECT_EQ(1, wcpf.file_position);
    std::string area(kPageSize, '\0');
    char *data = area.data();
    Chain first(1, 1);
    ASSERT_EQ(0, hc_pipe_read_page(fcb, &wclf, first.head(), &data, 1, 1, 0));
    EXPECT_EQ(page_of('a'), area);
    Chain third(3, 1);
    ASSERT_EQ(0, hc_pipe_read_page(fcb, &wclf, third.head(), &data, 3, 1, 0));
    EXPECT_EQ(page_of('c'), area);
    EXPECT_EQ(3, wcpf.page_count);
    EXPECT_EQ(4, wcpf.file_position);
    Chain fourth(4, 1);
    EXPECT_EQ(RC_LIB_END_OF_DATA, hc_pipe_read_page(fcb, &wclf, fourth.head(), &data, 4, 1, 0));
    EXPECT_EQ(0, fourth.blocks[0].page);
    EXPECT_EQ(-1, wcpf.file_position);
  }, &ok);
  EXPECT_TRUE(ok) << said;
}

// The 144-byte header carries its length big-endian on every host: its
// padding is read and written by that length.
TEST_F(PipeStream, TheSmallHeaderIsPaddedByItsBigEndianLength) {
  vcuhb v6{};
  auto set_length = [&](uint32_t n) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                              static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    memcpy(v6.v6_header_length, bytes, 4);
  };
  set_length(1024);
  ASSERT_EQ(0, open_input());
  feed(std::string(reinterpret_cast<const char *>(&v6), sizeof v6) + std::string(1024 - sizeof v6, '\0') +
       page_of('a'));
  hang_up();
  vcuhb got{};
  ASSERT_EQ(0, hc_pipe_read_uhb(fcb, &got, static_cast<int32_t>(sizeof got)));
  EXPECT_EQ(std::string(4, '\xff'), std::string(reinterpret_cast<const char *>(got.v6_page_count), 4));
  std::string area(kPageSize, '\0');
  char *data = area.data();
  Chain chain(1, 1);
  ASSERT_EQ(0, hc_pipe_read_page(fcb, &wclf, chain.head(), &data, 1, 1, 0));
  EXPECT_EQ(page_of('a'), area);
  ASSERT_EQ(0, close_member());

  set_length(9000);
  ASSERT_EQ(0, open_output());
  writes() = WriteLog{};
  zyn::extio::hx_host_calls().write = logged_write;
  ASSERT_EQ(0, hc_pipe_write_uhb(fcb, &v6, static_cast<int32_t>(sizeof v6)));
  EXPECT_EQ((std::vector<size_t>{sizeof v6, 8192, 9000 - 8192 - sizeof v6}), writes().sizes);
  ASSERT_EQ(0, close_member());
  EXPECT_EQ(9000u, drain().size());
}

// ---- Peers that end the stream early ----------------------------------------------

// What the reader gets from a writer that stops at each point of the
// stream and hangs up.
TEST_F(PipeStream, AWriterThatHangsUpEndsTheMemberCleanlyOnlyBetweenPages) {
  const std::string head = stream_head(header, kHeaderLength);
  const struct {
    const char *what;
    std::string sent;
    int32_t header_rc;
    int32_t page_rc;  // of page 1, after a good header
    bool broke_off;   // message (17, 126) is the substitution value
  } cases[] = {
      {"nothing", "", RC_LIB_END_OF_DATA, 0, false},
      {"part of the header", head.substr(0, 100), RC_INTERNAL, 0, true},
      {"the header", head, 0, RC_LIB_END_OF_DATA, false},
      {"half a page", head + page_of('a').substr(0, kPageSize / 2), 0, RC_INTERNAL, true},
      {"too much padding", stream_head(header, 9000), RC_LIB_HEADER_SHORT, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, open_input());
    feed(c.sent);
    hang_up();
    wcuhb got{};
    EXPECT_EQ(c.header_rc, hc_pipe_read_uhb(fcb, &got, kHeaderLength));
    if (c.header_rc == 0) {
      std::string area(kPageSize, '\0');
      char *data = area.data();
      Chain chain(1, 1);
      EXPECT_EQ(c.page_rc, hc_pipe_read_page(fcb, &wclf, chain.head(), &data, 1, 1, 0));
      EXPECT_EQ(0, chain.blocks[0].page);
      EXPECT_EQ(0u, chain.blocks[0].flags & WCBC_BUSY);
    }
    EXPECT_EQ(-1, wcpf.file_position);
    if (c.broke_off) {
      EXPECT_EQ(std::string("The member MYLIB.class.DATA could not be read from the pipe: the stream broke off.") + '\0',
                substitution(0));
    }
    ASSERT_EQ(0, close_member());
  }
}

// A reader that goes away makes the writer fail with message (17, 125),
// never with SIGPIPE; the member cannot go on after it.
volatile sig_atomic_t sigpipes = 0;
void count_sigpipe(int) { sigpipes = sigpipes + 1; }

TEST_F(PipeStream, AReaderThatHangsUpFailsTheWriteNotTheProcess) {
  ASSERT_EQ(0, open_output());
  hang_up();
  // A SIGPIPE that got through would reach this handler (by default it
  // would end the test).
  struct sigaction counting {}, saved {};
  counting.sa_handler = count_sigpipe;
  sigemptyset(&counting.sa_mask);
  sigaction(SIGPIPE, &counting, &saved);
  sigpipes = 0;
  const int32_t rc = hc_pipe_write_uhb(fcb, &header, kHeaderLength);
  sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_EQ(0, sigpipes);
  EXPECT_EQ(RC_INTERNAL, rc);
  EXPECT_EQ(std::string("The member MYLIB.class.DATA could not be written to the pipe.") + '\0', substitution(0));
  EXPECT_EQ(-1, wcpf.file_position);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "the signal of the failed write is taken off";
  const std::string page = page_of('a');
  EXPECT_EQ(RC_LIB_FILE_FAILED, hc_pipe_write(fcb, nullptr, page.data(), 1, 1));
}

// A host read that fails before any byte came is the header's failure.
TEST_F(PipeStream, AFailedFirstReadIsAHeaderFailure) {
  ASSERT_EQ(0, open_input());
  zyn::extio::hx_host_calls().read = failing_read;
  wcuhb got{};
  EXPECT_EQ(RC_LIB_HEADER_SHORT, hc_pipe_read_uhb(fcb, &got, kHeaderLength));
  EXPECT_EQ(-1, wcpf.file_position);
}

// Writes cut short by a signal, or interrupted before they move a byte,
// go on with the rest: the stream arrives whole.
TEST_F(PipeStream, InterruptedAndShortWritesGoOn) {
  ASSERT_EQ(0, open_output());
  writes() = WriteLog{{}, 300, true};
  zyn::extio::hx_host_calls().write = logged_write;
  ASSERT_EQ(0, hc_pipe_write_uhb(fcb, &header, kHeaderLength));
  const std::string page = page_of('q');
  ASSERT_EQ(0, hc_pipe_write(fcb, nullptr, page.data(), 1, 1));
  ASSERT_EQ(0, close_member());
  EXPECT_EQ(stream_head(header, kHeaderLength) + page, drain());
}

// ---- Order -------------------------------------------------------------------------

TEST_F(PipeStream, PagesOutOfOrderAreRefusedWithTheirMessage) {
  zyntest::LogLineCapture log;
  ASSERT_EQ(0, open_output());
  ASSERT_EQ(0, hc_pipe_write_uhb(fcb, &header, kHeaderLength));
  const std::string page = page_of('b');
  EXPECT_EQ(RC_LIB_PAST_END, hc_pipe_write(fcb, nullptr, page.data(), 2, 1));
  ASSERT_EQ(1u, zyntest::log_lines().size());
  EXPECT_EQ("ERROR: The member class reached the pipe out of order: page 2 came where page 1 was due.",
            zyntest::log_lines()[0]);
  const std::string asked = substitution(0);
  ASSERT_EQ(8u, asked.size());
  int64_t page_asked = 0;
  memcpy(&page_asked, asked.data(), 8);
  EXPECT_EQ(2, page_asked);
  EXPECT_EQ(80u, substitution(1).size());
  EXPECT_EQ(1, wcpf.file_position) << "a refused page leaves the stream as it was";
  ASSERT_EQ(0, close_member());
  EXPECT_EQ(stream_head(header, kHeaderLength), drain());
}

TEST_F(PipeStream, AReaderSkipsForwardButNeverBack) {
  zyntest::LogLineCapture log;
  ASSERT_EQ(0, open_input());
  feed(stream_head(header, kHeaderLength) + page_of('a') + page_of('b') + page_of('c') + page_of('d'));
  hang_up();
  wcuhb got{};
  ASSERT_EQ(0, hc_pipe_read_uhb(fcb, &got, kHeaderLength));
  std::string area(2 * kPageSize, '\0');
  char *data = area.data();
  Chain chain(3, 2);
  ASSERT_EQ(0, hc_pipe_read_page(fcb, &wclf, chain.head(), &data, 3, 2, 0));
  EXPECT_EQ(page_of('c') + page_of('d'), area);
  EXPECT_EQ(5, wcpf.file_position);
  EXPECT_EQ(4, wcpf.highest_page);
  Chain back(2, 1);
  EXPECT_EQ(RC_LIB_PAST_END, hc_pipe_read_page(fcb, &wclf, back.head(), &data, 2, 1, 0));
  ASSERT_EQ(1u, zyntest::log_lines().size());
  EXPECT_EQ("ERROR: The member class cannot be read backwards from the pipe: page 2 was asked for where page 5 is next.",
            zyntest::log_lines()[0]);
  EXPECT_EQ(-1, wcpf.file_position);
}

// ---- Opens -----------------------------------------------------------------------

TEST_F(PipeStream, TheOpenCheckAllowsOneMemberReadInOrder) {
  const struct {
    uint32_t flags;
    bool busy;
    int32_t rc;
  } cases[] = {
      {MEMBER_OPEN_INPUT, false, 0},
      {MEMBER_OPEN_OUTPUT, false, 0},
      {MEMBER_OPEN_UPDATE, false, RC_LIB_OPEN_REFUSED},
      {MEMBER_OPEN_INPUT | 0x20, false, RC_LIB_NOT_A_DIRECTORY},
      {MEMBER_OPEN_OUTPUT, true, RC_LIB_FILE_BUSY},
  };
  HC_FCB open_one{};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.flags);
    MemberOpenRequest rq{};
    rq.member = &wcpf.member_ref;
    rq.open_flags = c.flags;
    pdi.device_data = c.busy ? &open_one : nullptr;
    WCPF *named = nullptr;
    EXPECT_EQ(c.rc, hc_allow_open(nullptr, nullptr, &named, &pdi, &rq));
    if (c.rc == RC_LIB_NOT_A_DIRECTORY) {
      EXPECT_EQ("MYLIB   ", substitution(0));
      EXPECT_EQ("RANDOM  ", substitution(1));
    } else {
      EXPECT_EQ(0x10u, rq.open_flags & 0x30) << "marked sequential";
    }
  }
  pdi.device_data = nullptr;
}

TEST_F(PipeStream, OpensMapHostFailures) {
  const std::string file = dir.write("plain", "x");
  const struct {
    const char *what;
    std::string library;
    uint32_t flags;
    int32_t rc;
  } cases[] = {
      {"no such pipe", dir.path() + "/missing", HC_OPEN_INPUT, RC_LIB_MEMBER_MISSING},
      {"a file on the way", file + "/stream", HC_OPEN_INPUT, RC_LIB_NOT_A_DIRECTORY},
      {"update", pipe_path, HC_OPEN_UPDATE, RC_LIB_OPEN_REFUSED},
      {"a socket nobody listens on", "", HC_OPEN_OUTPUT, RC_LIB_HOST_FAILURE},
  };
  std::string dead_socket = dir.path() + "/dead";
  {
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, dead_socket.c_str(), dead_socket.size() + 1);
    ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address));
    close(s);
  }
  const std::string fifo = pipe_path;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    library(c.library.empty() ? dead_socket : c.library);
    EXPECT_EQ(c.rc, open_member(c.flags));
    EXPECT_EQ(nullptr, fcb);
    EXPECT_EQ(nullptr, pdi.device_data);
  }
  library(fifo);
}

// A second member on a pipe that carries one is refused by the open too,
// which the member-open layer reaches when no block of the same member is
// open.
TEST_F(PipeStream, ASecondOpenOnABusyPipeIsRefused) {
  ASSERT_EQ(0, open_output());
  EXPECT_EQ(fcb, pdi.device_data);
  EXPECT_EQ(-1, wcpf.file_position);
  HC_FCB *first = fcb;
  fcb = nullptr;
  EXPECT_EQ(RC_LIB_FILE_BUSY, open_member(HC_OPEN_OUTPUT));
  EXPECT_EQ(first, pdi.device_data);
  fcb = first;
  ASSERT_EQ(0, close_member());
  EXPECT_EQ(nullptr, pdi.device_data);
}

// Transfers leave the scheduler while the pipe waits, unless synchronous
// I/O is asked for; the number of tasks does not matter.
TEST_F(PipeStream, TransfersSplitUnlessSynchronous) {
  VC_GCB *g = vc_gcb();
  ASSERT_NE(nullptr, g);
  const int32_t saved = g->sync_io;
  TCB *me = v_global_gcb_anchor->task_block->current_task;
  for (int32_t sync : {0, 1}) {
    g->sync_io = sync;
    ASSERT_EQ(0, open_output());
    const int64_t before = me->split_total;
    ASSERT_EQ(0, hc_pipe_write_uhb(fcb, &header, kHeaderLength));
    EXPECT_EQ(sync ? 0 : 1, me->split_total - before) << "sync_io " << sync;
    ASSERT_EQ(0, close_member());
    hang_up();
  }
  g->sync_io = saved;
}

// The open of a FIFO waits for the other process: it must not hold every
// task while it does.
TEST_F(PipeStream, OpensLeaveTheSchedulerUnlessSynchronous) {
  VC_GCB *g = vc_gcb();
  ASSERT_NE(nullptr, g);
  const int32_t saved = g->sync_io;
  TCB *me = v_global_gcb_anchor->task_block->current_task;
  for (int32_t sync : {0, 1}) {
    g->sync_io = sync;
    const int64_t before = me->split_total;
    ASSERT_EQ(0, open_output());
    EXPECT_EQ(sync ? 0 : 1, me->split_total - before) << "sync_io " << sync;
    ASSERT_EQ(0, close_member());
    hang_up();
  }
  g->sync_io = saved;
}

// ---- What a pipe does not offer ---------------------------------------------------

TEST_F(PipeStream, TheSlotsAPipeLacksAnswerAsAPipeShould) {
  const HcDeviceRow &row = hc_vector[HC_DEVICE_PIPE];
  for (void *empty : {reinterpret_cast<void *>(row.change_owner), reinterpret_cast<void *>(row.is_library),
                      reinterpret_cast<void *>(row.assign_library), reinterpret_cast<void *>(row.deassign_library),
                      reinterpret_cast<void *>(row.validate_member), reinterpret_cast<void *>(row.preopen)})
    EXPECT_EQ(nullptr, empty);
  HC_FCB *none = nullptr;
  EXPECT_EQ(RC_LIB_NO_MODE_CHANGE, row.change_omode(&none, nullptr, 1, 8));
  EXPECT_EQ(RC_LIB_NO_MODE_CHANGE, row.truncate(nullptr, 3));
  EXPECT_EQ(0, row.flush(nullptr));
  EXPECT_EQ(0, row.remove(path.data(), 1, nullptr, &pdi));
  EXPECT_EQ(0, row.rename(path.data(), 1, path.data(), 1, &pdi));
  const struct {
    const char *operation;
    std::function<int32_t()> call;
  } listings[] = {
      {"DIRECTORY OPEN", [&] { void *h = nullptr; return row.open_library(nullptr, &h); }},
      {"DIRECTORY READ", [&] { char name[40]; int32_t n = 0; return row.read_library(nullptr, name, &n); }},
      {"DIRECTORY CLOSE", [&] { return row.close_library(nullptr, 0); }},
  };
  for (const auto &l : listings) {
    EXPECT_EQ(RC_INTERNAL, l.call());
    EXPECT_EQ(std::string("The ") + l.operation + " operation is not offered by PIPE libraries." + '\0',
              substitution(0));
  }
  void *columns = &columns;
  EXPECT_EQ(0, row.member_titles(nullptr, &columns));
  EXPECT_EQ(nullptr, columns);
  columns = &columns;
  EXPECT_EQ(0, row.member_data(nullptr, "x", 1, &columns));
  EXPECT_EQ(nullptr, columns);
  int32_t bounds[5] = {};
  MemberRef *m = &wcpf.member_ref;
  EXPECT_EQ(0, row.vfparms(&pdi, bounds, &m));
  EXPECT_EQ((std::vector<int32_t>{1024, 0x7FFFE000, 8192, 65536, 8192}), std::vector<int32_t>(bounds, bounds + 5));
}

// ---- The same over a socket -------------------------------------------------------

TEST_F(PipeSocket, AMemberGoesOutThroughAConnection) {
  ASSERT_EQ(0, open_member(HC_OPEN_OUTPUT));
  accept_peer();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(0, hc_pipe_write_uhb(fcb, &header, kHeaderLength));
  const std::string pages = page_of('a') + page_of('b');
  ASSERT_EQ(0, hc_pipe_write(fcb, nullptr, pages.data(), 1, 2));
  MemberOpenRequest second{};
  second.member = &wcpf.member_ref;
  second.open_flags = MEMBER_OPEN_INPUT;
  EXPECT_EQ(RC_LIB_FILE_BUSY, hc_pipe_validate_open(&pdi, nullptr, nullptr, nullptr, &second));
  ASSERT_EQ(0, close_member());
  EXPECT_EQ(stream_head(header, kHeaderLength) + pages, drain());
}

TEST_F(PipeSocket, AWriterThatClosesAfterTheHeaderEndsTheMember) {
  ASSERT_EQ(0, open_member(HC_OPEN_INPUT));
  accept_peer();
  ASSERT_GE(peer, 0);
  feed(stream_head(header, kHeaderLength));
  hang_up();
  wcuhb got{};
  ASSERT_EQ(0, hc_pipe_read_uhb(fcb, &got, kHeaderLength));
  std::string area(kPageSize, '\0');
  char *data = area.data();
  Chain chain(1, 1);
  EXPECT_EQ(RC_LIB_END_OF_DATA, hc_pipe_read_page(fcb, &wclf, chain.head(), &data, 1, 1, 0));
}

TEST_F(PipeSocket, APeerThatHangsUpFailsTheWriteNotTheProcess) {
  ASSERT_EQ(0, open_member(HC_OPEN_OUTPUT));
  accept_peer();
  hang_up();
  // The first write may still be taken by the closed connection's buffer;
  // by the page after it the reset has arrived.
  int32_t rc = hc_pipe_write_uhb(fcb, &header, kHeaderLength);
  const std::string page = page_of('a');
  if (rc == 0) rc = hc_pipe_write(fcb, nullptr, page.data(), 1, 1);
  EXPECT_EQ(RC_INTERNAL, rc);
  EXPECT_EQ(-1, wcpf.file_position);
}

}  // namespace
