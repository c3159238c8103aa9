// Library I/O debugging and tunables: the options WCDEBUG, SETBUFFERPOOLS
// and FAILTYPE, the WCIO trace line of page transfers, and the check
// routines loaded modules may call.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kernelhelp_paths.h"
#include "libio_debug.h"
#include "libio_internal.h"
#include "libio_records.h"
#include "libio_services.h"
#include "bag_tokens.h"
#include "options_services.h"
#include "rc_options.h"
#include "tasks_services.h"
#include "util_services.h"

using zyn::libio::BagTokens;
using zyn::libio::task_log;

namespace {

// The option's value as the option engine tokenizes it; a value that
// begins with "(" loses its first and last characters.
BagTokens value_tokens(const WYR_CALLBACK *record) {
  // A missing record or text becomes an empty string, so callers get a token source that simply
  // has no words.
  const char *text = record && record->value.text ? record->value.text : "";
  int32_t length = record && record->value.text && record->value_length > 0 ? record->value_length : 0;
  // The last character goes unchecked, whatever it is: "(SEQ RAND)" of 10 characters becomes "SEQ
  // RAND" of 8. A lone "(" becomes empty rather than length -1.
  if (length > 0 && text[0] == '(') {
    ++text;
    length = length >= 2 ? length - 2 : 0;
  }
  return BagTokens(text, static_cast<size_t>(length));
}

struct BitWord {
  const char *word;
  uint64_t bit;
};
// Words that do no more than set a bit. Words that take a value or act in some other way are
// handled by name in vc_wcdebug.
constexpr BitWord kBitWords[] = {
    {"LISTBCBS", 0x1},          {"PICKBCB", 0x2},         {"WCCLOSE", 0x4},       {"WCCNOB", 0x8},
    {"HCDEBUG1", 0x10},         {"HCDEBUG2", 0x20},       {"WCDEBUG1", 0x40},     {"WCDEBUG2", 0x80},
    {"WCDEBUG3", 0x100},        {"WCDEL", 0x200},         {"WCDREAD", 0x400},     {"WCFORCE", 0x800},
    {"WCLASGN", 0x1000},        {"WCLDASN", 0x2000},      {"WCLOCK", 0x4000},     {"WCOPEN", 0x8000},
    {"WCREOPN", 0x10000},       {"WCREAD", 0x20000},      {"WCRSRV", 0x40000},    {"WCTRUNC", 0x80000},
    {"WCULOCK", 0x100000},      {"WCVFOUT", 0x200000},    {"WRITES", 0x400000},   {"CHKSUM", 0x1000000},
    {"DUMPTREE", 0x2000000},    {"SEQ", WCDEBUG_SEQ},     {"RAND", WCDEBUG_RAND}, {"CHECK_STRUCTS", WCDEBUG_CHECK_STRUCTS},
    {"BUF_MEM", 0x20000000},
};

// The value of a keyword that takes one: the next token, or the one after
// a "=". False at the end of the text.
bool keyword_value(BagTokens &t) {
  // Accepts both "LIMIT 5" and "LIMIT = 5". On success the tokenizer stands on the value, ready
  // for the caller to read.
  if (t.advance() != 0) return false;
  if (t.is_exactly("=") && t.advance() != 0) return false;
  return true;
}

// Without a task block this answers true, so a wait ends instead of running with no task to wait
// on. The attention count is tested for any difference, so a wrap from 255 to 0 is noticed too.
bool shutting_down(uint8_t attentions_before) {
  const GCB *g = v_global_gcb_anchor;
  const TaskManagerBlock *tm = g ? g->task_block : nullptr;
  return !tm || tm->shutdown_pending != 0 || tm->attention_count != attentions_before;
}

// Creates the named file without truncating it, through the path walker:
// no link of another user on the way or at the name, and no FIFO planted at
// it holds the open up; false when it cannot (a refusal says why).
bool create_i_am(const std::string &name) {
  if (name.empty()) return false;
  zyn::kernelhelp::PathWalk walk;
  const int fd = zyn::kernelhelp::path_open(name.c_str(), O_WRONLY | O_CREAT, 0666, 0, &walk);
  if (fd < 0) {
    // Only a refusal by the walker is explained here; the caller logs its general line for every
    // failure.
    if (walk.refusal != zyn::kernelhelp::PathRefusal::kNone)
      task_log("WCDEBUG: %s was refused: %s.", name.c_str(), zyn::kernelhelp::path_refusal_text(walk.refusal));
    return false;
  }
  // Only the file's existence matters, as another process may be waiting for it by name, so
  // nothing is written.
  close(fd);
  return true;
}

// Waits until a file of that name exists, looking again every tenth of a
// second on a task timer; gives up at shutdown or an attention.
void wait_for(const std::string &name) {
  const GCB *g = v_global_gcb_anchor;
  // Taken once before the loop, so that only attentions arriving during this wait end it.
  const uint8_t attentions = g && g->task_block ? g->task_block->attention_count : 0;
  struct stat st;
  while (stat(name.c_str(), &st) != 0) {
    if (shutting_down(attentions)) return;
    wtpoll();
    // Asked again after the poll, so that a shutdown or attention noticed there does not sit out
    // another timer step.
    if (shutting_down(attentions)) return;
    wttimer(kWaitForStepMilliseconds, 0, nullptr);
  }
}

}  // namespace

extern "C" {

// Reads the words from left to right, collecting bits in `bits`. `replacing` decides at the end
// whether they take the place of the current bits or are added to them. READ1, LOOKAHEAD, LIMIT,
// I_AM and WAIT_FOR act at once, while the text is still being read.
int32_t vc_wcdebug(WYR_CALLBACK *record) {
  VC_GCB *g = vc_gcb();
  BagTokens t = value_tokens(record);
  uint64_t bits = 0;
  bool replacing = false, stsuffix = false;
  while (t.advance() == 0) {
    // Assigns rather than adds, so order counts: "SEQ OFF" ends with no bits, "OFF SEQ" with the
    // SEQ bit.
    if (t.is_exactly("OFF") || t.is_exactly("ALL")) {
      bits = t.is_exactly("OFF") ? 0 : WCDEBUG_ALL;
      replacing = true;
    } else if (t.is_exactly("GENERIC")) {
      bits |= WCDEBUG_GENERIC;
    } else if (t.is_exactly("BUF_POOLS")) {
      // Sets no bit but still replaces, so this word alone clears the bits set earlier.
      replacing = true;
    } else if (t.is_exactly("STSUFFIX")) {
      stsuffix = true;
    } else if (t.is_exactly("READ1")) {
      if (g) g->read1_flag |= 2;
    } else if (t.is_exactly("LOOKAHEAD") || t.is_exactly("LIMIT")) {
      const bool lookahead = t.is_exactly("LOOKAHEAD");
      int64_t n = 0;
      // A bad number leaves the stored value alone and the remaining words are still read. A bad
      // LIMIT replaces the bits just as a good one does; LOOKAHEAD never does.
      if (!keyword_value(t) || wyrst2l(t.data(), t.length(), &n) != 0) {
        task_log(lookahead ? "WCDEBUG: Bad lookahead value." : "WCDEBUG: Bad arguments to WCDEBUG.");
        if (!lookahead) replacing = true;
        continue;
      }
      if (!lookahead) replacing = true;
      if (g) (lookahead ? g->lookahead : g->limit) = n;
    } else if (t.is_exactly("I_AM")) {
      if (!keyword_value(t) || !create_i_am(t.token())) task_log("WCDEBUG: Couldn't create I_AM file.");
    } else if (t.is_exactly("WAIT_FOR")) {
      if (t.advance() == 0 && t.is_exactly("=")) t.advance();
      // Takes every remaining word as a file name and waits for each in turn, so WAIT_FOR must
      // come last: any debug word after it would be waited for as a file.
      while (t.data()) {
        wait_for(t.token());
        if (t.advance() != 0) break;
      }
    } else {
      // A word not in the table is passed over without a message and does not set `replacing`.
      for (const BitWord &w : kBitWords)
        if (t.is_exactly(w.word)) {
          bits |= w.bit;
          replacing = true;
        }
    }
  }
  // Testing `bits` as well covers GENERIC, the one word that adds a bit without setting
  // `replacing`.
  if (replacing || bits || stsuffix) wyrcset("ZYNTRACE", 8, 0, 0, 0x8000001, ",c", 2, record ? record->context : nullptr);
  if (!stsuffix) wyrnset("STSUFFIX", 8, 0, 0, 0, 0, record ? record->context : nullptr);
  // With 0x1 set before, "GENERIC" keeps 0x1 and adds its own bit, while "WCDEL" leaves only
  // 0x200.
  if (g) g->wcdebug_bits = replacing ? bits : g->wcdebug_bits | bits;
  return 0;
}

// After RAND or SEQ come seven numbers, matched to the tunables by position. From the defaults,
// "SEQ 8192 0 4 32768 0 0 6" changes the first to 8192 and the last to 6; each 0 keeps what was
// there.
int32_t vc_setbufferpools(WYR_CALLBACK *record) {
  VC_GCB *g = vc_gcb();
  BagTokens t = value_tokens(record);
  if (t.advance() != 0) return RC_OPTION_REPLACED;
  for (;;) {
    if (t.is("RAND") || t.is("SEQ")) {
      // Stays null without a control block; the numbers are then read past but not stored.
      int64_t *tunables = g ? (t.is("RAND") ? g->rand_tunables : g->seq_tunables) : nullptr;
      for (int i = 0; i < 7; ++i) {
        // A list that ends early returns the tokenizer's code from here; the numbers stored up to
        // then stay in force.
        if (int32_t rc = t.advance()) return rc;
        int64_t n = 0;
        if (wyrst2l(t.data(), t.length(), &n) == 0 && n != 0 && tunables) tunables[i] = n;
      }
    }
    // Steps past the seventh number, or past a word that is neither keyword.
    if (t.advance() != 0) return RC_OPTION_REPLACED;
  }
}

int32_t vc_failtype(WYR_CALLBACK *record) {
  VC_GCB *g = vc_gcb();
  if (!g) return 0;
  // Blanks come first, so a missing or empty value resets the type to all blanks and a short one
  // is padded.
  memset(g->fail_type, ' ', 8);
  if (record && record->value.text && record->value_length > 0)
    memcpy(g->fail_type, record->value.text, static_cast<size_t>(record->value_length < 8 ? record->value_length : 8));
  wzstrup(g->fail_type, 8);
  return 0;
}

void vc_check_structs(WCLF *) {}
void vc_check_btree(void) {}
void vc_check_agelist(void) {}
void vc_list_bcb(void) {}
void vc_dump_btree(void) {}

// The first four bytes of a page must equal the file's check word XORed with the low 32 bits of
// the page number: word 0x1000 and page 5 call for 0x1005. A page read from the wrong place
// therefore fails too. A zero check word turns the test off.
void vc_check_chksum(WCPF *wcpf, WCBC *block) {
  if (!wcpf || !block || wcpf->check_word == 0 || !block->data) return;
  uint32_t first = 0;
  memcpy(&first, block->data, sizeof first);
  if (first != (wcpf->check_word ^ static_cast<uint32_t>(block->page))) wynever(0, "VCCHKSUM", "Bad Checksum.");
}

void vc_check_sortlist(WCBC *list, int64_t count) {
  int64_t steps = 0;
  // A chain that runs back into itself would never reach null, so passing the step limit is
  // reported as a loop.
  for (WCBC *b = list; b; b = b->chain)
    if (++steps > kSortListLimit) wynever(0, "VCCHKSRT", "Loop in the bcblist.");
  // A count of zero or less means the caller has no length to compare, and only the loop test
  // applies.
  if (count > 0 && steps != count) wynever(0, "VCCHKSRT", "Bcblist has wrong number of elements.");
}

void vc_wcio_trace(const WCLF *wclf, const WCPF *wcpf, const WCBC *buffer, int64_t page, char letter) {
  const VC_GCB *g = vc_gcb();
  zyn::libio::DeveloperTraceFn trace = zyn::libio::developer_trace();
  // Needs tracing switched on, a trace routine and a file marked as traced; otherwise nothing is
  // formatted.
  if (!g || !g->wcio_trace || !trace || !wcpf || !(wcpf->status & WCPF_STATUS_TRACED)) return;
  static const char kNoName[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  const char *task = wclf ? wclf->trace_name : kNoName;
  const int task_len = wclf ? wclf->trace_name_len : 0;
  const MemberRef &m = wcpf->member_ref;
  // Only the low 32 bits of the data address are shown, to fit the eight hex digits. It prints as
  // zero when the file does not ask for addresses or there is no buffer.
  const uint32_t address = (wcpf->status & WCPF_STATUS_TRACE_ADDRESS) && buffer
                               ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer->data))
                               : 0;
  // Each name passes its length as both width and precision, so none needs a terminating zero.
  trace("WCIO:Task %*.*s Operio  %*.*s.%*.*s.%*.*s-%d(page %3d) flag: %c addr: %08x", task_len, task_len, task,
        wcpf->lib_name_len, wcpf->lib_name_len, m.entry.lib_name, static_cast<int>(m.name_len),
        static_cast<int>(m.name_len), m.name, wcpf->type_len, wcpf->type_len, m.type,
        static_cast<int>(wclf ? wclf->trace_number : 0), static_cast<int>(page), letter, address);
}

}  // extern "C"
