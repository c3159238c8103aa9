// Partner sessions started for a link (on this machine or through the grid
// stand-in), the remote terminal's lines in the log, the break menu
// answered through the display layer, and the interrupt check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "attention.h"
#include "conversation_end.h"
#include "installed_method.h"
#include "loopback_peer.h"
#include "process.h"
#include "framing.h"
#include "link_allocate.h"
#include "log_lines.h"
#include "options_display.h"
#include "partner_sessions.h"
#include "rc_comms.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_common.h"
#include "script_control_block.h"
#include "records.h"
#include "scoped_env.h"
#include "script_services.h"
#include "send_receive.h"
#include "socket_services.h"
#include "two_sessions.h"
#include "tasks_signals.h"

namespace rlinkpartnersessiontest {
namespace {

using namespace zyn::rlink;

// Sets up links whose partner has to be started, either by a command on this machine or as a grid
// job. The tests take a link from started_link and pass it to allocate, which starts the command
// and waits for the call back.
class PartnerSession : public rlinktest::LinkedSessions {
 protected:
  // Gives null when the install fails or no link is free. The link keeps the caller's command
  // pointer, so that string must live until allocate has returned. A specification turns the start
  // into a grid job: the flag is set and the text goes where the remote name otherwise stands, so
  // it must fit remote_text.
  QLNK *started_link(const char *command, const char *specification = nullptr) {
    if (install() != 0) return nullptr;
    QLNK *link = free_link();
    if (!link) return nullptr;
    link->spawn_request = const_cast<char *>(command);
    if (specification) {
      link->flag_byte |= kGridFlag;
      // The field is blank-padded and has no terminator; remote_length alone tells how much of it
      // counts.
      memset(link->remote_text, ' ', sizeof link->remote_text);
      const size_t n = strlen(specification);
      memcpy(link->remote_text, specification, n);
      link->remote_length = static_cast<int16_t>(n);
    }
    return link;
  }
};

// Each case runs twice: with a null buffer addopt only gives the length, with a buffer it writes
// the same number of characters. "SET" with "X 1" gives " -SET X 1", 9 characters, while an empty
// value leaves out the blank before it as well. An empty option still gives " -".
TEST(PartnerOptions, AddoptWritesTheOptionAndItsValueOrOnlyCountsThem) {
  const struct {
    const char *option, *value, *written;
  } cases[] = {{"DMR", "", " -DMR"}, {"SET", "X 1", " -SET X 1"}, {"", "", " -"}};
  for (const auto &c : cases) {
    char buffer[64] = {};
    const auto o = static_cast<int32_t>(strlen(c.option)), v = static_cast<int32_t>(strlen(c.value));
    EXPECT_EQ(static_cast<int32_t>(strlen(c.written)), addopt(nullptr, c.option, o, c.value, v)) << c.written;
    EXPECT_EQ(static_cast<int32_t>(strlen(c.written)), addopt(buffer, c.option, o, c.value, v));
    EXPECT_STREQ(c.written, buffer);
  }
  // Eight zeroed bytes hold the 5 characters of " -DMR" and a terminator. The length of -4 must
  // count as no value, not be added to the total.
  char buffer[8] = {};
  EXPECT_EQ(5, addopt(buffer, "DMR", 3, "x", -4)) << "a negative value length writes no value";
}

// Keywords match in either case and in either order, while values keep their case ("Big" stays
// "Big"). A keyword without an equals sign gives no value and is no failure, as WORKLOAD and
// JOBNAME show. RESOURCE is the exception: when it is absent, empty or lacks its equals sign, the
// whole specification fails.
TEST(PartnerOptions, GridSpecificationsGiveTheirValuesOrFail) {
  const struct {
    const char *text;
    int32_t code;
    const char *resource, *workload, *job;
  } cases[] = {
      {"RESOURCE=big;JOBNAME=run1", 0, "big", nullptr, "run1"},
      {"resource=big;workload=night;JobName=run1", 0, "big", "night", "run1"},
      {"JOBNAME=run1;RESOURCE=Big", 0, "Big", nullptr, "run1"},
      {"RESOURCE=big;WORKLOAD;JOBNAME", 0, "big", nullptr, nullptr},
      {"JOBNAME=run1", RC_RLINK_NO_RESOURCE, nullptr, nullptr, nullptr},
      {"RESOURCE big", RC_RLINK_NO_RESOURCE, nullptr, nullptr, nullptr},
      {"RESOURCE=;JOBNAME=x", RC_RLINK_NO_RESOURCE, nullptr, nullptr, nullptr},
      {"", RC_RLINK_NO_RESOURCE, nullptr, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    GridSpecification s;
    ASSERT_EQ(c.code, read_grid_specification(c.text, static_cast<int32_t>(strlen(c.text)), &s));
    // The results are pointers with lengths, so the length bounds the copy. A null pointer becomes
    // "-", which keeps an absent value apart from an empty one.
    auto text = [](const char *p, int32_t n) { return p ? std::string(p, static_cast<size_t>(n)) : std::string("-"); };
    EXPECT_EQ(c.resource ? c.resource : "-", text(s.resource, s.resource_length));
    EXPECT_EQ(c.workload ? c.workload : "-", text(s.workload, s.workload_length));
    EXPECT_EQ(c.job ? c.job : "-", text(s.job_name, s.job_name_length));
  }
}

// Client numbers are drawn, not counted: never 0, never one another element
// holds, and not the counter's next value.
TEST_F(PartnerSession, ClientNumbersAreUnpredictableNonzeroAndUnique) {
  ASSERT_EQ(0, install());
  std::set<int32_t> seen;
  std::vector<SocketElement *> taken;
  // Counts draws that are exactly one above the draw before. With last starting at 0, a first
  // number of 1 counts too.
  int32_t sequential = 0, last = 0;
  for (int i = 0; i < 40; i++) {
    SocketElement *e = nullptr;
    ASSERT_EQ(0, vqtzgtc(amcb_, &e));
    const int32_t n = take_client_number(amcb_, e);
    ASSERT_GT(n, 0);
    EXPECT_EQ(n, e->client_number);
    // The earlier elements are all still held, so a repeated number here would mean two live
    // elements sharing it.
    EXPECT_TRUE(seen.insert(n).second) << n;
    if (n == last + 1) sequential++;
    last = n;
    taken.push_back(e);
  }
  // Random draws may land next to each other by chance, so up to two such pairs pass; a plain
  // counter would give 39 or more.
  EXPECT_LT(sequential, 3);
  char options[kSocketOptionRoom + 1] = {};
  QLNK *link = free_link();
  ASSERT_NE(nullptr, link);
  // The element taken last carries the number in last, which the expected option text is built
  // from.
  link->element = taken.back();
  // 65535 is the highest port there is, so the port takes its full five digits in the text.
  amcb_->session_port = 65535;
  const int32_t n = addsockopts(amcb_, link, options);
  EXPECT_EQ(std::string(options, static_cast<size_t>(n)),
            " -SET ZYNCLIENTPORT " + std::to_string(last) +
                " -SET ZYNDAEMONPORT 65535 -SET ZYNDAEMONHOST localhost -SET INHERIT 0");
  // Without a buffer the call gives a length that is at least what it later writes, not
  // necessarily the same, unlike addopt.
  EXPECT_LE(n, addsockopts(amcb_, link, nullptr));
  for (SocketElement *e : taken) {
    e->client_number = 0;
    vqtzclo(e);
  }
  // The element has just been closed, so the link must not go on pointing at it when the fixture
  // is torn down.
  link->element = nullptr;
}

// A started session that ends before it calls back: 0x80005887 after the
// 100 ms its last output may take, and the reserved element is given back.
TEST_F(PartnerSession, AChildThatEndsFirstFailsTheAllocation) {
  // The command succeeds and exits at once without calling back, so the end of the child is the
  // only event the allocation can see.
  QLNK *link = started_link("/bin/true");
  ASSERT_NE(nullptr, link);
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(RC_RLINK_PARTNER_ENDED, allocate(link));
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(100));
  EXPECT_EQ(nullptr, link->element);
  // The failure costs the link its element but leaves the listener for call backs open.
  EXPECT_EQ(1, amcb_->session_listen.open);
  EXPECT_FALSE(amcb_->session_listen_everywhere) << "a local start listens on loopback only";
}

// The specification names a resource and would be accepted, so it is the missing command that
// decides the code.
TEST_F(PartnerSession, AStartWithoutACommandOrWithACommandThatCannotRunFails) {
  QLNK *link = started_link(nullptr);
  ASSERT_NE(nullptr, link);
  link->spawn_request = nullptr;
  link->flag_byte |= kGridFlag;
  // Twelve characters are copied without a terminator; the length set below bounds them.
  memcpy(link->remote_text, "RESOURCE=big", 12);
  link->remote_length = 12;
  EXPECT_EQ(RC_RLINK_NO_START_COMMAND, allocate(link));
}

// Run by the test below as the partner session it starts: the options the
// starter put on the command line (zyn's part of it) name where to call
// back. It serves the echo application until the starter's link has come
// and gone.
TEST_F(PartnerSession, DISABLED_CallsBack) {
  // Without the starter's options in the environment the test stops here, before it installs
  // anything.
  ASSERT_NE(nullptr, getenv("ZYNCLIENTPORT"));
  ASSERT_STREQ("localhost", getenv("ZYNDAEMONHOST"));
  ASSERT_EQ(0, install("ZYNMERL "));
  rlinktest::ServedApplication echo(rlinktest::kEchoName, kRlinkServeEcho);
  ASSERT_EQ(0, echo.ask(kRlinkDriverApplication));
  ASSERT_EQ(0, call(kRlinkTargetStart));
  printf("SERVING\n");
  // Output to a pipe is normally buffered until the process ends, so the flush is what lets the
  // starter see the line while the child still runs.
  fflush(stdout);
  // Counts the active links by walking the queue: a null cursor asks for the first element, and
  // the walk stops at a nonzero code or when the cursor comes back null.
  auto links = [&] {
    int n = 0;
    TaskQueueElement *cursor = nullptr;
    while (wtqfwd(&amcb_->active_links, &cursor) == 0 && cursor) n++;
    return n;
  };
  int starts = 0, ends = 0;
  // One round of serving. Each round's counts are added up, so the totals cover both waits below.
  auto serve = [&] {
    echo.ask(kRlinkDriverServe);
    starts += echo.request.starts;
    ends += echo.request.ends;
  };
  // The comma expression serves one round at every poll and then looks at the links. The link must
  // first be seen to come, because the second wait would otherwise succeed at once with no links.
  ASSERT_TRUE(zyntest::wait_at_task_level([&] { return serve(), links() > 0; }, 60000));
  // A timeout here is only an EXPECT, so the SERVED line with the counts is still printed.
  EXPECT_TRUE(zyntest::wait_at_task_level([&] { return serve(), links() == 0; }, 60000));
  printf("SERVED starts=%d ends=%d\n", starts, ends);
  fflush(stdout);
}

// A client starts its partner as a child process of this program: the
// child calls back, names its listen port, and the link is made with it;
// what the child prints comes back as REMOTE lines.
TEST_F(PartnerSession, AStartedPartnerCallsBackAndTheLinkIsMade) {
  // The words are joined with blanks into one command line. The filter picks the single test the
  // child has to run, and the second option is needed because a DISABLED_ test is otherwise
  // skipped. The string stays in scope for the whole test because the link only points at it.
  zyntest::ProcessOptions o;
  std::string command;
  for (const std::string &word : zyntest::command_of(
           zyntest::self_program(),
           {"--gtest_filter=PartnerSession.DISABLED_CallsBack", "--gtest_also_run_disabled_tests"}, o))
    command += word + " ";
  // Capturing starts before the child does, so whatever it prints during the start is at hand for
  // the message below.
  zyntest::LogLineCapture capture;
  QLNK *link = started_link(command.c_str());
  ASSERT_NE(nullptr, link);
  // The text after the assertion is evaluated only when it fails, so the lambda gathers the log as
  // it stands at that moment, the child's own output included.
  ASSERT_EQ(0, allocate(link)) << [] {
    std::string all;
    for (const std::string &line : zyntest::log_lines()) all += line + "\n";
    return all;
  }();
  EXPECT_EQ(0, link->element->hello_kind);
  EXPECT_NE(-1, link->partner_release) << "the partner's identity came back";
  EXPECT_GT(link->child_pid, 0);

  // The started partner converses: a conversation started, answered with
  // the echo of its data, and ended.
  QCCB *ccb = conversation(link, rlinktest::kEchoName);
  ASSERT_NE(nullptr, ccb);
  // The answer buffer is longer than the data sent: the echo overwrites its first 12 characters
  // and the dots stay behind. That is why only the front part is compared.
  std::string hello = "hello, child", answer(32, '.');
  one_element(ccb, hello, answer);
  bool answered = false;
  ASSERT_EQ(0, request(ccb, kRlinkConversationStart, kRlinkStart, &answered));
  ASSERT_TRUE(answered);
  EXPECT_EQ(kRlinkAccept, ccb->request_code);
  EXPECT_EQ(hello, answer.substr(0, hello.size()));
  // The field still holds the accept code from the start, so it has to be set anew before the end
  // routine is called.
  ccb->request_code = kRlinkEnd;
  EXPECT_EQ(0, amcb_->vector[kRlinkConversationEnd](ccb));
  EXPECT_EQ(1, ccb->ended);
  // The ended conversation is given back before the link it ran on is severed.
  free_ccb(amcb_, ccb);
  EXPECT_EQ(0, severlink(link, kSeverSendFrame));
}

// The grid stand-in runs the job here: it runs at once (the machine's name
// becomes the remote name), then ends without calling back.
TEST_F(PartnerSession, AGridJobRunsAndItsEndBeforeTheCallFailsTheAllocation) {
  // The job is a Python script that runs on this machine in place of a real grid job.
  const std::string job = "python3 " + zyntest::source_dir() + "/tests/rlink/grid_job.py";
  QLNK *link = started_link(job.c_str(), "RESOURCE=big;WORKLOAD=night;JOBNAME=run1");
  ASSERT_NE(nullptr, link);
  EXPECT_EQ(RC_RLINK_PARTNER_ENDED, allocate(link));
  char host[256] = {};
  // The buffer is zeroed and its last byte is kept out of the call, so the name is terminated even
  // if it is cut.
  ASSERT_EQ(0, gethostname(host, sizeof host - 1));
  EXPECT_STREQ(host, link->host_name);
  // The specification that stood in remote_text has been replaced by the machine's name. It is
  // compared by length because the field is not a C string.
  EXPECT_EQ(std::string(host), std::string(link->remote_text, static_cast<size_t>(link->remote_length)));
  EXPECT_TRUE(amcb_->session_listen_everywhere) << "a grid partner calls back from another machine";
  EXPECT_EQ(nullptr, link->job);
}

TEST_F(PartnerSession, TheGridsRefusalsAndABadSpecificationGiveTheirCodes) {
  const struct {
    const char *refuse, *specification;
    int32_t code;
  } cases[] = {
      {"805", "RESOURCE=big", RC_RLINK_GRID_NO_MACHINE},
      {"807", "RESOURCE=big;JOBNAME=run1", RC_RLINK_GRID_FULL},
      {"fail", "RESOURCE=big", RC_RLINK_SERVICE_REFUSED},
      {nullptr, "JOBNAME=run1", RC_RLINK_NO_RESOURCE},
      {nullptr, "RESOURCE=", RC_RLINK_NO_RESOURCE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.specification);
    std::optional<std::string> refuse;
    if (c.refuse) refuse = c.refuse;
    zyntest::ScopedEnv env({{"ZYN_GRIDJOB_REFUSE", refuse}});
    QLNK *link = started_link("/bin/true", c.specification);
    ASSERT_NE(nullptr, link);
    EXPECT_EQ(c.code, allocate(link));
    EXPECT_EQ(nullptr, link->job);
    // started_link installs anew for each case, so the method is ended here first.
    call(kRlinkTerminate);
  }
}

// The remote terminal's output through a pipe, as the send/receive task
// hands it over.
class RemoteLines : public rlinktest::InstalledMethod {
 protected:
  // Builds a script terminal by hand: the pipe's read end becomes the element's socket and the
  // test keeps the write end. The element and the link must point at each other, as open_terminal
  // leaves them, before do_noise can be called.
  void SetUp() override {
    InstalledMethod::SetUp();
    ASSERT_EQ(0, install());
    link_ = free_link();
    ASSERT_NE(nullptr, link_);
    // Four bytes, so the terminator is copied with the name; "far" is what the REMOTE lines show
    // in brackets.
    memcpy(link_->host_name, "far", 4);
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    writer_ = ends[1];
    ASSERT_EQ(0, vqtzgtc(amcb_, &element_));
    ASSERT_EQ(0, wqsmkfd_DEST_443_34(ends[0], amcb_->reb, &element_->socket));
    element_->open = 1;
    element_->link = link_;
    element_->flags = kElementFlagScript;
    link_->script_element = element_;
  }
  // A test that closed the writer itself has set it to -1, which prevents a second close. The
  // terminal is cleaned up while the control block and the link still exist, and a terminal
  // already torn down must be accepted here too.
  void TearDown() override {
    if (writer_ >= 0) close(writer_);
    clean_script(amcb_, link_);
    InstalledMethod::TearDown();
  }
  // One write followed by one do_noise, so each call stands for one read of the terminal. A failed
  // assertion only leaves this helper; the calling test goes on.
  void send(const std::string &bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(writer_, bytes.data(), bytes.size()));
    do_noise(element_);
  }
  // The unfinished line: the bytes between what has been shown as lines and what has been
  // received.
  std::string held() const {
    return std::string(reinterpret_cast<const char *>(link_->terminal.bytes + link_->terminal.consumed),
                       static_cast<size_t>(link_->terminal.filled - link_->terminal.consumed));
  }
  QLNK *link_ = nullptr;
  SocketElement *element_ = nullptr;
  int writer_ = -1;
};

// The steps build on each other. The leading CR LF gives no line, but the second of two line feeds
// gives an empty one, and C waits. C then joins D, the NUL shows as a blank, and F waits. F and
// 300 x make 301 characters, cut at 132: two full lines and 37 held, which the last line feed
// releases.
TEST_F(RemoteLines, LinesEndAtEitherLineEndAndAnUnfinishedLineWaits) {
  zyntest::LogLineCapture capture;
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
    std::string held;
  } steps[] = {
      {"\r\nA\r\nB\n\nC", {"REMOTE(far): A", "REMOTE(far): B", "REMOTE(far): "}, "C"},
      {std::string("D\0E\n\rF", 6), {"REMOTE(far): CD E"}, "F"},
      {std::string(300, 'x'), {"REMOTE(far): F" + std::string(131, 'x'), "REMOTE(far): " + std::string(132, 'x')},
       std::string(37, 'x')},
      {"\n", {"REMOTE(far): " + std::string(37, 'x')}, ""},
  };
  for (const auto &s : steps) {
    zyntest::log_lines().clear();
    send(s.bytes);
    EXPECT_EQ(s.lines, zyntest::log_lines());
    EXPECT_EQ(s.held, held());
  }
  ASSERT_NE(nullptr, link_->script_element) << "the terminal stays while it sends";
}

// Telnet commands are taken out and every option refused; the end of the
// output tears the terminal down, the link stays.
TEST_F(RemoteLines, TelnetCommandsAreAnsweredAndTheEndTearsTheTerminalDown) {
  zyntest::LogLineCapture capture;
  // The length is given because the bytes are not plain text: a three-byte command, "ok", a
  // doubled 0xff that stands for one 0xff of text, and the line feed. The pipe runs one way only,
  // so the refusal itself is not seen here.
  send(std::string("\xff\xfd\x18" "ok\xff\xff\n", 8));
  EXPECT_EQ(std::vector<std::string>{"REMOTE(far): ok\xff"}, zyntest::log_lines());
  // A command cut off at the end of one read is completed by the next, not
  // taken for text.
  zyntest::log_lines().clear();
  // The cuts fall after the lone 0xff and inside a subnegotiation. The second piece completes the
  // first command, gives y and opens the subnegotiation; the third closes it with 0xff 0xf0 and
  // gives z. Only x, y and z are text.
  send("x\xff");
  send("\xfd\x18y\xff\xfa\x18");
  send("\x01\xff\xf0z\n");
  EXPECT_EQ(std::vector<std::string>{"REMOTE(far): xyz"}, zyntest::log_lines());
  // With the only write end closed, the next read finds the end of the output. The -1 keeps
  // TearDown from closing the descriptor again.
  close(writer_);
  writer_ = -1;
  do_noise(element_);
  EXPECT_EQ(nullptr, link_->script_element);
  EXPECT_EQ(0, link_->terminal.filled);
}

// The break menu, answered through the display layer's request routine.
std::vector<std::string> g_menus;
// One character for each request still to come; when it is empty the display layer appears to be
// unavailable.
std::string g_answers;
// Takes the display layer's place. It records the kind and text of each request it answers and
// uses up one character of g_answers. For kind 3, a typed line, 'L' gives the sample line and any
// other character an empty one; for other kinds the character itself is the choice.
int32_t answer(int32_t kind, const char *text, const char *, char *reply, int32_t *result, int32_t size) {
  if (g_answers.empty()) return RC_NOT_AVAILABLE;
  g_menus.push_back(std::to_string(kind) + ":" + (text ? text : ""));
  const char next = g_answers[0];
  g_answers.erase(0, 1);
  if (kind == 3) {
    const char *line = next == 'L' ? "ab^c^^d^" : "";
    const auto n = static_cast<int32_t>(strlen(line));
    memcpy(reply, line, static_cast<size_t>(n < size ? n : size));
    *result = n;
    return 0;
  }
  reply[0] = next;
  *result = 0;
  return 0;
}

// Adds the display layer to the terminal of RemoteLines: its request routine is swapped for
// answer, and the link is made the current one so that the break routines act on it.
class BreakMenu : public RemoteLines {
 protected:
  void SetUp() override {
    RemoteLines::SetUp();
    ASSERT_EQ(0, call(kRlinkSourceStart));
    display_ = vu_display_block();
    ASSERT_NE(nullptr, display_);
    saved_ = display_->request;
    display_->request = answer;
    g_menus.clear();
    amcb_->current_link = link_;
  }
  // The display layer's own routine goes back first, and the current link and script are cleared
  // before the base class tears down what they point at.
  void TearDown() override {
    display_->request = saved_;
    amcb_->current_link = nullptr;
    amcb_->current_script = nullptr;
    RemoteLines::TearDown();
  }
  DisplayBlock *display_ = nullptr;
  DisplayRequestFn saved_ = nullptr;
};

// T types to a terminal, so without one it aborts, as does a display layer that gives no answer.
// Row 0 is the menu text without a terminal, row 1 the one with it.
TEST_F(BreakMenu, TheChoicesSetTheInterruptStateForTheRowShown) {
  const struct {
    bool terminal;
    const char *answers;
    uint32_t state;
    int row;
  } cases[] = {
      {false, "A", kInterruptAbort, 0}, {false, "C", kInterruptContinue, 0}, {false, "I", kInterruptIgnore, 0},
      {false, "T", kInterruptAbort, 0}, {true, "C", kInterruptContinue, 1},  {true, "I", kInterruptIgnore, 1},
      {false, "", kInterruptAbort, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answers);
    g_menus.clear();
    g_answers = c.answers;
    amcb_->current_script = c.terminal ? element_ : nullptr;
    // Preset so that a state left over from the case before cannot pass for this one's result.
    amcb_->interrupt_state = 7;
    EXPECT_EQ(0, do_break(amcb_));
    EXPECT_EQ(c.state, amcb_->interrupt_state);
    if (*c.answers) {
      ASSERT_EQ(1u, g_menus.size());
      EXPECT_EQ("0:" + std::string(amcb_->break_texts[c.row]), g_menus[0]);
    }
  }
}

// T types a line: caret pairs become the control characters (^c 0x03, ^^ a
// caret), a lone caret stays, the line feed ends it; the menu comes again.
TEST_F(BreakMenu, ATypedLineGoesToTheTerminalAndAFailedPromptAborts) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  WqsHandle pipe_out = 0;
  ASSERT_EQ(0, wqsmkfd_DEST_443_34(ends[1], amcb_->reb, &pipe_out));
  const WqsHandle terminal = element_->socket;
  // The element's own socket is the read end of a pipe; typing needs something that can be written
  // to, so a second pipe's write end stands in for a while.
  element_->socket = pipe_out;
  amcb_->current_script = element_;
  // T is taken by the menu, L by the prompt for a line and C by the menu that follows, which makes
  // three requests.
  g_answers = "TLC";
  EXPECT_EQ(0, do_break(amcb_));
  EXPECT_EQ(kInterruptContinue, amcb_->interrupt_state);
  ASSERT_EQ(3u, g_menus.size());
  EXPECT_EQ("3:" + std::string(amcb_->break_texts[kBreakPrompt]), g_menus[1]);
  char typed[16] = {};
  // "ab^c^^d^" becomes a, b, 0x03, a caret, d, a caret and the added line feed: 7 bytes.
  EXPECT_EQ(7, read(ends[0], typed, sizeof typed));
  EXPECT_EQ(std::string("ab\x03^d^\n"), std::string(typed, 7));
  // No line from the display layer: abort, not the process's end.
  g_answers = "T";
  // T uses up the only answer, so the prompt for the line is the request that fails.
  EXPECT_EQ(0, do_break(amcb_));
  EXPECT_EQ(kInterruptAbort, amcb_->interrupt_state);
  wqsclos_DEST_443_4(pipe_out);
  // The fixture's own socket goes back, so that TearDown closes that one and not the handle closed
  // above.
  element_->socket = terminal;
  close(ends[0]);
}

// The attention signal reaches the break routine only inside a bracket on
// a link that allows breaks; the bracket's end puts the task's own handler
// back, and the answer decides the bracketed call's code.
TaskSignalHandler g_before = nullptr;
// Stands for the task's own handler; the test only compares its address.
int32_t own_handler(TaskSignalRecord *) { return 0; }

TEST_F(BreakMenu, TheAttentionSignalInABracketBringsTheMenu) {
  void *const self = reinterpret_cast<void *>(1);
  // Whatever handler was there before is kept for the end of the test.
  g_before = wtstrap(self, TASK_SIGNAL_ATTENTION, own_handler);
  const struct {
    const char *answers;
    uint32_t state;
    int32_t code;
  } cases[] = {
      {"A", kInterruptAbort, 0},
      {"C", kInterruptContinue, 0},
      {"I", kInterruptIgnore, RC_RLINK_INTERRUPTS_IGNORED},
      {"TLC", kInterruptContinue, 0},
  };
  link_->break_enabled = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answers);
    g_menus.clear();
    g_answers = c.answers;
    amcb_->current_script = element_;
    {
      // The inner bracket raises the use count to 2 and its end lowers it to 1, leaving the trap
      // in place. Only the end of the outer one brings the count to 0 and own_handler back, so the
      // block scopes are part of what is tested.
      Attention outer(amcb_);
      EXPECT_NE(own_handler, wtgtrap(self, TASK_SIGNAL_ATTENTION));
      {
        Attention inner(amcb_);
        EXPECT_EQ(2u, amcb_->break_trap_uses);
      }
      EXPECT_EQ(1u, amcb_->break_trap_uses) << "the trap stays while a bracket is open";
      ASSERT_EQ(0, wtsignl(self, TASK_SIGNAL_ATTENTION, nullptr, nullptr));
      EXPECT_EQ(c.state, amcb_->interrupt_state);
      // "TLC" is the only answer of three characters and brings the menu, the line prompt and the
      // menu again; the others bring one menu.
      EXPECT_EQ(strlen(c.answers) == 3 ? 3u : 1u, g_menus.size());
      // Of the answers only "ignore" turns a successful call into a code. Asking for the result
      // also resets the interrupt state, which the next line checks.
      EXPECT_EQ(c.code, outer.result(0));
      EXPECT_EQ(kInterruptNone, amcb_->interrupt_state);
    }
    EXPECT_EQ(0u, amcb_->break_trap_uses);
    EXPECT_EQ(own_handler, wtgtrap(self, TASK_SIGNAL_ATTENTION));
  }
  // Without breaks on the link the bracket leaves the handler alone.
  link_->break_enabled = 0;
  {
    Attention bracket(amcb_);
    EXPECT_EQ(own_handler, wtgtrap(self, TASK_SIGNAL_ATTENTION));
  }
  // A null pointer means no handler was set before, so the test's own is removed instead of
  // replaced.
  if (g_before)
    wtstrap(self, TASK_SIGNAL_ATTENTION, g_before);
  else
    wtspop(self, TASK_SIGNAL_ATTENTION);
}

// Only an explicit A asks for every link to be severed. With no answer the state is abort as well,
// but sever_all stays 0.
TEST_F(BreakMenu, TheDefaultHandlerAbortsEveryLinkOrContinues) {
  for (const char *a : {"A", "C", ""}) {
    SCOPED_TRACE(a);
    g_answers = a;
    amcb_->sever_all = 0;
    EXPECT_EQ(0, dflt_brk(amcb_));
    EXPECT_EQ(*a == 'C' ? kInterruptContinue : kInterruptAbort, amcb_->interrupt_state);
    EXPECT_EQ(*a == 'A' ? 1u : 0u, amcb_->sever_all);
    // Cleared again so that the request does not outlast its case.
    amcb_->sever_all = 0;
  }
}

// Only an ignored interrupt on the current link changes a code, and only a code of 0: a timeout is
// passed on as it is. The state is cleared in each case, even when the link asked about is not the
// current one.
TEST_F(BreakMenu, TheInterruptCheckAdjustsTheRequestsCode) {
  QLNK other{};
  const struct {
    uint32_t state;
    bool current;
    int32_t code, result;
  } cases[] = {
      {kInterruptIgnore, true, 0, RC_RLINK_INTERRUPTS_IGNORED},
      {kInterruptIgnore, true, RC_RLINK_TIMED_OUT, RC_RLINK_TIMED_OUT},
      {kInterruptAbort, false, 0, 0},
      {kInterruptContinue, true, 0, 0},
      {kInterruptNone, true, 5, 5},
  };
  for (const auto &c : cases) {
    amcb_->interrupt_state = c.state;
    amcb_->current_link = c.current ? link_ : &other;
    EXPECT_EQ(c.result, vqtzcbr(amcb_, link_, c.code)) << c.state;
    EXPECT_EQ(kInterruptNone, amcb_->interrupt_state);
  }
}


// A sign-on script of the script module's language against a telnet-speaking
// host: the terminal callbacks are the test's own, a small telnet client
// that refuses every option.
int g_script_port = 0;

// The script's open callback: takes an element and connects it to the script host on the loopback
// address. The link learns of the terminal only after the connection stands, so a failure just
// gives the element back and returns the code.
int32_t open_terminal(ScriptControlBlock *b) {
  auto *link = static_cast<QLNK *>(b->link);
  auto *amcb = static_cast<AMCB *>(b->amcb);
  SocketElement *e = nullptr;
  if (int32_t rc = vqtzgtc(amcb, &e); rc != 0) return rc;
  e->owner = amcb;
  e->link = link;
  link->peer = HostRecord{2, 4, {127, 0, 0, 1}};
  link->one_shot_port = g_script_port;
  if (int32_t rc = vqtzcon(amcb, link, "", e); rc != 0) {
    vqtzclo(e);
    return rc;
  }
  e->flags |= kElementFlagScript;
  link->script_element = e;
  amcb->current_script = e;
  b->connected = 1;
  return 0;
}

// The length comes from strlen, so a typed text ends at its first NUL.
int32_t type_text(ScriptControlBlock *b, const char *text) {
  auto *link = static_cast<QLNK *>(b->link);
  return wqssend_DEST_443_25(link->script_element->socket, text, static_cast<int64_t>(strlen(text)), 0);
}

// Gives the next character of text, answering Telnet commands on the way. A timeout is turned from
// seconds into milliseconds (3 becomes 3000) and a negative one into -1. A timeout is no failure:
// the code is 0 and timed_out is 1. The wait begins anew after each command.
int32_t read_character(ScriptControlBlock *b, int32_t timeout, int32_t *timed_out) {
  SocketElement *e = static_cast<QLNK *>(b->link)->script_element;
  const int32_t timeout_ms = timeout < 0 ? -1 : timeout * 1000;
  *timed_out = 0;
  for (;;) {
    int32_t ready = 0;
    if (int32_t rc = vqtzsel(e, e->socket, timeout_ms, &ready); rc != 0) return rc;
    if (!ready) {
      *timed_out = 1;
      return 0;
    }
    uint8_t c[3] = {};
    int64_t n = 1;
    // A receive that succeeds but brings no byte is also a failure, so a closed connection cannot
    // loop here.
    if (int32_t rc = wqsrecv_DEST_443_23(e->socket, c, &n); rc != 0 || n != 1) return rc ? rc : RC_RLINK_READ_FAILED;
    if (c[0] != 255) {
      b->character = static_cast<uint8_t>(c[0]);
      return 0;
    }
    // A byte of 255 begins a command, taken here as three bytes: 255, the verb and the option.
    n = 2;
    if (int32_t rc = wqsrecv_DEST_443_23(e->socket, c + 1, &n); rc != 0 || n != 2) return rc ? rc : RC_RLINK_READ_FAILED;
    // DO (253) is answered with WONT (252), other verbs with DONT (254). So 255 253 24 gives 255
    // 252 24, which the host later reports as refused=252/24.
    const uint8_t refusal[3] = {255, static_cast<uint8_t>(c[1] == 253 ? 252 : 254), c[2]};
    wqssend_DEST_443_25(e->socket, refusal, 3, 0);
  }
}

std::vector<std::pair<int32_t, double>> g_parameters;
// Records what the script's set lines ask for, in order, and reports success.
int32_t set_parameter(ScriptControlBlock *, int32_t index, double value) {
  g_parameters.emplace_back(index, value);
  return 0;
}

// Runs scripts through do_script against a Python host process, with the callbacks above filled
// into the script block.
class SignOnScript : public rlinktest::InstalledMethod {
 protected:
  // The telnet-speaking host, its port in g_script_port.
  pid_t start_host(int *in, int *out) {
    const pid_t host = zyntest::spawn_python("tests/rlink", {"python3", "script_host.py"}, in, out);
    char port[16] = {};
    // Reads one byte at a time up to the line feed, so the host's later report stays in the pipe.
    // The bound leaves room for a terminator, and a host that did not start gives port 0.
    for (size_t i = 0; host > 0 && i + 1 < sizeof port && read(*out, port + i, 1) == 1 && port[i] != '\n'; i++) {
    }
    g_script_port = atoi(port);
    return host;
  }
  // Prepares a link for do_script, or gives null when a step fails. The script text is not copied,
  // so it must outlive the run. The block comes zeroed from the pool, which leaves it unconnected
  // until open_terminal has succeeded.
  QLNK *scripted_link(const char *script) {
    if (install() != 0) return nullptr;
    QLNK *link = free_link();
    if (!link) return nullptr;
    memcpy(link->host_name, "far", 4);
    link->script_text = const_cast<char *>(script);
    auto *b = static_cast<ScriptControlBlock *>(
        vmalloc_handler(static_cast<MemoryPool *>(amcb_->pool), sizeof(ScriptControlBlock), WM_ZERO));
    if (!b) return nullptr;
    b->amcb = amcb_;
    b->link = link;
    b->open = open_terminal;
    b->type = type_text;
    b->read = read_character;
    b->parameter = set_parameter;
    link->script_block = b;
    return link;
  }
};

TEST_F(SignOnScript, ASignOnKeepsTheTerminalItsOutputIsShownAndTheSignOffClosesIt) {
  int in = -1, out = -1;
  const pid_t host = start_host(&in, &out);
  ASSERT_GT(host, 0);
  ASSERT_GT(g_script_port, 0);
  // The doubled backslash puts the two characters \r into the script, and it is the script
  // language that makes a carriage return of them. The first do_script runs the sign-on part, the
  // second the sign-off part.
  static const char kScript[] =
      "# sign on, then sign off\n"
      "set 8 30\n"
      "signon\n"
      "  open\n"
      "  wait 20000 \"login: \"\n"
      "  type \"daemon\\r\"\n"
      "  wait 20000 \"Password: \"\n"
      "  type \"secret\\r\"\n"
      "  wait 20000 \"$ \"\n"
      "  end\n"
      "signoff\n"
      "  type \"logout\\r\"\n"
      "  wait 20000 \"bye\"\n";
  QLNK *link = scripted_link(kScript);
  ASSERT_NE(nullptr, link);
  g_parameters.clear();
  ASSERT_EQ(0, do_script(link, 1));
  EXPECT_EQ((std::vector<std::pair<int32_t, double>>{{8, 30.0}}), g_parameters);
  ASSERT_NE(nullptr, link->script_element) << "a sign-on keeps its terminal";
  EXPECT_EQ(1, link->script_block->sign_on);

  zyntest::LogLineCapture capture;
  const std::vector<std::string> expected = {"REMOTE(far): A", "REMOTE(far): B", "REMOTE(far): ",
                                             "REMOTE(far): C" + std::string(131, 'x'),
                                             "REMOTE(far): " + std::string(132, 'x'),
                                             "REMOTE(far): " + std::string(37, 'x')};
  // The output may arrive in pieces of any size, so reading goes on until all the lines are there,
  // 50 reads at most. The host's C and 300 x are cut at 132 like the pipe's output: 132, 132 and
  // 37 characters.
  for (int reads = 0; reads < 50 && zyntest::log_lines().size() < expected.size(); reads++) {
    int32_t ready = 0;
    ASSERT_EQ(0, vqtzsel(link->script_element, link->script_element->socket, 20000, &ready));
    ASSERT_EQ(1, ready);
    do_noise(link->script_element);
    ASSERT_NE(nullptr, link->script_element);
  }
  EXPECT_EQ(expected, zyntest::log_lines());

  EXPECT_EQ(0, do_script(link, 0));
  EXPECT_EQ(nullptr, link->script_element) << "a sign-off closes the terminal";
  EXPECT_EQ(nullptr, link->script_block);
  std::string report;
  char c = 0;
  while (read(out, &c, 1) == 1 && c != '\n') report += c;
  // The host's own account of what it received shows that the typed texts arrived and that its
  // option was refused.
  EXPECT_EQ("user=daemon password=secret command=logout refused=252/24", report);
  close(in);
  close(out);
  EXPECT_TRUE(zyntest::ended_well(host));
}

// A script that fails (its wait times out, a line it does not know) tears
// the terminal down and gives the failure.
TEST_F(SignOnScript, AFailedScriptTearsTheTerminalDown) {
  // The three failures are a text that never comes, an unknown word and a string without its
  // closing quote. The scripts have no signon line; their commands run in a sign-on all the same.
  const struct {
    const char *script;
    int32_t code;
  } cases[] = {{"open\nwait 50 \"never\"\n", RC_RLINK_TIMED_OUT}, {"open\nlaunch\n", RC_INVALID_VALUE},
               {"open\ntype \"unended\n", RC_INVALID_VALUE}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    int in = -1, out = -1;
    const pid_t host = start_host(&in, &out);
    ASSERT_GT(host, 0);
    QLNK *link = scripted_link(c.script);
    ASSERT_NE(nullptr, link);
    EXPECT_EQ(c.code, do_script(link, 1));
    EXPECT_EQ(nullptr, link->script_element);
    EXPECT_EQ(nullptr, link->script_block);
    close(in);
    close(out);
    // The host is waited for, but how it ended is not checked, since its session was broken off.
    zyntest::ended_well(host);
    // Ends the method so that the next case's scripted_link can install again.
    call(kRlinkTerminate);
  }
}

}  // namespace
}  // namespace rlinkpartnersessiontest
