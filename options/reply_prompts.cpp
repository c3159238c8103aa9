// Reply prompts (vurrqst): a question to the person running the system,
// answered by the display driver's dialog when one is active, by the task
// manager's preset interrupt response when interrupts are emulated, and
// otherwise at the terminal: a word-wrapped prompt, a menu of lettered
// choices, and a reply read with or without echo.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base_gcb.h"
#include "base_vagc.h"
#include "display_state.h"
#include "options_messages.h"
#include "output_state.h"
#include "rc_display.h"

using namespace zyn::options;

namespace {

constexpr int32_t kMenuIndent = 6;
constexpr int32_t kLineWidth = 61;       // a line's characters, its line end included
constexpr int32_t kTotalLimit = 1024;    // past this many characters the text is dropped
constexpr int32_t kMaximumChoices = 36;
constexpr int32_t kReplyLine = 80;       // characters of a reply line kept
constexpr int32_t kChoicePrompt = 110, kRetryPrompt = 111, kPromptSet = 17;
constexpr char kDefaultChoicePrompt[] = "Select one?";
constexpr char kDefaultRetryPrompt[] = "Invalid response, please try again.";
constexpr int32_t kTraceCntlc = 0x1000000;

// A prompt as the terminal shows it, with the letters of its choices. The
// text is bounded by the total limit plus one last line and the choice
// lines it may hold, so it never needs more than `kPromptBytes`.
constexpr size_t kPromptBytes = 2 * kTotalLimit;
struct Prompt {
  char text[kPromptBytes];
  size_t length = 0;
  char letters[kMaximumChoices];
  int32_t choices = 0;

  void put(char c) {
    if (length < sizeof text) text[length++] = c;
  }
};

// Builds the prompt of a request (kind 0: the first character of `text`
// marks the choices of the menu that follows it).
void build_prompt(int32_t kind, const char *text, int32_t indent_after_choice, Prompt &p) {
  const char *body = text ? text : "";
  char marker = 0;
  p.put('\n');
  if (kind == 0) {
    marker = body[0];
    if (marker) ++body;
    if (!*body) {
      p.put('\n');
      return;
    }
  }
  int32_t indent = 0;
  int32_t line = 1;  // the line end that starts the prompt
  int32_t total = 0;
  bool just_broke = true;
  for (const char *c = body; *c;) {
    if (kind == 0 && *c == marker && p.choices < kMaximumChoices && c[1]) {
      if (!just_broke) {
        p.put('\n');
        total += line;
        line = indent + 1;
      }
      const char letter = static_cast<char>(toupper(static_cast<unsigned char>(c[1])));
      p.put(' ');
      p.put(' ');
      p.put(letter);
      p.letters[p.choices++] = letter;
      indent = indent_after_choice;
      line += 3;
      just_broke = false;
      c += 2;
      continue;
    }
    if (*c == '\n' || line >= kLineWidth) {
      p.put('\n');
      if (*c == '\n') ++c;
      total += line;
      line = indent + 1;
      just_broke = true;
      if (total > kTotalLimit) break;
      continue;
    }
    p.put(*c++);
    ++line;
    just_broke = false;
  }
  if (kind == 0) p.put('\n');
}

int32_t choice_of(const Prompt &p, char reply) {
  const char letter = static_cast<char>(toupper(static_cast<unsigned char>(reply)));
  for (int32_t k = 0; k < p.choices; ++k)
    if (p.letters[k] == letter) return k;
  return -1;
}

// Writes all of a text to standard output; false on a failed or short write.
bool show(const char *text, size_t length) {
  while (length > 0) {
    ssize_t n = write(1, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}
bool show(const char *text) { return !text || show(text, strlen(text)); }

// The notice of a shutdown signal: set once by the signal's catcher, it
// makes every terminal prompt from then on answer at once. The catcher
// also writes a byte to the wake pipe, which a prompt waiting for input
// watches beside standard input (the signal itself restarts a read, and
// may be taken by another thread).
int g_shutdown_noticed = 0;
int g_wake_read = -1;
int g_wake_write = -1;

bool shutdown_noticed() { return __atomic_load_n(&g_shutdown_noticed, __ATOMIC_SEQ_CST) != 0; }

// Made before the first prompt waits; kept for the life of the process.
void make_wake_pipe() {
  if (__atomic_load_n(&g_wake_read, __ATOMIC_SEQ_CST) >= 0) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  __atomic_store_n(&g_wake_read, ends[0], __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_wake_write, ends[1], __ATOMIC_SEQ_CST);
}

// Waits until standard input can be read; false when a shutdown signal came
// first (before the wait or during it).
bool input_or_shutdown() {
  make_wake_pipe();
  for (;;) {
    if (shutdown_noticed()) return false;
    pollfd p[2] = {{0, POLLIN, 0}, {__atomic_load_n(&g_wake_read, __ATOMIC_SEQ_CST), POLLIN, 0}};
    const int n = poll(p, p[1].fd >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;  // the read tells what is wrong
    if (p[1].fd >= 0 && (p[1].revents & POLLIN)) {
      char drained[16];
      while (read(p[1].fd, drained, sizeof drained) > 0) {
      }
      continue;
    }
    if (p[0].revents) return true;
  }
}

// Reads one reply line of at most kReplyLine characters from standard
// input; the rest of a longer line and the newline are read and dropped.
// Answers the characters kept, or -1 at end of input (nothing read), on a
// read error or when a shutdown signal arrives.
int32_t read_line(char *line) {
  int32_t kept = 0;
  bool any = false;
  for (;;) {
    if (!input_or_shutdown()) return -1;
    char c;
    ssize_t n = read(0, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return -1;
    if (n == 0) return any ? kept : -1;
    any = true;
    if (c == '\n') return kept;
    if (kept < kReplyLine) line[kept++] = c;
  }
}

bool terminal_allowed() {
  OptionBlock *ob = option_block();
  if (ob && ob->no_terminal) return false;
  return display_number_option("TERMINAL", 1) != 0;
}

bool in_background() {
  GCB *g = v_global_gcb_anchor;
  return g && g->vagc && (g->vagc->flags_a & VAGC_A_BACKGROUND);
}

const char *choice_prompt() {
  DisplayBlock *d = display();
  return d && d->choice_prompt ? d->choice_prompt : kDefaultChoicePrompt;
}
const char *retry_prompt() {
  DisplayBlock *d = display();
  return d && d->retry_prompt ? d->retry_prompt : kDefaultRetryPrompt;
}

// Kind 3 and 4: a line, at most `size` bytes of it kept.
int32_t read_reply_line(char *reply, int32_t *result, int32_t size, bool set_at_end) {
  char line[kReplyLine];
  int32_t n = read_line(line);
  if (n < 0) {
    if (set_at_end) *result = -1;
    return RC_NO_REPLY;
  }
  int32_t copied = n < size ? n : (size > 0 ? size : 0);
  if (copied) memcpy(reply, line, static_cast<size_t>(copied));
  *result = copied;
  return 0;
}

int32_t ask_terminal(int32_t kind, const char *text, char *reply, int32_t *result, int32_t size) {
  if (!terminal_allowed()) return RC_NO_REPLY;
  // Nobody is asked anything once a shutdown signal has come.
  if (in_background() || shutdown_noticed()) {
    if (kind == 1 || kind == 2) *result = 0;
    return RC_NO_REPLY;
  }
  DisplayBlock *d = display();
  vursnd(-1, -1);
  const bool echo_was_off = d && d->reply_kind == kReplyNoEcho;
  if (echo_was_off) {
    terminal_echo(true);
    d->reply_kind = 0;
  }
  static Prompt prompt;
  prompt = Prompt{};
  build_prompt(kind, text, d ? d->menu_indent : kMenuIndent, prompt);

  // A hidden reply has echo off before its prompt is shown, so that
  // nothing typed ahead of the read is echoed.
  const bool hidden = kind == kReplyNoEcho;
  if (hidden) {
    // Marked first: a way out of the process that comes in between finds
    // the mark and turns echo back on.
    if (d) d->reply_kind = kReplyNoEcho;
    terminal_echo(false);
  }
  int32_t rc = RC_NO_REPLY;
  char line[kReplyLine];
  if (!show(prompt.text, prompt.length)) {
    rc = RC_NO_REPLY;
  } else if (kind == 0) {
    for (;;) {
      if (!show(choice_prompt())) break;
      int32_t n = read_line(line);
      if (n < 0) break;
      // A menu without choices cannot be answered: an empty line leaves it.
      if (n == 0 && prompt.choices == 0) break;
      if (n == 0) {
        if (!show(prompt.text, prompt.length)) break;
        continue;
      }
      reply[0] = line[0];
      int32_t choice = choice_of(prompt, line[0]);
      if (choice >= 0) {
        *result = choice;
        rc = 0;
        break;
      }
      vursnd(-1, -1);
      if (!show(retry_prompt()) || !show(prompt.text, prompt.length)) break;
    }
  } else if (kind == 1 || kind == 2) {
    *result = 0;
    int32_t n = read_line(line);
    if (n > 0) reply[0] = line[0];
    rc = 0;
  } else if (kind == 3) {
    rc = read_reply_line(reply, result, size, true);
  } else if (hidden) {
    rc = read_reply_line(reply, result, size, false);
  }
  if (hidden) {
    terminal_echo(true);
    if (d) d->reply_kind = 0;
  }
  if (echo_was_off) terminal_echo(true);
  return rc;
}

int32_t ask_driver(DisplayRequestFn request, int32_t kind, const char *text, const char *second, char *reply,
                   int32_t *result, int32_t size) {
  const VuNeighbours &up = display_neighbours();
  if (up.defer_begin) up.defer_begin();
  int32_t rc = request(kind, text, second, reply, result, size);
  if (up.defer_end) up.defer_end();
  return rc;
}

int32_t preset_response() {
  const VuNeighbours &up = display_neighbours();
  return up.preset_response ? up.preset_response() : 0;
}

// A zero-terminated copy of a prompt message, or null.
char *prompt_text(int32_t number) {
  char *text = nullptr;
  int32_t length = 0;
  if (wkread(kPromptSet, number, &text, &length) != 0 || !text || length <= 0) return nullptr;
  return display_copy(text, length);
}

}  // namespace

extern "C" {

int32_t vurrqst(int32_t kind, const char *text, const char *second, char *reply, int32_t *result, int32_t size) {
  // Without a buffer the reply goes to a byte of our own. A one-character
  // reply never goes to a buffer said to hold nothing.
  static char own_reply[1];
  static int32_t own_result;
  if (!reply) {
    reply = own_reply;
    size = 1;
  } else if (size < 1 && kind != 3 && kind != kReplyNoEcho) {
    reply = own_reply;
  }
  if (!result) result = &own_result;
  DisplayBlock *d = display();
  DisplayRequestFn driver = d ? d->request : nullptr;
  if (kind == 0) {
    if (preset_response()) return vt_cntlc_req(kind, text, second, reply, result, size);
    if (driver) return ask_driver(driver, kind, text, second, reply, result, size);
  } else if (kind != 2 && driver && !preset_response()) {
    return ask_driver(driver, kind, text, second, reply, result, size);
  }
  return ask_terminal(kind, text, reply, result, size);
}

void vu_shutdown_notice(void) {
  const int saved = errno;
  __atomic_store_n(&g_shutdown_noticed, 1, __ATOMIC_SEQ_CST);
  const int fd = __atomic_load_n(&g_wake_write, __ATOMIC_SEQ_CST);
  if (fd >= 0) {
    ssize_t ignored = write(fd, "S", 1);
    (void)ignored;
  }
  errno = saved;
}

void vu_restore_echo(void) {
  DisplayBlock *d = display();
  if (!d || __atomic_load_n(&d->reply_kind, __ATOMIC_SEQ_CST) != kReplyNoEcho) return;
  const int saved = errno;
  terminal_echo(true);
  __atomic_store_n(&d->reply_kind, 0, __ATOMIC_SEQ_CST);
  errno = saved;
}

int32_t vurrqst_init(void) {
  DisplayBlock *d = display();
  if (!d) return 0;
  d->menu_indent = kMenuIndent;
  d->choice_prompt = prompt_text(kChoicePrompt);
  if (!d->choice_prompt) d->choice_prompt = display_copy(kDefaultChoicePrompt, sizeof kDefaultChoicePrompt - 1);
  d->retry_prompt = prompt_text(kRetryPrompt);
  if (!d->retry_prompt) d->retry_prompt = display_copy(kDefaultRetryPrompt, sizeof kDefaultRetryPrompt - 1);
  return 0;
}

int32_t vt_cntlc_req(int32_t kind, const char *text, const char *, char *, int32_t *result, int32_t) {
  int32_t own_result = 0;
  if (!result) result = &own_result;
  static Prompt menu;
  menu = Prompt{};
  DisplayBlock *d = display();
  build_prompt(kind, text, d && d->menu_indent ? d->menu_indent : kMenuIndent, menu);
  const char response = static_cast<char>(toupper(preset_response() & 0xFF));
  const int32_t choice = kind == 0 && menu.choices > 0 ? choice_of(menu, response) : -1;
  if (choice < 0) {
    *result = 0;
    return RC_NO_REPLY;
  }
  *result = choice;
  const VuNeighbours &up = display_neighbours();
  int32_t counters[4] = {0, 0, 0, 0};
  if (up.cntlc_trace && (up.cntlc_trace(counters) & kTraceCntlc))
    display_log("CNTLC RESPONSE=%c INTV=%d INTVCOUNT=%d EBREAK=%d EBREAKC=%d\n", static_cast<uint64_t>(response),
                static_cast<uint64_t>(static_cast<uint32_t>(counters[0])),
                static_cast<uint64_t>(static_cast<uint32_t>(counters[1])),
                static_cast<uint64_t>(static_cast<uint32_t>(counters[2])),
                static_cast<uint64_t>(static_cast<uint32_t>(counters[3])));
  return 0;
}

}  // extern "C"

namespace zyn::options {

void forget_shutdown_notice() { __atomic_store_n(&g_shutdown_noticed, 0, __ATOMIC_SEQ_CST); }

}  // namespace zyn::options
