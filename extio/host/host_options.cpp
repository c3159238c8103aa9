// The host options whose values the host layer parses itself: WXDEBUG (the
// asynchronous-I/O bit), LPTYPE (the printer command style) and WORKPERMS
// (the work library's permission bits). Each is called by the option
// engine with the value text whenever the option is set, its shipped
// default included; a bad value is reported in the log and refused.
#include <cstring>

#include "base_gcb.h"
#include "extio_services.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "rc_options.h"

namespace zyn::extio {
namespace {

// A line in the log of the setting's context, when a writer exists.
template <typename... Args>
void log_line(void *context, const char *format, Args... args) {
  GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (mv && mv->slot[kMvRebLog]) reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog])(context, format, args...);
}

bool starts(const char *text, int32_t rest, const char *word) {
  const auto n = static_cast<int32_t>(strlen(word));
  return rest >= n && memcmp(text, word, static_cast<size_t>(n)) == 0;
}

// The value: its text and length (0 when it has none).
int32_t value_of(const WYR_CALLBACK *record, const char **text) {
  *text = record->value.text;
  return *text && record->value_length > 0 ? record->value_length : 0;
}

// A word of an option's value and what it does to the state.
struct Word {
  const char *text;
  void (*apply)(hx_state *state);
};

// Reads the value as words, each followed by one separator character (any;
// the last needs none), and applies each in turn: -1 when every word was
// known, else the offset of the first that was not (the words before it
// stay applied).
template <size_t N>
int32_t read_words(const char *text, int32_t length, const Word (&words)[N], hx_state *state) {
  for (int32_t at = 0; at < length;) {
    const Word *known = nullptr;
    for (const Word &w : words)
      if (starts(text + at, length - at, w.text)) {
        known = &w;
        break;
      }
    if (!known) return at;
    known->apply(state);
    at += static_cast<int32_t>(strlen(known->text)) + 1;
  }
  return -1;
}

}  // namespace
}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

int32_t hxopt_wxdebug(WYR_CALLBACK *record) {
  static const Word kWords[] = {
      {"NOASYNCIO", [](hx_state *s) { s->debug_flags &= ~kHxDebugAsyncio; }},
      {"ASYNCIO", [](hx_state *s) { s->debug_flags |= kHxDebugAsyncio; }},
  };
  const char *text = nullptr;
  const int32_t length = value_of(record, &text);
  const int32_t failed = read_words(text, length, kWords, hx_host_state());
  if (failed < 0) return 0;
  // The rest from the failing word, without its "NO".
  const int32_t shown = starts(text + failed, length - failed, "NO") ? failed + 2 : failed;
  log_line(record->context, "ERROR:  INVALID WXDEBUG OPTION VALUE: %*s %n", static_cast<int64_t>(length - shown),
           text + shown);
  return RC_OPTION_INVALID;
}

int32_t hxopt_lptype(WYR_CALLBACK *record) {
  static const Word kWords[] = {
      {"BSD", [](hx_state *s) { s->lptype = kHxLptypeBsd; }},
      {"SYSV", [](hx_state *s) { s->lptype = kHxLptypeSysv; }},
  };
  const char *text = nullptr;
  const int32_t length = value_of(record, &text);
  const int32_t failed = read_words(text, length, kWords, hx_host_state());
  if (failed < 0) return 0;
  log_line(record->context, "ERROR:  INVALID LPTYPE OPTION VALUE: %*s %n", static_cast<int64_t>(length - failed),
           text + failed);
  log_line(record->context, "ERROR:  -LPTYPE EXPECTS BSD OR SYSV.");
  return RC_OPTION_INVALID;
}

int32_t hxopt_workperms(WYR_CALLBACK *record) {
  const char *text = nullptr;
  const int32_t length = value_of(record, &text);
  hx_state *s = hx_host_state();
  if (length >= 5 && memcmp(text, "UMASK", 5) == 0) {
    s->workperms = 0;
    return 0;
  }
  if (length > 4) return RC_OPTION_INVALID;
  int32_t bits = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '7') return RC_OPTION_INVALID;
    bits = bits * 8 + (text[i] - '0');
  }
  s->workperms = bits;
  return 0;
}

}  // extern "C"
