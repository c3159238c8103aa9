// Reply prompts: the way a request takes (driver, preset interrupt
// response, terminal), the terminal path on a real pseudo-terminal (the
// prompt and menu byte for byte, replies, echo, end of input), message
// lines and the small terminal routines.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display_state.h"
#include "boot_supervisor.h"
#include "option_fixture.h"
#include "options_display.h"
#include "rc_display.h"

namespace zyntest {
namespace {

// What a request in the child answered.
struct Answer {
  // Answers travel from the child to the test as raw bytes over a pipe, so this struct must keep
  // to plain members: a pointer or a std::string would mean nothing on the other side.
  int32_t rc = 0;
  int32_t result = 0;
  // Zeroed beforehand, so a reply that fills the size it was given still reads as a terminated
  // string: "abcde" with a size of 5 ends at the zero in reply[5]. A size passed to ask must stay
  // within these 128 bytes.
  char reply[128] = {};
  // -1 also stands for modes that could not be read.
  int32_t echo_after = -1;  // ECHO of the terminal's local modes afterwards
};

// One step of the person at the terminal: wait until the terminal shows
// `wait_for` (counted from the previous step's), check the echo when asked,
// then type `type`.
struct Step {
  // May span several reads and is searched for as a plain substring, so a prompt's first part is
  // enough to match.
  std::string wait_for;
  // Sent as it is, line end included; an empty string types nothing, and kEndOfInput is swapped
  // for the terminal's own character.
  std::string type;
  int expect_echo = -1;  // 0 or 1: the terminal's ECHO bit when the text is shown
};

// What a run left behind. `completed` needs both that the steps were played to the end and that
// the child exited with 0; the tests assert it before they look at the answers, which may
// otherwise be fewer than asked for.
struct PtyResult {
  std::string shown;
  std::vector<Answer> answers;
  bool completed = false;
};

// The limit for one step's text to appear, not for the whole run.
constexpr auto kLimit = std::chrono::seconds(20);
// A step typing this gives end of input.
const char kEndOfInput[] = "\x04";

// Reads what the terminal shows until `text` appeared after `from`; false
// at the time limit or when the terminal closes.
bool read_until(int master, std::string &shown, size_t from, const std::string &text) {
  // Fixed once before the loop, so output that trickles in without the wanted text cannot extend
  // the wait.
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  // The search starts again at `from` after each read because the text may arrive split between
  // two of them.
  while (shown.find(text, from) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[512];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Runs `ask` in a child whose controlling terminal is a new
// pseudo-terminal (output post-processing off, so the bytes are the
// program's; echo as `echo`), plays the steps, and collects what was
// shown and what each request answered.
PtyResult on_terminal(const std::function<std::vector<Answer>()> &ask, const std::vector<Step> &steps,
                      bool echo = false) {
  // An early return hands this back with `completed` still false, which is how the caller learns
  // that no child ran.
  PtyResult out;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return out;
  // ptsname answers with storage of its own that a later call may overwrite, hence the copy.
  std::string slave_name = ptsname(master);
  // The answers get a channel of their own so that they do not mix with the bytes shown on the
  // terminal.
  int answers[2];
  EXPECT_EQ(pipe(answers), 0);
  // Text still waiting in the stdio buffers would be copied into the child by fork and could come
  // out a second time there.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(answers[0]);
    // Only a session leader without a controlling terminal can take one, so this has to come
    // before TIOCSCTTY.
    setsid();
    int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(3);
    termios modes{};
    tcgetattr(slave, &modes);
    // With output processing on, a "\n" could reach the master as "\r\n" and the byte-for-byte
    // comparisons would fail.
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (echo)
      modes.c_lflag |= ECHO;
    else
      modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The modes must be in place before `ask` runs, as the first prompt may be shown at once.
    tcsetattr(slave, TCSANOW, &modes);
    // Standard input and output become the terminal; standard error stays that of the test run, so
    // messages there do not appear in `shown`.
    dup2(slave, 0);
    dup2(slave, 1);
    // If open returned 0 or 1, that descriptor is now in use as standard input or output and must
    // stay open.
    if (slave > 1) close(slave);
    // ask() returns the finished vector before the first pass, so echo_after is the terminal's
    // state once all requests are over, not the state after the request it is stored with. A check
    // between requests belongs in a step's expect_echo.
    for (Answer a : ask()) {
      termios after{};
      a.echo_after = tcgetattr(0, &after) == 0 ? ((after.c_lflag & ECHO) ? 1 : 0) : -1;
      if (write(answers[1], &a, sizeof a) != static_cast<ssize_t>(sizeof a)) _exit(4);
    }
    // Leaves without running exit handlers or the rest of the test program, which belong to the
    // parent.
    _exit(0);
  }
  // While the parent held this end, the reading of answers below would not see the end of the pipe
  // after the child is gone.
  close(answers[1]);
  size_t from = 0;
  bool ok = true;
  for (const Step &s : steps) {
    if (!read_until(master, out.shown, from, s.wait_for)) {
      ADD_FAILURE() << "the terminal never showed \"" << s.wait_for << "\"; it showed \"" << out.shown << "\"";
      ok = false;
      break;
    }
    // The next step looks only past this match, so the same prompt must be shown anew. After the
    // first menu of kMenu, 31 characters plus the 11 of "Select one?", the search goes on from 42.
    from = out.shown.find(s.wait_for, from) + s.wait_for.size();
    if (s.expect_echo >= 0) {
      // Asked through the master, which reports the modes the child has set on its side.
      termios modes{};
      EXPECT_EQ(tcgetattr(master, &modes), 0);
      EXPECT_EQ((modes.c_lflag & ECHO) ? 1 : 0, s.expect_echo) << "echo when \"" << s.wait_for << "\" was shown";
    }
    std::string typed = s.type;
    if (typed == kEndOfInput) {
      // The terminal's own end-of-input character: under the sparc64
      // emulator it is not Ctrl-D (there it shares its slot with VMIN).
      termios modes{};
      EXPECT_EQ(tcgetattr(master, &modes), 0);
      typed = std::string(1, static_cast<char>(modes.c_cc[VEOF]));
    }
    EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  }
  // A child whose step failed may wait for input without end. Killing it closes its end of the
  // pipe, and so lets the loop below finish.
  if (!ok) kill(pid, SIGKILL);
  // Collects whole answers until the pipe ends, which happens when the child exits. This has to
  // precede the last look at the terminal, so that everything the child wrote is there.
  Answer a;
  while (read(answers[0], &a, sizeof a) == static_cast<ssize_t>(sizeof a)) out.answers.push_back(a);
  close(answers[0]);
  // What the child wrote after the last step.
  for (;;) {
    // No waiting here: the child has closed its side, so what it wrote is either there already or
    // does not exist.
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    char buffer[512];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    out.shown.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  out.completed = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

// Makes one request and keeps what came back. `result` starts at -77, a value the tests do not
// expect from an answered request, so a result still at -77 shows that it was left alone.
Answer ask(int32_t kind, const char *text, int32_t size = 100, int32_t result = -77) {
  Answer a;
  a.result = result;
  a.rc = vurrqst(kind, text, "Title", a.reply, &a.result, size);
  return a;
}

// One call as the fake driver received it. The texts are copied, so they can be compared after the
// request has returned.
struct Request {
  int32_t kind;
  std::string text;
  std::string second;
  int32_t size;
};
// The hooks below capture nothing and so keep their records and settings in these globals. SetUp
// resets them between tests. What a forked child changes in them stays in the child.
std::vector<Request> g_requests;
std::vector<std::string> g_calls;
int32_t g_driver_rc = 0;
int32_t g_preset = 0;
int32_t g_trace = 0;

// Starts without a driver, a preset response or a trace flag, so a request goes to the terminal
// unless the test changes that. `block` and `supervisor` belong to the fixture, and the control
// block points at them for the length of a test.
class Prompts : public OptionFixture {
 protected:
  DisplayBlock block{};
  VAGC supervisor{};
  void SetUp() override {
    OptionFixture::SetUp();
    gcb.display_block = &block;
    gcb.vagc = &supervisor;
    g_requests.clear();
    g_calls.clear();
    g_driver_rc = 0;
    g_preset = 0;
    g_trace = 0;
    VuNeighbours up{};
    up.preset_response = [] { return g_preset; };
    up.cntlc_trace = [](int32_t counters[4]) {
      // Four different values, so that the trace line shows which counter went where.
      for (int k = 0; k < 4; ++k) counters[k] = k + 1;
      return g_trace;
    };
    up.defer_begin = [] { g_calls.push_back("defer"); };
    up.defer_end = [] { g_calls.push_back("resume"); };
    vu_set_neighbours(&up);
    ASSERT_EQ(vurrqst_init(), 0);
  }
  void TearDown() override {
    zyn::options::display_release_all();  // what the block points to
    vu_set_neighbours(nullptr);
    OptionFixture::TearDown();
  }
  // Puts a driver in place that notes the request, answers 'd' and 42 and returns g_driver_rc,
  // values by which a test can tell its answer from the terminal's.
  void install_driver() {
    block.request = [](int32_t kind, const char *text, const char *second, char *reply, int32_t *result,
                       int32_t size) {
      g_calls.push_back("request");
      g_requests.push_back({kind, text, second, size});
      // The reply is checked for null but the result is not: the request routine has to pass
      // storage of its own when its caller gave none, and the call with null pointers in the
      // driver test depends on it.
      if (reply && size > 0) reply[0] = 'd';
      *result = 42;
      return g_driver_rc;
    };
  }
};

// The first character is the marker. The text up to the next one is the heading, and each later
// marker starts a choice whose first letter selects it. The result is the choice's position: C
// gives 0, A gives 1.
const char kMenu[] = "#Go on?#C continue#A abort";
const char kMenuShown[] = "\nGo on?\n  C continue\n  A abort\n";

// The letter is matched without regard to case, but the reply keeps it as typed: 'a' selects the
// choice A.
TEST_F(Prompts, MenuAtTheTerminalIsShownByteForByteAndAnswered) {
  PtyResult r = on_terminal([] { return std::vector<Answer>{ask(0, kMenu)}; }, {{"Select one?", "a\n"}});
  ASSERT_TRUE(r.completed);
  EXPECT_EQ(r.shown, std::string(kMenuShown) + "Select one?");
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_EQ(r.answers[0].rc, 0);
  EXPECT_EQ(r.answers[0].result, 1);
  EXPECT_EQ(r.answers[0].reply[0], 'a');
}

// A wrong letter brings the message and the menu, an empty line the menu alone. Echo is off, so
// the typed line ends are not in `shown`; the one after the message is the menu's own first
// character.
TEST_F(Prompts, AWrongLetterAndAnEmptyLineShowTheMenuAgain) {
  PtyResult r = on_terminal([] { return std::vector<Answer>{ask(0, kMenu)}; },
                            {{"Select one?", "x\n"}, {"Select one?", "\n"}, {"Select one?", "C\n"}});
  ASSERT_TRUE(r.completed);
  const std::string menu = std::string(kMenuShown) + "Select one?";
  EXPECT_EQ(r.shown, menu + "Invalid response, please try again." + menu + std::string(kMenuShown) + "Select one?");
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_EQ(r.answers[0].rc, 0);
  EXPECT_EQ(r.answers[0].result, 0);
}

TEST_F(Prompts, EndOfInputLeavesAMenuUnanswered) {
  PtyResult r = on_terminal([] { return std::vector<Answer>{ask(0, kMenu)}; }, {{"Select one?", kEndOfInput}});
  ASSERT_TRUE(r.completed);
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_EQ(r.answers[0].rc, RC_NO_REPLY);
}

// A menu without choices cannot be answered by a letter: an empty line
// leaves it unanswered instead of showing it again for ever.
TEST_F(Prompts, AnEmptyLineLeavesAMenuWithoutChoices) {
  // The second request shows that the first one ended after a single empty line and left the
  // terminal usable.
  PtyResult r = on_terminal([] { return std::vector<Answer>{ask(0, "#Nothing to choose"), ask(3, "Next?")}; },
                            {{"Select one?", "\n"}, {"Next?", "x\n"}});
  ASSERT_TRUE(r.completed) << r.shown;
  EXPECT_EQ(r.shown, "\nNothing to choose\nSelect one?\nNext?");
  ASSERT_EQ(r.answers.size(), 2u);
  EXPECT_EQ(r.answers[0].rc, RC_NO_REPLY);
  EXPECT_EQ(r.answers[1].rc, 0);
  EXPECT_EQ(r.answers[1].reply[0], 'x');
}

// Once a shutdown signal has been noticed nobody is asked: every kind
// answers at once without a word on the terminal.
TEST_F(Prompts, AfterAShutdownNoticeNothingIsAsked) {
  PtyResult r = on_terminal(
      [] {
        // The notice is raised and forgotten inside the child, so the test process does not see
        // it.
        vu_shutdown_notice();
        std::vector<Answer> all{ask(0, kMenu), ask(1, "Key?"), ask(3, "Line?"), ask(4, "Secret?")};
        zyn::options::forget_shutdown_notice();
        all.push_back(ask(3, "Now?"));
        return all;
      },
      {{"Now?", "yes\n"}});
  ASSERT_TRUE(r.completed);
  // The last prompt is the whole output, which proves that the four requests before it wrote
  // nothing.
  EXPECT_EQ(r.shown, "\nNow?");
  ASSERT_EQ(r.answers.size(), 5u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r.answers[k].rc, RC_NO_REPLY) << k;
  EXPECT_EQ(r.answers[1].result, 0) << "a key request answers 0";
  EXPECT_EQ(r.answers[4].rc, 0);
  EXPECT_EQ(r.answers[4].result, 3);
}

TEST_F(Prompts, PromptsAreCutInto61CharacterLinesAndDroppedPast1024) {
  const std::string two_hundred(200, 'p');
  const std::string long_text(3000, 'q');
  std::string q_lines;
  // A line is 60 characters and its line end. Sixteen of them make 976, still below 1,024; the
  // seventeenth reaches 1,037, and the rest of the 3,000 characters is dropped.
  for (int k = 0; k < 17; ++k) q_lines += std::string(60, 'q') + "\n";
  // The first step matches within the first line of p's, before the prompt is complete; a reply
  // typed that early waits in the terminal's input queue.
  PtyResult r = on_terminal(
      [&] {
        return std::vector<Answer>{ask(3, two_hundred.c_str()), ask(3, long_text.c_str()), ask(0, "")};
      },
      {{std::string(20, 'p'), "one\n"}, {q_lines, "\n"}, {"\n\nSelect one?", kEndOfInput}});
  ASSERT_TRUE(r.completed);
  // Lines of 61 characters with their line ends; past 1,024 characters in
  // all, the rest of the text is dropped. An empty menu is two line ends.
  const std::string p60(60, 'p');
  // The 200 p's fall into 60, 60, 60 and 20. The line end ahead of the q's is the one each prompt
  // begins with.
  EXPECT_EQ(r.shown, "\n" + p60 + "\n" + p60 + "\n" + p60 + "\n" + std::string(20, 'p') + "\n" + q_lines +
                         "\n\nSelect one?");
  ASSERT_EQ(r.answers.size(), 3u);
  EXPECT_EQ(r.answers[0].result, 3);
  EXPECT_STREQ(r.answers[0].reply, "one");
  EXPECT_EQ(r.answers[1].rc, 0);
  // For a line request an empty line is an answer of length 0, unlike the empty line at a menu.
  EXPECT_EQ(r.answers[1].result, 0);
  EXPECT_EQ(r.answers[2].rc, RC_NO_REPLY);
}

TEST_F(Prompts, LineRepliesAreCutToTheBufferAndTo80Characters) {
  // The k's end exactly at the limit of 80, so a single z in the reply would show a cut in the
  // wrong place, although the buffer given has room for 100.
  const std::string hundred = std::string(80, 'k') + std::string(20, 'z');
  PtyResult r = on_terminal(
      [] {
        return std::vector<Answer>{ask(3, "Name?", 5), ask(3, "Long?", 100), ask(3, "Next?", 100), ask(3, "More?")};
      },
      {{"Name?", "abcdefgh\n"}, {"Long?", hundred + "\n"}, {"Next?", "next\n"}, {"More?", kEndOfInput}});
  ASSERT_TRUE(r.completed);
  EXPECT_EQ(r.shown, "\nName?\nLong?\nNext?\nMore?");
  ASSERT_EQ(r.answers.size(), 4u);
  EXPECT_EQ(r.answers[0].rc, 0);
  EXPECT_EQ(r.answers[0].result, 5);
  EXPECT_EQ(std::string(r.answers[0].reply), "abcde");
  EXPECT_EQ(r.answers[1].result, 80);
  EXPECT_EQ(std::string(r.answers[1].reply), std::string(80, 'k'));
  EXPECT_EQ(r.answers[2].result, 4) << "the rest of the long line was thrown away";
  EXPECT_EQ(std::string(r.answers[2].reply), "next");
  EXPECT_EQ(r.answers[3].rc, RC_NO_REPLY);
  // End of input sets the result to -1 here, while a hidden request leaves it as it was.
  EXPECT_EQ(r.answers[3].result, -1);
}

TEST_F(Prompts, CharacterRepliesTakeTheFirstCharacterAndEndOfInputIsAnAnswer) {
  PtyResult r = on_terminal([] { return std::vector<Answer>{ask(1, "Key?"), ask(2, "Again?")}; },
                            {{"Key?", "yes\n"}, {"Again?", kEndOfInput}});
  ASSERT_TRUE(r.completed);
  ASSERT_EQ(r.answers.size(), 2u);
  EXPECT_EQ(r.answers[0].rc, 0);
  // The result of a character request is 0, not the length of what was typed.
  EXPECT_EQ(r.answers[0].result, 0);
  EXPECT_EQ(r.answers[0].reply[0], 'y');
  EXPECT_EQ(r.answers[1].rc, 0);
  EXPECT_EQ(r.answers[1].result, 0);
  EXPECT_EQ(r.answers[1].reply[0], '\0');
}

TEST_F(Prompts, ANullReplyOrResultIsTheRoutinesOwn) {
  PtyResult r = on_terminal(
      [] {
        // Made without the helper, since that one passes a reply and a result of its own.
        Answer key, line, menu;
        key.rc = vurrqst(1, "Key?", "T", nullptr, nullptr, 0);
        line.rc = vurrqst(3, "Line?", "T", nullptr, &line.result, 0);
        menu.rc = vurrqst(0, kMenu, "T", nullptr, nullptr, 0);
        return std::vector<Answer>{key, line, menu};
      },
      {{"Key?", "k\n"}, {"Line?", "longer line\n"}, {"Select one?", "a\n"}});
  ASSERT_TRUE(r.completed);
  ASSERT_EQ(r.answers.size(), 3u);
  EXPECT_EQ(r.answers[0].rc, 0);
  EXPECT_EQ(r.answers[1].rc, 0);
  EXPECT_EQ(r.answers[1].result, 1) << "one byte of the routine's own";
  EXPECT_EQ(r.answers[2].rc, 0);
}

TEST_F(Prompts, HiddenRepliesTurnEchoOffAndBackOn) {
  PtyResult r = on_terminal(
      [this] {
        Answer first = ask(4, "Password:");
        // The child works on its own copy of the block, so the mark has to travel inside the
        // result: six characters give 6 * 1000, and a mark left standing would show in the lower
        // digits.
        first.result = first.result * 1000 + block.reply_kind;  // the mark is cleared afterwards
        return std::vector<Answer>{first, ask(4, "Again:", 100, -77)};
      },
      {{"Password:", "secret\n", 0}, {"Again:", kEndOfInput, 0}}, true);
  ASSERT_TRUE(r.completed);
  EXPECT_EQ(r.shown, "\nPassword:\nAgain:") << "nothing typed is echoed";
  ASSERT_EQ(r.answers.size(), 2u);
  EXPECT_EQ(r.answers[0].rc, 0);
  EXPECT_EQ(r.answers[0].result, 6000);
  EXPECT_STREQ(r.answers[0].reply, "secret");
  EXPECT_EQ(r.answers[0].echo_after, 1);
  EXPECT_EQ(r.answers[1].rc, RC_NO_REPLY);
  EXPECT_EQ(r.answers[1].result, -77) << "end of input leaves the result as it was";
  EXPECT_EQ(r.answers[1].echo_after, 1);
}

TEST_F(Prompts, AHiddenReplyCutShortIsEchoedAgainByTheNextRequestAndTheShutdown) {
  PtyResult r = on_terminal(
      [this] {
        termios modes{};
        tcgetattr(0, &modes);
        // `modes` keeps echo off from here on, so setting it again further down recreates the
        // interrupted state for vuterm.
        modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(0, TCSANOW, &modes);
        block.reply_kind = kReplyNoEcho;  // as a request that was cut short leaves it
        Answer a = ask(3, "Line?");
        Answer b;
        tcsetattr(0, TCSANOW, &modes);
        block.reply_kind = kReplyNoEcho;
        b.rc = vuterm();
        return std::vector<Answer>{a, b};
      },
      {{"Line?", "x\n", 1}}, true);
  ASSERT_TRUE(r.completed);
  ASSERT_EQ(r.answers.size(), 2u);
  // Both answers carry the state after vuterm. That the line request itself turned echo back on is
  // checked by the step, which expects 1 when "Line?" is shown.
  EXPECT_EQ(r.answers[0].echo_after, 1);
  EXPECT_EQ(r.answers[1].rc, 0);
  EXPECT_EQ(r.answers[1].echo_after, 1);
}

TEST_F(Prompts, WithoutATerminalOrInTheBackgroundNothingIsAsked) {
  // Includes 9, a kind the terminal path does not know. The text is a well-formed menu, so kind 0
  // is not turned away for its text.
  for (int32_t kind : {0, 1, 2, 3, 4, 9}) {
    SCOPED_TRACE(kind);
    ob.no_terminal = 1;
    Answer a = ask(kind, "#x#Yyes");
    EXPECT_EQ(a.rc, RC_NO_REPLY);
    EXPECT_EQ(a.result, -77);
    ob.no_terminal = 0;
    supervisor.flags_a |= VAGC_A_BACKGROUND;
    a = ask(kind, "#x#Yyes");
    EXPECT_EQ(a.rc, RC_NO_REPLY);
    // In the background the character kinds set the result to 0, whereas without a terminal they
    // leave it alone.
    EXPECT_EQ(a.result, kind == 1 || kind == 2 ? 0 : -77);
    supervisor.flags_a &= ~VAGC_A_BACKGROUND;
  }
  ASSERT_EQ(parse("-NOTERMINAL"), 0) << "the option as the main image keeps it before it takes over";
  EXPECT_EQ(ask(3, "Line?").rc, RC_NO_REPLY);
}

// The prompt is shown before the kind is refused. The step types nothing, so the request has to
// end without reading.
TEST_F(Prompts, AnUnknownKindIsRefusedAtTheTerminal) {
  PtyResult r = on_terminal([] { return std::vector<Answer>{ask(7, "What?")}; }, {{"What?", ""}});
  ASSERT_TRUE(r.completed);
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_EQ(r.answers[0].rc, RC_NO_REPLY);
}

TEST_F(Prompts, TheDriverAnswersWithDeletionDeferredExceptForKindTwo) {
  install_driver();
  g_driver_rc = 0x1234;
  Answer a = ask(3, "Line?", 9);
  EXPECT_EQ(a.rc, 0x1234);
  EXPECT_EQ(a.result, 42);
  EXPECT_EQ(a.reply[0], 'd');
  // The order matters: the driver is called while deletion is deferred, and the deferral ends
  // after it returns.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"defer", "request", "resume"}));
  ASSERT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(g_requests[0].kind, 3);
  EXPECT_EQ(g_requests[0].text, "Line?");
  EXPECT_EQ(g_requests[0].second, "Title");
  EXPECT_EQ(g_requests[0].size, 9);

  // Kind 2 always goes to the terminal; there is none here.
  ob.no_terminal = 1;
  EXPECT_EQ(ask(2, "Key?").rc, RC_NO_REPLY);
  EXPECT_EQ(g_requests.size(), 1u);
  // A null reply and result are the routine's own.
  g_driver_rc = 0;
  EXPECT_EQ(vurrqst(1, "Key?", "Title", nullptr, nullptr, 0), 0);
  EXPECT_EQ(g_requests.size(), 2u);
}

TEST_F(Prompts, APresetInterruptResponseAnswersMenusWithoutAsking) {
  install_driver();
  // A request that falls through to the terminal now comes back with RC_NO_REPLY instead of
  // waiting for input.
  ob.no_terminal = 1;
  // In the two long menus the second marker follows the first at once, so the heading is empty.
  // The letters take positions 0 to 25 and the digits 26 to 35, which is why '9' gives 35. An
  // unmatched response still sets the result to 0.
  struct Case {
    const char *text;
    int32_t preset;
    int32_t rc;
    int32_t result;
  } cases[] = {
      {kMenu, 'c', 0, 0},
      {kMenu, 'A', 0, 1},
      {kMenu, 'x', RC_NO_REPLY, 0},
      {"#No choices here", 'n', RC_NO_REPLY, 0},
      // 36 choices at most: a 37th marker is text, not a choice.
      {"##A#B#C#D#E#F#G#H#I#J#K#L#M#N#O#P#Q#R#S#T#U#V#W#X#Y#Z#0#1#2#3#4#5#6#7#8#9#!", '9', 0, 35},
      {"##A#B#C#D#E#F#G#H#I#J#K#L#M#N#O#P#Q#R#S#T#U#V#W#X#Y#Z#0#1#2#3#4#5#6#7#8#9#!", '!', RC_NO_REPLY, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text + std::string(" ") + static_cast<char>(c.preset));
    g_preset = c.preset;
    Answer a = ask(0, c.text);
    EXPECT_EQ(a.rc, c.rc);
    EXPECT_EQ(a.result, c.result);
  }
  EXPECT_TRUE(g_requests.empty()) << "a menu never reaches the driver while a response is preset";
  // Other kinds go to the terminal while a response is preset.
  EXPECT_EQ(ask(3, "Line?").rc, RC_NO_REPLY);
  EXPECT_TRUE(g_requests.empty());
  EXPECT_TRUE(queued().empty()) << "no trace line without the trace flag";
}

TEST_F(Prompts, TheTraceFlagLogsTheAnsweredResponse) {
  g_preset = 'a';
  g_trace = 0x1000000;
  // Clears messages queued earlier, so the comparison below sees the trace line alone.
  drop_queued();
  Answer a = ask(0, kMenu);
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.result, 1);
  // The preset 'a' is logged in upper case, and the numbers are those the fixture's trace hook
  // fills in.
  EXPECT_EQ(queued(), (std::vector<std::string>{"CNTLC RESPONSE=A INTV=1 INTVCOUNT=2 EBREAK=3 EBREAKC=4\n"}));
}

TEST_F(Prompts, TheBellGoesToTheDriverWhenItHasOne) {
  // Without a driver routine the call does nothing that fails and answers 0.
  EXPECT_EQ(vursnd(-1, -1), 0);
  // Weighs the arguments differently, so 34 proves both their order and that the driver's return
  // value is passed on.
  block.sound = [](int32_t first, int32_t second) { return first * 10 + second; };
  EXPECT_EQ(vursnd(3, 4), 34);
}

// Message lines: a line end first, then the text with its %-pairs.
TEST(MessageLines, PercentPairsAreTurnedIntoLineEndsAndPrefixes) {
  // "%n" becomes a line end, "%z" the error prefix and "%2z" the warning prefix, also when the
  // text stops after "%2". "%1z", "%%" and a lone "%" at the end stay as they are.
  struct Case {
    const char *text;
    std::string shown;
  } cases[] = {
      {"plain", "\nplain"},
      {"x%ny%nz", "\nx\ny\nz"},
      {"%1zmessage%n", "\n%1zmessage\n"},
      {"%zbad", "\nERROR:  bad"},
      {"%2zwatch out", "\nWARNING:  watch out"},
      {"100%% sure", "\n100%% sure"},
      {"ends with %", "\nends with %"},
      {"%2", "\nWARNING:  "},
      {"", "\n"},
      {nullptr, "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    // One capture per case, ended by the call that fetches its text; the message is expected on
    // standard error.
    testing::internal::CaptureStderr();
    int32_t rc = wurdstr(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown);
    EXPECT_EQ(rc, 0);
  }
}

TEST(TerminalRoutines, ReadingWaitsThroughTheTaskManagerUntilInputIsThere) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], 0);
    // Static, so that the hooks can reach them without capturing anything.
    static int polls = 0;
    static std::vector<int32_t> waits;
    VuNeighbours up{};
    // Not ready on the first two calls, ready on the third: vuread must therefore wait twice, both
    // times on descriptor 0.
    up.stdin_ready = [] { return ++polls < 3 ? 0 : 1; };
    up.wait_readable = [](int32_t descriptor) { waits.push_back(descriptor); };
    vu_set_neighbours(&up);
    char buffer[16] = {};
    int32_t n = vuread(buffer, sizeof buffer);
    bool ok = n == 5 && memcmp(buffer, "hello", 5) == 0 && waits == std::vector<int32_t>{0, 0};
    // The child reports through its exit status, as a failed expectation in it would not reach the
    // parent.
    _exit(ok ? 0 : 1);
  }
  ASSERT_EQ(write(input[1], "hello", 5), 5);
  close(input[1]);
  close(input[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TerminalRoutines, WriteReportsOnlyRealFailures) {
  EXPECT_EQ(vuwrite("", 0), 0);
  EXPECT_EQ(vuwrite(nullptr, 5), 0);
  // Descriptor 1 is the test program's own output, so it is kept aside while the pipe takes its
  // place.
  int saved = dup(1);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  dup2(pipe_ends[1], 1);
  int32_t written = vuwrite("abc", 3);
  // Makes the next write fail for certain. Nothing may open a descriptor before the dup2 below,
  // because it would be given number 1.
  close(1);
  int32_t closed = vuwrite("abc", 3);
  // Output is restored before the results are checked, so that messages from the checks go to the
  // real output and not into the pipe.
  dup2(saved, 1);
  close(saved);
  close(pipe_ends[1]);
  char buffer[4] = {};
  EXPECT_EQ(read(pipe_ends[0], buffer, 3), 3);
  close(pipe_ends[0]);
  EXPECT_EQ(written, 0);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace zyntest
