// Terminal names on a real pseudo-terminal, in a booted supervisor: lines,
// form feeds, GTERM's fixed-length reads and end of input in canonical
// mode; a reader that waits as a task while another task feeds it; the
// writers and their failures; standard input through the display layer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "extio_services.h"
#include "host/host_calls.h"
#include "pipe_fixture.h"
#include "task_waits.h"
#include "terminal_access.h"

namespace {

using xiotest::Field;
using xiotest::PipeNames;
using xiotest::Records;

// A pseudo-terminal whose slave side is held open here (so that closing a
// file on it hangs nothing up), in the host's default settings (canonical
// input, echo, output processing): the emulator's translation of terminal
// settings is not trusted to keep the end-of-file character.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    path = ptsname(master);
    slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  bool ok() const { return slave >= 0; }
  void type(const std::string &text) const { ASSERT_EQ(static_cast<ssize_t>(text.size()), write(master, text.data(), text.size())); }
  // The next `want` bytes the terminal shows (written already: the reads
  // do not wait).
  std::string output(size_t want) const {
    std::string out;
    char buffer[256];
    while (out.size() < want) {
      const ssize_t n = read(master, buffer, std::min(sizeof buffer, want - out.size()));
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
};

class Terminals : public PipeNames {
 protected:
  Pty pty;
  hx_state saved = *hx_host_state();

  void SetUp() override {
    PipeNames::SetUp();
    ASSERT_TRUE(pty.ok());
  }
  void TearDown() override {
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    hx_host_state()->terminal_fd = saved.terminal_fd;
    hx_host_state()->terminal_name = saved.terminal_name;
    hx_host_state()->terminal_name_len = saved.terminal_name_len;
    PipeNames::TearDown();
  }
  FCB *open_terminal(const std::string &phys, uint32_t mode, int64_t lrecl, int32_t *rc,
                     const char *device = "TERMINAL") {
    EXPECT_EQ(0, wxasgn(name.bytes, reb, device, phys.data(), static_cast<int32_t>(phys.size()), nullptr));
    return open(mode, kRecfmV, lrecl, rc);
  }
  // Without a terminal, standard input is read through the display layer:
  // every record of `text`, read in `encoding` (0: the default).
  Records read_standard_input(const std::string &text, int32_t encoding) {
    Records got;
    int feed[2];
    EXPECT_EQ(0, pipe(feed));
    const int saved_stdin = dup(0);
    EXPECT_GE(saved_stdin, 0);
    EXPECT_EQ(0, dup2(feed[0], 0));
    close(feed[0]);
    EXPECT_EQ(static_cast<ssize_t>(text.size()), write(feed[1], text.data(), text.size()));
    close(feed[1]);
    hx_host_state()->terminal_fd = -1;
    EXPECT_EQ(0, wxasgn(name.bytes, reb, "TERMINAL", nullptr, 0, nullptr));
    int32_t rc = -1;
    FCB *f = open(kModeInput, kRecfmV, 80, &rc, encoding ? kModeRequestEncoding : 0, encoding);
    EXPECT_EQ(0, rc);
    if (f) {
      got = read_all(f, 0, true);
      EXPECT_EQ(0, wxclose(f));
    }
    dup2(saved_stdin, 0);
    close(saved_stdin);
    return got;
  }
};

// What is typed comes back as records with their carriage-control codes.
TEST_F(Terminals, TypedLines) {
  struct Case {
    const char *what;
    const char *device;
    std::string typed;
    int64_t lrecl;
    Records expected;
  };
  const Case cases[] = {
      {"lines", "TERMINAL", "a\nbb\n\n\x04", 80, {{0, "0a"}, {0, "0bb"}, {0, "0"}}},
      {"form feed", "TERMINAL", "\fcd\nx\n\x04", 80, {{0, "3cd"}, {0, "0x"}}},
      {"long line in pieces", "TERMINAL", "abcdefg\n\x04", 4, {{0, "0abcd"}, {0, "0efg"}}},
      {"end after some bytes", "TERMINAL", "ab\x04\x04", 80, {{0, "0ab"}}},
      {"end at once", "TERMINAL", "\x04", 80, {}},
      {"GTERM takes new lines", "GTERM", "ab\ncd\n\x04", 3, {{0, "0ab\n"}, {0, "0cd\n"}}},
  };
  for (const Case &c : cases) {
    pty.type(c.typed);
    int32_t rc = -1;
    // A GTERM name read by the terminal reader: a terminal name given as GTERM.
    const bool gterm = std::string(c.device) == "GTERM";
    FCB *f = nullptr;
    if (gterm) {
      EXPECT_EQ(0, wxasgn(name.bytes, reb, "TERMINAL", pty.path.data(), static_cast<int32_t>(pty.path.size()), nullptr));
      pipe_entry()->dev_given = kXioDeviceGterm;
      f = open(kModeInput, kRecfmV, c.lrecl, &rc);
    } else {
      f = open_terminal(pty.path, kModeInput, c.lrecl, &rc, c.device);
    }
    ASSERT_EQ(0, rc) << c.what;
    EXPECT_EQ(c.expected, read_all(f, 0, true)) << c.what;
    EXPECT_EQ(0, wxclose(f)) << c.what;
    tcflush(pty.slave, TCIFLUSH);
  }
}

// The reader waits as a task for the terminal: another task runs meanwhile
// and feeds it. Through the process terminal's descriptor.
struct TerminalRun {
  FCB *file = nullptr;
  int32_t rc = -1;
  std::string text;
  ECB done{};
};
TerminalRun g_terminal;

int32_t terminal_reader_body(int32_t, void **) {
  char *record = nullptr;
  int64_t length = 0;
  g_terminal.rc = wxread(g_terminal.file, &record, &length, nullptr);
  if (record) g_terminal.text.assign(record, static_cast<size_t>(length));
  wtgpost(&g_terminal.done, 0);
  return 0;
}

TEST_F(Terminals, OtherTasksRunWhileAReadWaits) {
  hx_state *s = hx_host_state();
  s->terminal_fd = pty.slave;
  s->terminal_name = pty.path.c_str();
  s->terminal_name_len = static_cast<int32_t>(pty.path.size());
  ASSERT_EQ(0, wxasgn(name.bytes, reb, "TERMINAL", nullptr, 0, nullptr));
  EXPECT_TRUE(pipe_entry()->lflags & kNameHostTerminal);
  int32_t rc = -1;
  g_terminal = TerminalRun{};
  g_terminal.file = open(kModeInput, kRecfmV, 80, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(pty.slave, g_terminal.file->host.fd);
  wtgclr(&g_terminal.done);
  TCB *reader = nullptr;
  ASSERT_EQ(0, vtcrtsk(xiotest::self(), "XIOTERMR", terminal_reader_body, 5, 0, &reader));
  // This task runs again only while the reader waits for input.
  bool waited = false;
  for (int turn = 0; turn < 100000 && !g_terminal.done.posted; ++turn) {
    vtdoit();
    if (reader->state == TASK_WAITING) {
      waited = true;
      break;
    }
  }
  EXPECT_TRUE(waited) << "the reader waited as a task";
  EXPECT_FALSE(g_terminal.done.posted);
  pty.type("fed\n");
  ASSERT_TRUE(zyntest::wait_for(&g_terminal.done, 20000));
  EXPECT_EQ(0, g_terminal.rc);
  EXPECT_EQ("fed", g_terminal.text);
  EXPECT_EQ(0, wxclose(g_terminal.file));
  EXPECT_GE(fcntl(pty.slave, F_GETFD), 0) << "the process terminal stays open";
}

// Records written to the terminal, print-file control first; failures are
// reported by both writers.
TEST_F(Terminals, Writers) {
  int32_t rc = -1;
  FCB *f = open_terminal(pty.path, kModeOutput, 80, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(0, wxwrite(f, "hello", 5, 0));
  EXPECT_EQ("hello\r\n", pty.output(7)) << "the new line as the terminal's output processing gives it";
  f->recfm = kRecfmF;
  EXPECT_EQ(RC_NOT_AVAILABLE, f->am_write(f, "x", 1, 0));
  f->recfm = kRecfmV;
  zyn::extio::hx_host_calls().write = [](int, const void *, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(RC_XIO_HOST_FAILURE, wxwrite(f, "lost", 4, 0));
  // Without a terminal, standard output: its failure is reported too.
  hx_host_state()->terminal_fd = -1;
  Field other("NOTTY");
  ASSERT_EQ(0, wxasgn(other.bytes, reb, "TERMINAL", nullptr, 0, nullptr));
  XioOpenRequest request{kModeOutput, kRecfmV, 80};
  FCB *g = nullptr;
  ASSERT_EQ(0, wxopen(&g, other.bytes, reb, &request));
  EXPECT_EQ(RC_XIO_HOST_FAILURE, wxwrite(g, "lost", 4, 0));
  zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
  EXPECT_EQ(0, wxclose(g));
  EXPECT_EQ(0, wxclose(f));
}

TEST_F(Terminals, OpenModes) {
  int32_t rc = -1;
  FCB *f = open_terminal(pty.path, kModeUpdate, 80, &rc);
  ASSERT_EQ(0, rc) << "update opens read-write";
  EXPECT_EQ(O_RDWR, fcntl(f->host.fd, F_GETFL) & O_ACCMODE);
  XioPosition p{};
  EXPECT_EQ(RC_NOT_AVAILABLE, f->am_note(f, &p));
  EXPECT_EQ(RC_NOT_AVAILABLE, f->am_point(f, &p));
  EXPECT_EQ(0, wxclose(f));
  EXPECT_EQ(nullptr, open_terminal(pty.path, kModeInput | kModeOutput, 80, &rc));
  EXPECT_EQ(RC_XIO_BAD_OPEN_MODE, rc);
  EXPECT_EQ(nullptr, open_terminal(dir / "no-such-tty", kModeInput, 80, &rc));
  EXPECT_EQ(RC_XIO_NOT_FOUND, rc);
  const char *terminal = nullptr;
  int32_t length = -1;
  hx_get_terminal(&terminal, &length);
  EXPECT_EQ(hx_host_state()->terminal_name, terminal);
}

TEST_F(Terminals, StandardInputWithoutATerminal) {
  EXPECT_EQ((Records{{0, "0line"}, {0, "3\fx"}, {0, "0last"}}), read_standard_input("line\n\fx\nlast", 0));
}

// Only the first bytes of standard input can be a byte-order mark: the same
// bytes at the start of a later record are data.
TEST_F(Terminals, StandardInputByteOrderMarkOnlyFirst) {
  const std::string mark("\xEF\xBB\xBF");
  EXPECT_EQ((Records{{0, "0ab"}, {0, "0" + mark + "cd"}}), read_standard_input(mark + "ab\n" + mark + "cd\n", 20));
}

}  // namespace
