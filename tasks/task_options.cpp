// The task manager's options: the notify routines the option engine calls
// after ABORT, MINSTACK, STIMEFMT and WTDEBUG are set, and the STIMER and
// FULLSTIMER reading of usage accounting.
//
// ABORT and WTDEBUG values are lists of blank-separated words, compared
// without regard to case and in full. A "NO" in front of a word switches
// its flag off where the word sets a flag. Numbers are unsigned decimal
// text read up to the first other character; one that does not convert
// leaves the setting as it was. A list given whole in quotes ("DEADLOCK
// ABEND") is read without them, and a quoted word (a DUMPFILE path with a
// blank) is one word without its quotes. WTDEBUG takes its own default,
// SYNC, which changes nothing.
#include <cstring>

#include "kernelhelp.h"
#include "memory_gcb.h"
#include "memory_pool.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_options.h"
#include "tasks_attention.h"
#include "tasks_unix_signals.h"
#include "util_strings.h"
#include "vt_internal.h"
#include "reb_log.h"

using namespace zyn::tasks;

namespace {

constexpr int32_t kMinStackFloor = 0x10000;
constexpr int64_t kKilo = 1024;
constexpr int64_t kRebSlotWmsnap = 14;
constexpr char kWmsnapName[] = "WMSNAP  ";

bool is_quote(char c) { return c == '"' || c == '\''; }

// The words of a value, one at a time.
struct Words {
  const char *p;
  const char *end;
  // The next word, or false at the end of the list. A word that starts
  // with a quote runs to the same quote and is given without its quotes;
  // a quote that is never closed is part of a plain word.
  bool next(const char **word, int32_t *length) {
    while (p < end && *p == ' ') ++p;
    if (p >= end) return false;
    if (is_quote(*p)) {
      if (const void *close = memchr(p + 1, *p, static_cast<size_t>(end - p - 1))) {
        *word = p + 1;
        *length = static_cast<int32_t>(static_cast<const char *>(close) - (p + 1));
        p = static_cast<const char *>(close) + 1;
        return true;
      }
    }
    const char *start = p;
    while (p < end && *p != ' ') ++p;
    *word = start;
    *length = static_cast<int32_t>(p - start);
    return true;
  }
};

Words words_of(const WYR_CALLBACK *record) {
  const char *text = record ? record->value.text : nullptr;
  int32_t length = record && text && record->value_length > 0 ? record->value_length : 0;
  // A whole list in quotes: the quote opens the value, closes it and stands
  // nowhere between.
  if (length >= 2 && is_quote(text[0]) && text[length - 1] == text[0] &&
      !memchr(text + 1, text[0], static_cast<size_t>(length - 2))) {
    ++text;
    length -= 2;
  }
  return Words{text, text + length};
}

bool is(const char *word, int32_t length, const char *keyword) {
  return wzsteqn(word, length, keyword, static_cast<int32_t>(strlen(keyword))) != 0;
}

// The keyword a word names (index into `keywords`), with or without a "NO"
// in front; -1 for none.
int find_keyword(const char *const *keywords, int count, const char *word, int32_t length, bool *negated) {
  for (int i = 0; i < count; ++i)
    if (is(word, length, keywords[i])) {
      *negated = false;
      return i;
    }
  if (length > 2 && is(word, 2, "NO"))
    for (int i = 0; i < count; ++i)
      if (is(word + 2, length - 2, keywords[i])) {
        *negated = true;
        return i;
      }
  return -1;
}

// The running task's REB, for messages.
void *message_reb() {
  TCB *me = running();
  return me ? static_cast<void *>(me->current_reb) : nullptr;
}

int32_t invalid_word(const char *format, const char *word, int32_t length) {
  reb_log_line(message_reb(), format, static_cast<int64_t>(length), word);
  return RC_OPTION_INVALID;
}

// An unsigned decimal number at the front of the word; a trailing
// lower-case "k" multiplies by 1,024 where `kilo` allows it. False when the
// word holds no number that fits `limit`.
bool number_of(const char *word, int32_t length, bool kilo, int64_t limit, int64_t *out) {
  int32_t used = 0;
  int64_t value = 0;
  if (wzrlchr(word, length, 0, &used, &value) != 0 || value < 0) return false;
  if (kilo && used < length && word[used] == 'k') {
    if (value > limit / kKilo) return false;
    value *= kKilo;
  }
  if (value > limit) return false;
  *out = value;
  return true;
}

void set_flag(int32_t *word, int32_t bit, bool on) {
  if (on)
    *word |= bit;
  else
    *word &= ~bit;
}

MemoryPool *heap() {
  GCB *g = gcb();
  return g && g->vm_gcb ? g->vm_gcb->heap_pool : nullptr;
}

void free_dump_path(TaskManagerBlock *b) {
  if (!b->dump_path) return;
  auto *path = static_cast<char *>(b->dump_path);
  vmfree_handler(heap(), path, strlen(path) + 1, 0);
  b->dump_path = nullptr;
}

// A copy of the path from the heap pool; false without storage.
bool set_dump_path(TaskManagerBlock *b, const char *path, int32_t length) {
  MemoryPool *pool = heap();
  void *block = pool ? vmalloc_handler(pool, static_cast<uint64_t>(length) + 1, 0) : WM_NO_STORAGE;
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK) return false;
  auto *copy = static_cast<char *>(block);
  memcpy(copy, path, static_cast<size_t>(length));
  copy[length] = 0;
  free_dump_path(b);
  b->dump_path = copy;
  return true;
}

// ---- ABORT ----

enum AbortWord { kRecover, kAbend, kTerminate, kTraceback, kCore, kSyslog, kDump, kDeadlock, kDumpFile, kAbortWords };
const char *const kAbortKeywords[kAbortWords] = {"RECOVER", "ABEND",    "TERMINATE", "TRACEBACK", "CORE",
                                                 "SYSLOG",  "DUMP",     "DEADLOCK",  "DUMPFILE"};
const int32_t kAbortFlags[kAbortWords] = {0, 0, 0, TM_FAULT_TRACEBACK, TM_ABORT_CORE, TM_ABORT_SYSLOG,
                                          TM_ABORT_DUMP, TM_ABORT_DEADLOCK, 0};

// ---- WTDEBUG ----

enum WtdebugWord {
  kUnqrebs, kMmapreb, kMmaptcb, kMmapstk, kMvsdel, kWmsnap, kWmsnapt, kWmsnape, kStackfill, kTtimer, kWdDeadlock,
  kBrgint, kFpsync, kAsync, kWqs, kPktm, kInline, kZynrep, kError, kStackrem, kPort, kWorkstack, kTs, kBbreak,
  kEbreak, kIntv, kIresp, kEresp, kCntlc, kCntlcv, kWtpoll, kWtpollv, kSync, kWtdebugWords
};
const char *const kWtdebugKeywords[kWtdebugWords] = {
    "UNQREBS", "MMAPREB", "MMAPTCB", "MMAPSTK", "MVSDEL",    "WMSNAP", "WMSNAPT", "WMSNAPE",
    "STACKFILL", "TTIMER", "DEADLOCK", "BRGINT", "FPSYNC",   "ASYNC",  "WQS",     "PKTM",
    "INLINE",  "zynrep",  "ERROR",   "STACKREM", "PORT",     "WORKSTACK", "TS",   "BBREAK",
    "EBREAK",  "INTV",    "IRESP",   "ERESP",    "CNTLC",    "CNTLCV", "WTPOLL",  "WTPOLLV",
    "SYNC"};

// The WMSNAP state bits each form sets and clears when it opens, and
// clears when its NO form closes.
struct WmsnapForm {
  int32_t set, clear, off;
};
constexpr WmsnapForm kWmsnapForms[] = {
    {WMSNAP_ON | WMSNAP_DUE, WMSNAP_TAKEN, WMSNAP_ON},
    {WMSNAP_ON | WMSNAP_DUE | WMSNAP_TIMED, WMSNAP_TAKEN, WMSNAP_TIMED},
    {WMSNAP_ON | WMSNAP_DUE | WMSNAP_EACH, WMSNAP_TAKEN | WMSNAP_TIMED, WMSNAP_EACH},
};

void close_wmsnap_file(TaskManagerBlock *b) {
  if (!b->wmsnap_file) return;
  if (const VtNeighbours &n = neighbours(); n.close_file) n.close_file(b->wmsnap_file);
  b->wmsnap_file = nullptr;
}

void wmsnap(TaskManagerBlock *b, const WmsnapForm &form, bool off) {
  if (off) {
    b->wmsnap_state &= ~form.off;
    close_wmsnap_file(b);
    return;
  }
  const VtNeighbours &n = neighbours();
  TCB *me = running();
  REB *reb = me ? me->current_reb : nullptr;
  void *file = nullptr;
  if (!n.open_output || !reb || n.open_output(&file, kWmsnapName, reb) != 0 || !file) return;
  close_wmsnap_file(b);
  b->wmsnap_file = file;
  b->wmsnap_state = (b->wmsnap_state | form.set) & ~form.clear;
  RebCleanupFn old = nullptr;
  wtrscln(reb, kRebSlotWmsnap, vt_wmsnap_off, &old);
  wtgpost(&b->event_ecb, 0);
  vtdoit();
}

void error_letters(TaskManagerBlock *b, const char *word, int32_t length, bool off) {
  for (int32_t i = 0; i < length; ++i) {
    switch (word[i]) {
      case 'I': case 'i': b->error_report_level = 0; break;
      case 'C': case 'c': b->error_report_level = 1; break;
      case 'D': case 'd': b->error_report_level = 2; break;
      case 'X': case 'x': b->error_report_level = 3; break;
      case 'T': case 't': set_flag(&b->flags, TM_ERROR_TRACEBACK, !off); break;
      case 'S': case 's': set_flag(&b->flags, TM_ERROR_STATES, !off); break;
      case 'R': case 'r': set_flag(&b->flags, TM_ERROR_REPORT, !off); break;
      default: break;
    }
  }
}

void start_cntlc(TaskManagerBlock *b) {
  int32_t *w = b->cntlc_words;
  w[kCntlcActive] = 1;
  w[kCntlcBeginCountdown] = w[kCntlcBegin];
  if (w[kCntlcBegin] == 0) {
    w[kCntlcIntervalCountdown] = w[kCntlcInterval];
    w[kCntlcRemaining] = w[kCntlcEnd];
  }
}

void stop_cntlc(TaskManagerBlock *b) {
  int32_t *w = b->cntlc_words;
  w[kCntlcActive] = 0;
  w[kCntlcIntervalCountdown] = 0;
  w[kCntlcBeginCountdown] = 0;
  w[kCntlcRemaining] = 0;
}

// Where a numeric WTDEBUG word stores its value.
int32_t *int_setting(TaskManagerBlock *b, int keyword) {
  switch (keyword) {
    case kStackrem: return &b->stack_reserve;
    case kPort: return &b->monitor_port;
    case kWorkstack: return &b->worktask_stack;
    case kTs: return &b->time_slice;
    case kBbreak: return &b->cntlc_words[kCntlcBegin];
    case kEbreak: return &b->cntlc_words[kCntlcEnd];
    case kIntv: return &b->cntlc_words[kCntlcInterval];
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

int32_t vtopt_abort(WYR_CALLBACK *record) {
  TaskManagerBlock *b = tmb();
  Words list = words_of(record);
  const char *word;
  int32_t length;
  while (list.next(&word, &length)) {
    bool negated = false;
    int k = find_keyword(kAbortKeywords, kAbortWords, word, length, &negated);
    switch (k) {
      case kRecover: b->abort_action = ABORT_RECOVER; break;
      case kAbend: b->abort_action = ABORT_ABEND; break;
      case kTerminate: b->abort_action = ABORT_TERMINATE; break;
      case kDumpFile:
        if (negated) {
          free_dump_path(b);
          break;
        }
        if (!list.next(&word, &length)) return 0;
        if (!set_dump_path(b, word, length)) return RC_NOMEM;
        break;
      case -1: return invalid_word("ERROR:  INVALID ABORT OPTION VALUE: %*s %n", word, length);
      default: set_flag(&b->flags, kAbortFlags[k], !negated); break;
    }
  }
  return 0;
}

int32_t vtopt_minstack(WYR_CALLBACK *record) {
  int64_t value = record ? record->value.number : 0;
  tmb()->min_stack = value > kMinStackFloor ? (value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value))
                                            : kMinStackFloor;
  return 0;
}

int32_t vtsfmt(WYR_CALLBACK *record) {
  const char *text = record ? record->value.text : nullptr;
  char first = text && record->value_length > 0 ? text[0] : 0;
  switch (first) {
    case 'D': case 'd': skDisableGlobalCounters(); return 0;
    case 'E': case 'e': skEnableGlobalCounters(); return 0;
    case 'H': case 'h': case 'Z': case 'z': tmb()->time_format = 1; return 0;
    case 'M': case 'm': tmb()->time_format = 2; return 0;
    case 'S': case 's': tmb()->time_format = 3; return 0;
    default: tmb()->time_format = 0; return 0;
  }
}

int32_t htopt_wtdebug(WYR_CALLBACK *record) {
  TaskManagerBlock *b = tmb();
  GCB *g = gcb();
  Words list = words_of(record);
  const char *word;
  int32_t length;
  while (list.next(&word, &length)) {
    bool no = false;
    int k = find_keyword(kWtdebugKeywords, kWtdebugWords, word, length, &no);
    switch (k) {
      case kUnqrebs:
      case kMmapreb: set_flag(&b->wtdebug_flags, WTDEBUG_MMAPREB, !no); break;
      case kMmaptcb: set_flag(&b->wtdebug_flags, WTDEBUG_MMAPTCB, !no); break;
      case kMmapstk: set_flag(&b->wtdebug_flags, WTDEBUG_MMAPSTK, !no); break;
      case kMvsdel: set_flag(&b->flags, TM_MVSDEL, !no); break;
      case kWmsnap:
      case kWmsnapt:
      case kWmsnape: wmsnap(b, kWmsnapForms[k - kWmsnap], no); break;
      case kStackfill: b->stack_fill = no ? 0 : 1; break;
      case kTtimer:
        b->timer_accounting = no ? 0 : 1;
        htupdate(nullptr);
        break;
      case kWdDeadlock: set_flag(&b->flags, TM_DEADLOCK_DETECTION, !no); break;
      case kBrgint: b->break_hook = no ? nullptr : reinterpret_cast<void (*)(void)>(htbrgint); break;
      case kFpsync: set_flag(&b->flags, TM_FAULT_RECORDING, !no); break;
      case kAsync:
        b->async_word = no ? 0 : 1;
        if (b->flags & TM_INITIALISED) g->async_word = static_cast<uint64_t>(b->async_word);
        break;
      case kWqs:
        set_flag(&b->flags, TM_WQS, !no);
        g->wqs_word = no ? 0 : 1;
        if (!no) htwqs();
        break;
      case kPktm: case kSync: break;
      case kInline: g->inline_word = no ? 1 : 0; break;
      case kZynrep: b->wmsnap_state |= WMSNAP_REPORT_KEYWORD; break;
      case kError:
        if (!list.next(&word, &length)) return 0;
        error_letters(b, word, length, no);
        break;
      case kWorkstack:
        if (no) {
          b->worktask_stack = -1;
          break;
        }
        [[fallthrough]];
      case kStackrem:
      case kPort:
      case kTs:
      case kBbreak:
      case kEbreak:
      case kIntv: {
        if (!list.next(&word, &length)) return 0;
        int64_t value = 0;
        bool kilo = k == kStackrem || k == kWorkstack;
        if (number_of(word, length, kilo, INT32_MAX, &value)) *int_setting(b, k) = static_cast<int32_t>(value);
        break;
      }
      case kWtpoll: {
        if (!list.next(&word, &length)) return 0;
        int64_t value = 0;
        if (number_of(word, length, false, INT64_MAX, &value)) b->wtpoll_limit = value;
        break;
      }
      case kIresp:
      case kEresp:
        if (!list.next(&word, &length)) return 0;
        if (length > 0)
          b->cntlc_bytes[k == kIresp ? kCntlcInitialResponse : kCntlcEndResponse] = static_cast<uint8_t>(word[0]);
        break;
      case kCntlc:
        if (no)
          stop_cntlc(b);
        else
          start_cntlc(b);
        break;
      case kCntlcv: set_flag(&b->flags, TM_CNTLCV, !no); break;
      case kWtpollv: set_flag(&b->flags, TM_WTPOLLV, !no); break;
      default: return invalid_word("ERROR:  INVALID WTDEBUG OPTION VALUE: %*s %n", word, length);
    }
  }
  return 0;
}

int32_t ht_stimer_value(void *) {
  double value = 0;
  if (wyrnget("FULLSTIMER", 10, 0, 0, 0, &value, nullptr) == 0 && value != 0) return 2;
  value = 0;
  if (wyrnget("STIMER", 6, 0, 0, 0, &value, nullptr) == 0 && value != 0) return 1;
  return 0;
}

void vt_wmsnap_off(REB *, int64_t) {
  TaskManagerBlock *b = tmb();
  b->wmsnap_state &= ~(WMSNAP_ON | WMSNAP_DUE | WMSNAP_TIMED);
  b->wmsnap_file = nullptr;
}

}  // extern "C"
