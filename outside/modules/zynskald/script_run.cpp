// The sign-on script language of README.md: a script run line by line,
// the terminal driven only through the control block's callbacks.
#include "script_run.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rc_comms.h"
#include "rc_common.h"
#include "text_search.h"

namespace zynskald {
namespace {

// The unread rest of one line, `end` exclusive. Copies are cheap, so a caller can try a parse on
// one and drop it.
struct Cursor {
  const char *at;
  const char *end;
  void blanks() {
    while (at < end && (*at == ' ' || *at == '\t')) at++;
  }
  // Takes whole words only, so "end" doesn't match "ending". A mismatch consumes just the blanks,
  // which lets `run_line` try one keyword after another.
  bool word(const char *w) {
    blanks();
    const size_t n = strlen(w);
    if (static_cast<size_t>(end - at) < n || memcmp(at, w, n) != 0) return false;
    if (at + n < end && at[n] != ' ' && at[n] != '\t') return false;
    at += n;
    return true;
  }
  // Digits stop being taken once the value reaches 2^40, so it can't overflow; digits left over
  // make a later `done` fail. A lone "-" is no number.
  bool number(int64_t *out) {
    blanks();
    const char *from = at;
    int64_t n = 0;
    bool negative = at < end && *at == '-';
    if (negative) at++;
    while (at < end && *at >= '0' && *at <= '9' && n < (int64_t{1} << 40)) n = n * 10 + (*at++ - '0');
    *out = negative ? -n : n;
    return at > from + (negative ? 1 : 0);
  }
  bool text(std::string *out) {
    blanks();
    out->clear();
    if (at >= end || *at != '"') return false;
    for (at++; at < end; at++) {
      if (*at == '"') {
        at++;
        return true;
      }
      // \r and \n become control characters; any other escaped character stands for itself, so \"
      // puts a quote in the text.
      if (*at == '\\' && at + 1 < end) {
        const char c = *++at;
        out->push_back(c == 'r' ? '\r' : c == 'n' ? '\n' : c);
      } else {
        out->push_back(*at);
      }
    }
    return false;
  }
  bool done() {
    blanks();
    // A # opens a comment only where a word could start: "end # x" is accepted, "end#x" is not.
    return at == end || *at == '#';
  }
};

// Reads until `text` has come; 0, the read's code, or a time-out.
int32_t wait_for(ScriptControlBlock *b, int32_t ms, const std::string &text) {
  // The terminal waits in whole seconds: a wait rounds up to the next one.
  const int32_t seconds = ms / 1000 + (ms % 1000 != 0 ? 1 : 0);
  // Lives across the reads, so a match may build up over many characters.
  TextSearch search(text);
  for (;;) {
    int32_t timed_out = 0;
    const int32_t rc = b->read(b, seconds, &timed_out);
    if (rc != 0) return rc;
    // The full limit goes to each read anew, so it bounds one read, not the whole wait.
    if (timed_out) return RC_RLINK_TIMED_OUT;
    if (search.feed(static_cast<char>(b->character))) return 0;
  }
}

int32_t run_line(ScriptControlBlock *b, Cursor c, bool *ended) {
  std::string text;
  int64_t n = 0, m = 0;
  if (c.done()) return 0;
  // A terminal the caller opened before the run stays as it is.
  if (c.word("open")) return c.done() && b->open ? (b->connected ? 0 : b->open(b)) : RC_INVALID_VALUE;
  if (c.word("end")) {
    *ended = true;
    return c.done() ? 0 : RC_INVALID_VALUE;
  }
  if (c.word("type")) return c.text(&text) && c.done() && b->type ? b->type(b, text.c_str()) : RC_INVALID_VALUE;
  if (c.word("wait")) {
    // The upper bound keeps the cast to int32_t exact. A wait of 1500 ms becomes 2 seconds.
    if (!c.number(&n) || n < 0 || n > INT32_MAX || !c.text(&text) || !c.done() || text.empty() || !b->read)
      return RC_INVALID_VALUE;
    return wait_for(b, static_cast<int32_t>(n), text);
  }
  if (c.word("set")) {
    if (!c.number(&n) || n < 0 || n > 25 || !c.number(&m) || !c.done() || !b->parameter) return RC_INVALID_VALUE;
    return b->parameter(b, static_cast<int32_t>(n), static_cast<double>(m));
  }
  return RC_INVALID_VALUE;
}

}  // namespace

int32_t run_script(const char *script, ScriptControlBlock *b) {
  enum { kBoth, kSignOn, kSignOff } section = kBoth;
  const char *p = script;
  const char *end = script + strlen(script);
  while (p < end) {
    const char *eol = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!eol) eol = end;
    // Drops the CR of a CRLF ending, which `done` would take for trailing text.
    Cursor line{p, eol > p && eol[-1] == '\r' ? eol - 1 : eol};
    p = eol < end ? eol + 1 : end;
    Cursor probe = line;
    if (probe.word("signon") && probe.done()) {
      section = kSignOn;
      continue;
    }
    probe = line;
    if (probe.word("signoff") && probe.done()) {
      section = kSignOff;
      continue;
    }
    // Lines ahead of the first section header run in either case. Skipped lines aren't parsed, so
    // errors in them go unreported.
    if ((section == kSignOn && !b->sign_on) || (section == kSignOff && !b->sign_off)) continue;
    bool ended = false;
    // Checked before `ended`, because "end" with trailing text sets that flag and still fails.
    if (int32_t rc = run_line(b, line, &ended); rc != 0) return rc;
    if (ended) return 0;
  }
  return 0;
}

}  // namespace zynskald
