// Pipe names in a booted supervisor: real /bin/sh commands read as records
// of each format, fed records whose command output reaches the log at
// close, exit codes at close, broken pipes, sockets named as pipes, and no
// descriptor or child left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "access_methods.h"
#include "base_message_vector.h"
#include "extio_hostbag.h"
#include "extio_services.h"
#include "file_options.h"
#include "extio_host.h"
#include "extio_members.h"
#include "log_lines.h"
#include "pipe_fixture.h"
#include "process.h"
#include "scratch_dir.h"

namespace {

using xiotest::PipeNames;
using xiotest::Records;

// A command's output read back in each record format, with the codes each
// read gives.
TEST_F(PipeNames, CommandOutputAsRecords) {
  struct Case {
    const char *what;
    const char *command;
    uint32_t recfm;
    int64_t lrecl;
    int64_t wanted;
    Records expected;
  };
  const Case cases[] = {
      {"lines", "printf 'a\\nbb\\n'", kRecfmV, 80, 0, {{0, "a"}, {0, "bb"}}},
      {"long line cut", "printf 'abcdefgh\\nxy\\n'", kRecfmV, 4, 0, {{RC_XIO_RECORD_CUT, "abcd"}, {0, "xy"}}},
      {"long line over several reads", "printf '%0300d\\nz\\n' 0", kRecfmV, 4, 0,
       {{RC_XIO_RECORD_CUT, "0000"}, {0, "z"}}},
      {"last line without end", "printf 'a\\nbc'", kRecfmV, 80, 0, {{0, "a"}, {RC_XIO_RECORD_CUT, "bc"}}},
      {"empty lines", "printf '\\n\\nx\\n'", kRecfmV, 80, 0, {{0, ""}, {0, ""}, {0, "x"}}},
      {"nothing", "true", kRecfmV, 80, 0, {}},
      {"print file codes", "printf 'a\\n\\fb\\nc\\rd\\n'", kRecfmV | kRecfmP | kRecfmD, 80, 0,
       {{0, "0a"}, {0, "3b"}, {0, "0c"}, {0, "4d"}}},
      {"bytes", "printf abcdef", kRecfmN, 80, 4, {{0, "abcd"}, {RC_XIO_RECORD_CUT, "ef"}}},
      {"fixed", "printf abcdefg", kRecfmF, 3, 0, {{0, "abc"}, {0, "def"}, {RC_XIO_RECORD_CUT, "g"}}},
      {"standard error too", "echo out; echo err >&2", kRecfmV, 80, 0, {{0, "out"}, {0, "err"}}},
      {"a command that cannot run", "/no/such/program-x72 2>/dev/null", kRecfmV, 80, 0, {}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(0, assign_pipe(c.command)) << c.what;
    int32_t rc = -1;
    FCB *f = open(kModeInput, c.recfm, c.lrecl, &rc);
    ASSERT_EQ(0, rc) << c.what;
    EXPECT_EQ(c.expected, read_all(f, c.wanted, (c.recfm & kRecfmP) != 0)) << c.what;
    char *record = nullptr;
    int64_t length = c.wanted;
    EXPECT_EQ(RC_XIO_END_OF_FILE, wxread(f, &record, &length, nullptr)) << c.what << ": the end stays";
    EXPECT_EQ(0, wxclose(f)) << c.what;
  }
}

// Many records through a pipeline, and a file through cat.
TEST_F(PipeNames, PipelinesAndFiles) {
  ASSERT_EQ(0, assign_pipe("yes abc | head -n 5000"));
  int32_t rc = -1;
  FCB *f = open(kModeInput, kRecfmV, 80, &rc);
  ASSERT_EQ(0, rc);
  int count = 0;
  for (;;) {
    char *record = nullptr;
    int64_t length = 0;
    rc = wxread(f, &record, &length, nullptr);
    if (rc != 0) break;
    ASSERT_EQ(std::string("abc"), std::string(record, static_cast<size_t>(length)));
    ++count;
  }
  EXPECT_EQ(RC_XIO_END_OF_FILE, rc);
  EXPECT_EQ(5000, count);
  EXPECT_EQ(5000 * 4, f->position);
  EXPECT_EQ(0, wxclose(f));

  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string path = dir.write("input", text);
  ASSERT_EQ(0, assign_pipe("cat '" + path + "'"));
  f = open(kModeInput, kRecfmV, 20, &rc);
  ASSERT_EQ(0, rc);
  const Records got = read_all(f, 0, false, 4000);
  ASSERT_EQ(3000u, got.size());
  EXPECT_EQ(Records::value_type(0, "line 2999"), got.back());
  EXPECT_EQ(0, wxclose(f));
}

// A UTF-8 pipe whose output starts with a byte-order mark: the first
// record comes without it.
TEST_F(PipeNames, ByteOrderMarkSkipped) {
  ASSERT_EQ(0, assign_pipe("printf '\\357\\273\\277ab\\ncd\\n'"));
  int32_t rc = -1;
  FCB *f = open(kModeInput, kRecfmV, 80, &rc, kModeRequestEncoding, 20);
  ASSERT_EQ(0, rc);
  EXPECT_EQ((Records{{0, "ab"}, {0, "cd"}}), read_all(f));
  EXPECT_EQ(0, wxclose(f));
}

// Only the first bytes of the output can be a mark: the same bytes later,
// at the start of a record, are data.
TEST_F(PipeNames, ByteOrderMarkOnlyAtTheStartOfTheOutput) {
  const std::string mark("\xEF\xBB\xBF");
  struct Case {
    const char *what;
    uint32_t recfm;
    int64_t wanted;
    Records expected;
  } cases[] = {
      {"bytes", kRecfmN, 5, {{0, "ab"}, {0, mark + "cd"}}},
      {"lines", kRecfmV, 0, {{0, "ab"}, {0, mark + "cd"}}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(0, assign_pipe(c.recfm == kRecfmN ? "printf '\\357\\273\\277ab\\357\\273\\277cd'"
                                                : "printf '\\357\\273\\277ab\\n\\357\\273\\277cd\\n'"))
        << c.what;
    int32_t rc = -1;
    FCB *f = open(kModeInput, c.recfm, 80, &rc, kModeRequestEncoding, 20);
    ASSERT_EQ(0, rc) << c.what;
    EXPECT_EQ(c.expected, read_all(f, c.wanted)) << c.what;
    EXPECT_EQ(0, wxclose(f)) << c.what;
  }
}

// An open pipe's information list names its command, in double quotes,
// and nothing of a host file.
TEST_F(PipeNames, InformationListNamesTheCommand) {
  ASSERT_EQ(0, assign_pipe("printf 'a b'"));
  int32_t rc = -1;
  FCB *f = open(kModeInput, kRecfmV, 80, &rc);
  ASSERT_EQ(0, rc);
  xinfo_list *list = nullptr;
  ASSERT_EQ(0, wxinfsy(f, &list));
  ASSERT_EQ(1, list->count);
  const xinfo_item &item = list->items[0];
  EXPECT_EQ("PIPE COMMAND", std::string(item.name, static_cast<size_t>(item.name_len)));
  EXPECT_EQ("\"printf 'a b'\"", std::string(item.value, static_cast<size_t>(item.value_len)));
  EXPECT_EQ(0, wxclose(f)) << "the close frees the cached list";
}

// Records fed to a command reach the log only at close, under the heading,
// each line, then an empty line; the capture file is gone afterwards.
TEST_F(PipeNames, OutputPipeReachesTheLogAtClose) {
  const std::string work = capture_directory();
  const std::vector<std::string> before = zyntest::names_in(work);
  ASSERT_EQ(0, assign_pipe("cat; echo done"));
  zyntest::LogLineCapture log;
  int32_t rc = -1;
  FCB *f = open(kModeOutput, kRecfmV, 80, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(before.size() + 1, zyntest::names_in(work).size()) << "the capture file lives while the pipe is open";
  EXPECT_EQ(0, wxwrite(f, "one", 3, 0));
  EXPECT_EQ(0, wxwrite(f, "two", 3, 0));
  EXPECT_TRUE(zyntest::log_lines().empty());
  EXPECT_EQ(0, wxclose(f));
  const std::vector<std::string> lines = zyntest::log_lines();
  ASSERT_EQ(5u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("Output of the pipe command"));
  EXPECT_EQ((std::vector<std::string>{"one", "two", "done", ""}), std::vector<std::string>(lines.begin() + 1, lines.end()));
  EXPECT_EQ(before, zyntest::names_in(work));
}

// A line of the captured output longer than a log line (and than the copy
// buffer) is written in pieces; nothing of it is lost.
TEST_F(PipeNames, LongCapturedLine) {
  capture_directory();
  ASSERT_EQ(0, assign_pipe("head -c 20000 /dev/zero | tr '\\0' x; echo; echo end"));
  zyntest::LogLineCapture log;
  int32_t rc = -1;
  FCB *f = open(kModeOutput, kRecfmV, 80, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(0, wxclose(f));
  size_t xs = 0;
  for (const std::string &l : zyntest::log_lines()) xs += static_cast<size_t>(std::count(l.begin(), l.end(), 'x'));
  EXPECT_EQ(20000u, xs);
  ASSERT_GE(zyntest::log_lines().size(), 2u);
  EXPECT_EQ("end", zyntest::log_lines()[zyntest::log_lines().size() - 2]);
}

// The exit code is seen at close only for names that ask for it; a command
// killed by SIGPIPE counts as a success.
TEST_F(PipeNames, ExitStatusAtClose) {
  struct Case {
    const char *command;
    bool traprc;
    int32_t expected;
  };
  const Case cases[] = {
      {"exit 3", true, RC_XIO_HOST_FAILURE},
      {"exit 3", false, 0},
      {"exit 0", true, 0},
      {"kill -PIPE $$", true, 0},
      {"kill -TERM $$", true, RC_XIO_HOST_FAILURE},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(0, assign_pipe(c.command));
    if (c.traprc) pipe_entry()->lflags |= kNameExitStatus;
    int32_t rc = -1;
    FCB *f = open(kModeInput, kRecfmV, 80, &rc);
    ASSERT_EQ(0, rc);
    read_all(f);
    EXPECT_EQ(c.expected, wxclose(f)) << c.command << " traprc " << c.traprc;
  }
}

// Writing to a command that has ended: a broken pipe, never a signal that
// ends the process.
TEST_F(PipeNames, WriteToAnEndedCommand) {
  capture_directory();
  ASSERT_EQ(0, assign_pipe("exec 0<&-; exit 0"));
  int32_t rc = -1;
  FCB *f = open(kModeOutput, kRecfmV, 80, &rc);
  ASSERT_EQ(0, rc);
  // The command has ended (and closed its end) before the write.
  siginfo_t info{};
  ASSERT_EQ(0, waitid(P_PID, static_cast<id_t>(f->host.device_word), &info, WEXITED | WNOWAIT));
  EXPECT_EQ(RC_XIO_NOT_OUTPUT, wxwrite(f, "x", 1, 0));
  EXPECT_EQ(0, wxclose(f));
}

TEST_F(PipeNames, NoteAndPointRefused) {
  ASSERT_EQ(0, assign_pipe("true"));
  int32_t rc = -1;
  EXPECT_EQ(nullptr, open(kModeInput | kModeNotePoint, kRecfmV, 80, &rc));
  EXPECT_EQ(RC_XIO_NOTE_ON_PIPE, rc);
  FCB *f = open(kModeInput, kRecfmV, 80, &rc);
  ASSERT_EQ(0, rc);
  XioPosition p{};
  EXPECT_EQ(RC_NOT_AVAILABLE, f->am_note(f, &p));
  EXPECT_EQ(RC_NOT_AVAILABLE, f->am_point(f, &p));
  EXPECT_EQ(0, f->am_flush(f));
  EXPECT_EQ(0, wxclose(f));
}

// Repeated opens leave no descriptor and no child behind. The first wait
// of the supervisor's task manager opens its idle pipe and its descriptor
// port once for the process: one cycle of each mode before the count makes
// the count the same whichever tests ran before.
TEST_F(PipeNames, NothingLeftBehind) {
  capture_directory();
  auto cycles = [&](uint32_t mode, int count) {
    ASSERT_EQ(0, assign_pipe(mode == kModeInput ? "echo x" : "cat >/dev/null"));
    for (int i = 0; i < count; ++i) {
      int32_t rc = -1;
      FCB *f = open(mode, kRecfmV, 80, &rc);
      ASSERT_EQ(0, rc);
      const pid_t child = static_cast<pid_t>(f->host.device_word);
      ASSERT_GT(child, 0);
      if (mode == kModeInput) {
        read_all(f);
      } else {
        EXPECT_EQ(0, wxwrite(f, "y", 1, 0));
      }
      EXPECT_EQ(0, wxclose(f));
      EXPECT_EQ(-1, kill(child, 0)) << "the child is reaped";
      EXPECT_EQ(ESRCH, errno);
    }
  };
  for (uint32_t mode : {kModeInput, kModeOutput}) cycles(mode, 1);
  const size_t before = zyntest::open_descriptors();
  for (uint32_t mode : {kModeInput, kModeOutput}) cycles(mode, 8);
  EXPECT_EQ(before, zyntest::open_descriptors());
}

// A name whose physical name is a socket's path connects to the socket
// (its device chosen as PIPE), and never runs the path as a command.
TEST_F(PipeNames, SocketPathConnects) {
  const std::string path = dir / "sock";
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(0, bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address));
  ASSERT_EQ(0, listen(server, 1));
  EXPECT_EQ(0, hx_sockq(path.data(), static_cast<int32_t>(path.size())));
  EXPECT_EQ(-1, hx_sockq(dir.path().data(), static_cast<int32_t>(dir.path().size())));
  std::thread peer([server] {
    const int c = accept(server, nullptr, nullptr);
    if (c < 0) return;
    const char text[] = "hello\nworld\n";
    ssize_t ignored = write(c, text, sizeof text - 1);
    (void)ignored;
    close(c);
  });
  ASSERT_EQ(0, assign_pipe(path, "        "));
  EXPECT_EQ(kXioDevicePipe, pipe_entry()->device);
  int32_t rc = -1;
  FCB *f = open(kModeInput, kRecfmV, 80, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(-1, f->host.device_word) << "no child";
  EXPECT_EQ((Records{{0, "hello"}, {0, "world"}}), read_all(f));
  EXPECT_EQ(0, wxclose(f));
  peer.join();
  // Output: the records reach the peer; nothing was captured for the log.
  std::string received;
  std::thread reader([server, &received] {
    const int c = accept(server, nullptr, nullptr);
    if (c < 0) return;
    char buffer[64];
    for (ssize_t n; (n = read(c, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    close(c);
  });
  zyntest::LogLineCapture log;
  f = open(kModeOutput, kRecfmV, 80, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(0, wxwrite(f, "out", 3, 0));
  EXPECT_EQ(0, wxclose(f));
  reader.join();
  EXPECT_EQ("out\n", received);
  EXPECT_TRUE(zyntest::log_lines().empty());
  close(server);
}

// Standalone pipes of the host layer: the exit code, and the command's
// output through a temporary file.
TEST_F(PipeNames, StandalonePipes) {
  struct Case {
    const char *command;
    uint32_t mode;
    int32_t closed;
  };
  for (const Case &c : {Case{"exit 7", kHxModeInput, 7}, Case{"cat >/dev/null; exit 2", kHxModeOutput, 2},
                        Case{"kill -KILL $$", kHxModeInput, -1}}) {
    HostFileHandle *h = nullptr;
    ASSERT_EQ(0, hx_pipe_open(&h, c.command, static_cast<int32_t>(strlen(c.command)), c.mode));
    ASSERT_NE(nullptr, h);
    if (c.mode == kHxModeOutput) {
      int64_t count = 0;
      EXPECT_EQ(0, hx_pipe_write(h, "abc", 3, &count));
      EXPECT_EQ(3, count);
    }
    EXPECT_EQ(c.closed, hx_pipe_close(h)) << c.command;
  }
}

// A pipe name bound to an inherited descriptor starts nothing: the
// descriptor itself is read, and the close leaves it open.
TEST_F(PipeNames, PredefinedDescriptorStartsNothing) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  HostBag bag{};
  bag.descriptor = ends[0];
  LogicalName entry{};
  entry.hostbag = &bag;
  entry.device = kXioDevicePipe;
  FCB f{};
  f.lname = &entry;
  ASSERT_EQ(0, hhx_pipe_open(&f.host, "never run", 9, kHxModeInput | kHxModeStandard, nullptr));
  EXPECT_EQ(ends[0], f.host.fd);
  EXPECT_EQ(-1, f.host.device_word);
  ASSERT_EQ(3, write(ends[1], "abc", 3));
  char buffer[8];
  int64_t count = 0;
  EXPECT_EQ(kHxShortRead, hx_pipe_read(&f.host, buffer, sizeof buffer, &count));
  EXPECT_EQ(3, count);
  EXPECT_EQ(0, hx_pipe_close(&f.host));
  EXPECT_GE(fcntl(ends[0], F_GETFD), 0) << "the inherited descriptor stays open";
  close(ends[0]);
  close(ends[1]);
}

// Open tracing names the direction of the pipe.
std::vector<std::string> *g_console;
void record_console(const char *format, ...) { g_console->push_back(format); }

TEST_F(PipeNames, OpenTracingNamesTheDirection) {
  capture_directory();
  std::vector<std::string> lines;
  g_console = &lines;
  void **slot = &v_global_gcb_anchor->message_vector->slot[kMvConsole];
  void *saved = *slot;
  *slot = reinterpret_cast<void *>(&record_console);
  const uint32_t flags = zyn::extio::xio_state()->flags;
  zyn::extio::xio_state()->flags |= kXioPrtopens;
  for (uint32_t mode : {kModeInput, kModeOutput}) {
    ASSERT_EQ(0, assign_pipe("true"));
    int32_t rc = -1;
    FCB *f = open(mode, kRecfmV, 80, &rc);
    ASSERT_EQ(0, rc);
    EXPECT_EQ(0, wxclose(f));
  }
  zyn::extio::xio_state()->flags = flags;
  *slot = saved;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("*** Trying to open an input pipe...\n", lines.front());
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "*** Trying to open an output pipe...\n"));
}

}  // namespace
