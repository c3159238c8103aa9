// The break menu: while a request runs on a link the user may interrupt it
// and abort every link, continue, ignore further interrupts, type a line
// to the remote terminal or see its pending output.
#include <cctype>
#include <cstring>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "caret_pairs.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "options_messages.h"
#include "options_services.h"
#include "pending_routines.h"
#include "rc_common.h"
#include "resolution.h"
#include "script_control_block.h"
#include "script_services.h"
#include "tasks_attention.h"
#include "tn3270_screen.h"
#include "trace.h"
#include "util_transcoding.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kMenuKind = 0;
constexpr int32_t kLineKind = 3;
constexpr int32_t kBreakSet = 11;
constexpr int32_t kLatin1 = 29;
constexpr char kDefaultMenu[] = "?Break Detected. ?A to Abort All Active Communications,?C to Continue";
static_assert(sizeof kDefaultMenu == 70);  // its NUL included
constexpr char kInhibited[] = "3270 input inhibited: input ignored.";

enum Action { kAbort = 0, kContinue = 1, kIgnore = 2, kType = 3, kDisplay = 4 };

constexpr int kChoices = 5;
constexpr char kLetters[kBreakMenuRows][kChoices] = {
    {'A', 'C', 'I', '?', '?'}, {'A', 'C', 'I', 'T', '?'}, {'A', 'C', 'D', 'I', 'T'}};
constexpr Action kActions[kBreakMenuRows][kChoices] = {{kAbort, kContinue, kIgnore, kAbort, kAbort},
                                                        {kAbort, kContinue, kIgnore, kType, kAbort},
                                                        {kAbort, kContinue, kDisplay, kIgnore, kType}};

AMCB *this_method(AMCB *amcb) { return amcb ? amcb : vqtzamp("TCP", 3); }

void trace_entry(const AMCB *amcb, const char *line) {
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, line);
}

int row_for(const AMCB *amcb) {
  const auto *e = static_cast<const SocketElement *>(amcb->current_script);
  const auto *link = static_cast<const QLNK *>(amcb->current_link);
  if (!e || !e->open || !(e->flags & kElementFlagScript) || !link) return 0;
  if (link->terminal.tn3270 || link->terminal.filled <= link->terminal.consumed || !can_show_remote()) return 1;
  return 2;
}

// The letter chosen in the menu, upper case; 0 when the display layer
// could not show it, which aborts the request.
char chosen_letter(AMCB *amcb, const char *menu) {
  char reply[2] = {};
  int32_t result = 0;
  if (vurrqst(kMenuKind, menu, amcb->break_texts[kBreakTitle], reply, &result, 1) != 0) {
    amcb->interrupt_state = kInterruptAbort;
    return 0;
  }
  return static_cast<char>(toupper(static_cast<unsigned char>(reply[0])));
}

// The typed line for the terminal: Latin-1, caret pairs made control
// characters (^A 0x01 .. ^Z 0x1A, ^^ a caret), the terminal's line end.
int32_t terminal_line(const char *typed, int32_t length, char end_of_line, char *out) {
  char latin1[kBreakLineRoom + 1];
  int32_t room = kBreakLineRoom, needed = 0;
  const TranscodingBlock *tb = v_global_gcb_anchor ? v_global_gcb_anchor->transcoding_block : nullptr;
  if (!tb || wztxcod(typed, length, tb->session_encoding, latin1, &room, kLatin1, &needed) != 0) {
    memcpy(latin1, typed, static_cast<size_t>(length));
    room = length;
  }
  memcpy(out, latin1, static_cast<size_t>(room));
  int32_t n = replace_caret_pairs(out, room);
  out[n++] = end_of_line ? end_of_line : '\n';
  return n;
}

// Asks for a line and sends it to the terminal; false when no line came.
bool type_line(AMCB *amcb, QLNK *link, SocketElement *terminal) {
  char typed[kBreakLineRoom + 1] = {};
  int32_t result = 0;
  const int32_t rc = vurrqst(kLineKind, amcb->break_texts[kBreakPrompt], amcb->break_texts[kBreakTitle], typed,
                             &result, kBreakLineRoom);
  if (rc != 0 || result < 0) return false;
  const int32_t length = result > kBreakLineRoom ? kBreakLineRoom : result;
  auto *block = link->script_block;
  if (link->terminal.tn3270) {
    const Screen3270 *screen = screen_of(link);
    if (!screen || screen->keyboard_locked) {
      show_remote(link, kInhibited, sizeof kInhibited - 1);
    } else {
      // Typed into the current field by the field rules (a refused
      // character is reported and ends the typing), then sent with Enter.
      typed[length] = '\0';
      if (type_3270(amcb, link, typed) >= 0) send_mf(amcb, link, kAidEnter);
    }
    return true;
  }
  char line[2 * kBreakLineRoom + 2];
  const int32_t n = terminal_line(typed, length, block ? static_cast<char>(block->end_of_prompt) : 0, line);
  wqssend_DEST_443_25(terminal->socket, line, n, 0);
  return true;
}

}  // namespace
}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t get_string(void *pool, int32_t number, char **text, int32_t *length) {
  char *message = nullptr;
  int32_t n = 0;
  if (int32_t rc = wkread(kBreakSet, number, &message, &n); rc != 0) return rc;
  if (!message || n < 0) return RC_NOT_AVAILABLE;
  auto *copy = static_cast<char *>(vmalloc_handler(static_cast<MemoryPool *>(pool), static_cast<uint64_t>(n) + 1, WM_NOWAIT));
  if (!copy) return RC_NOMEM;
  memcpy(copy, message, static_cast<size_t>(n));
  copy[n] = '\0';
  *text = copy;
  *length = n;
  return 0;
}

extern "C" int32_t dflt_brk(AMCB *amcb) {
  amcb = this_method(amcb);
  if (!amcb) return 0;
  trace_entry(amcb, "TCP-dflt_brk().");
  amcb->interrupt_state = kInterruptNone;
  const char letter = chosen_letter(amcb, kDefaultMenu);
  if (letter == 'A') {
    amcb->interrupt_state = kInterruptAbort;
    amcb->sever_all = 1;
    wtgpost(&amcb->gate, 0);
  } else if (letter == 'C') {
    amcb->interrupt_state = kInterruptContinue;
  }
  return 0;
}

extern "C" int32_t do_break(AMCB *amcb) {
  amcb = this_method(amcb);
  if (!amcb) return 0;
  trace_entry(amcb, "TCP-do_break().");
  amcb->interrupt_state = kInterruptNone;
  for (;;) {
    const int row = row_for(amcb);
    auto *link = static_cast<QLNK *>(amcb->current_link);
    auto *terminal = static_cast<SocketElement *>(amcb->current_script);
    const char letter = chosen_letter(amcb, amcb->break_texts[row] ? amcb->break_texts[row] : kDefaultMenu);
    if (letter == 0) {
      // No menu could be shown: the request is aborted, and a wait of the
      // link on its partner ends now, as after the choice A.
      if (link) wtgpost(&link->ready, 0);
      return 0;
    }
    if (amcb->trace_flags) vqtdlog(amcb->trace_record, "TCP: do_break choice is %c.", static_cast<int>(letter));
    Action action = kAbort;
    for (int p = 0; p < kChoices; p++)
      if (kLetters[row][p] == letter) action = kActions[row][p];
    switch (action) {
      case kAbort:
        amcb->interrupt_state = kInterruptAbort;
        if (link) wtgpost(&link->ready, 0);
        return 0;
      case kContinue:
        amcb->interrupt_state = kInterruptContinue;
        return 0;
      case kIgnore:
        amcb->interrupt_state = kInterruptIgnore;
        return 0;
      case kType:
        // No line from the display layer: the request is aborted rather
        // than the process ended.
        if (!type_line(amcb, link, terminal)) {
          amcb->interrupt_state = kInterruptAbort;
          return 0;
        }
        break;
      case kDisplay:
        show_remote(link, reinterpret_cast<const char *>(link->terminal.bytes) + link->terminal.consumed,
                    link->terminal.filled - link->terminal.consumed);
        break;
    }
  }
}
